#include "hosts/sim/sim_main.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/entry.h"
#include "firmware/image_digest.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "hosts/sim/sim_options.h"
#include "hosts/sim/sim_power.h"
#include "hosts/sim/sim_recording.h"
#include "hosts/sim/sim_replay.h"
#include "hosts/sim/sim_trace.h"
#include "platform/platform_factory.h"
#include "platform/platform_services.h"
#include "platform/utf8_text.h"

namespace {

// The digest of each model's built-in image, as a recording holds them.
SIM_IMAGE_DIGESTS BuiltInImageDigests() {
    SIM_IMAGE_DIGESTS digests;
    for (const auto& [pszModel, nDeviceType] :
         {std::pair{"Orvik2-A", DEVICE_TYPE_A}, std::pair{"Orvik2-B", DEVICE_TYPE_B}}) {
        std::string strDigest = BuiltInImageDigest(nDeviceType);
        digests[pszModel] =
            strDigest.empty() ? std::nullopt : std::optional<std::string>(std::move(strDigest));
    }
    return digests;
}

void PrintError(const std::wstring& strMessage) {
    const std::string strText = "orvik-update-sim: " + Utf8FromWide(strMessage) + "\n";
    std::fputs(strText.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

int SimMain(int argc, const wchar_t* const* argv) {
    SIM_OPTIONS options;
    std::wstring strError;
    if (!ParseSimOptions(argc, argv, &options, &strError)) {
        PrintError(strError);
        return SIM_EXIT_BAD_OPTION;
    }

    // A recording is read whole before anything runs: one it cannot replay
    // is refused as a bad option is.
    std::unique_ptr<CSimReplay> pReplay;
    SIM_RECORDING recording;
    if (!options.strReplayFile.empty()) {
        if (!ReadSimRecording(options.strReplayFile, &recording, &strError)) {
            PrintError(strError);
            return SIM_EXIT_BAD_OPTION;
        }
    }

    // Without virtual time a demo runs like a real update, and the device's
    // return delay runs on the same real clock.
    std::unique_ptr<CClock> pClock;
    if (options.bVirtualTime) {
        auto pVirtualClock = std::make_unique<CVirtualClock>();
        if (!options.strReplayFile.empty()) {
            // The log's time stamps are the recording's.
            pVirtualClock->SetLocalStart(recording.started);
        }
        pClock = std::move(pVirtualClock);
    } else {
        pClock = CreatePlatformClock();
    }
    const std::uint64_t nOriginMs = pClock->NowMs();

    CSimBus bus(*pClock);
    AttachSimDevices(options, bus);
    // The simulated devices live in this process, and so does their lock.
    CSimDeviceLocks locks;
    locks.SetUnavailable(options.strLockUnavailable);
    // A simulated transfer holds no real machine awake.
    CSimPower power;

    // The platform's runtime, images and dialog around the simulated
    // devices. Nothing may reach the services once they are gone: installed
    // until the entry has returned, before the bus and the clock go.
    const CPlatformServices services(
        HOST_SERVICES{.pHid = &bus, .pClock = pClock.get(), .pLocks = &locks, .pPower = &power});
    if (!services.Ok()) {
        PrintError(L"out of memory");
        return 1;
    }
    if (!options.strReplayFile.empty()) {
        // The built-in images come from the services.
        pReplay =
            std::make_unique<CSimReplay>(std::move(recording), BuiltInImageDigests(), PrintError);
        pReplay->Attach(bus);
    }

    CSimTrace trace;
    if (!options.strTraceFile.empty()) {
        // A trace of several devices says which one each call went to.
        const bool bNameDevices = bus.DeviceCount() > 1;
        if (!trace.Open(options.strTraceFile, nOriginMs, bNameDevices)) {
            PrintError(L"cannot open the trace file " + options.strTraceFile);
            return SIM_EXIT_BAD_OPTION;
        }
        bus.SetCallObserver([&trace](const SIM_FEATURE_CALL& call) { trace.Write(call); });
    }

    std::vector<const wchar_t*> entryArgv;
    for (const std::wstring& strArg : options.args) {
        entryArgv.push_back(strArg.c_str());
    }
    entryArgv.push_back(nullptr);
    const int nStatus = ProgramEntry(static_cast<int>(options.args.size()), entryArgv.data());
    if (pReplay && !pReplay->Finish()) {
        return SIM_EXIT_REPLAY_DIVERGED;
    }
    return nStatus;
}
