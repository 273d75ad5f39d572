// Recordings as a file sent with a bug report may hold them: any bytes at
// all. Reading must stay inside the text and give the same answer every
// time; a recording read has devices with interfaces and streams numbered
// from 1, and replayed on a bus, device by device, the reports it shows are
// taken in their order with their recorded replies up to the first RESET;
// when every stream was sent whole, none diverged and one report more does.
#include <string>
#include <string_view>
#include <vector>

#include "device/report.h"
#include "fuzz/fuzz_support.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_recording.h"
#include "hosts/sim/sim_replay.h"

namespace {

// Opens the interface at nIndex of a fresh snapshot; HID_INVALID_HANDLE
// when there is none or it does not open.
HID_HANDLE OpenAt(CSimBus& bus, std::uint32_t nIndex) {
    const HID_SET hSet = bus.OpenSet();
    HID_HANDLE hDevice = HID_INVALID_HANDLE;
    const std::uint32_t nSize =
        bus.EnumInterface(hSet, nIndex) ? bus.GetDetailSize(hSet, nIndex) : 0;
    std::vector<std::uint8_t> detail(nSize);
    if (nSize != 0 && bus.GetDetail(hSet, nIndex, detail.data(), nSize)) {
        hDevice = bus.Open(detail.data(), nSize);
    }
    bus.CloseSet(hSet);
    return hDevice;
}

void Replay(const SIM_RECORDING& recording) {
    CVirtualClock clock;
    CSimBus bus(clock);
    std::size_t nTold = 0;
    CSimReplay replay(recording, {}, [&nTold](const std::wstring&) { ++nTold; });
    replay.Attach(bus);
    FUZZ_CHECK(bus.InterfaceCount() == static_cast<int>(recording.interfaces.size()),
               "the bus lists other interfaces than the recording's");
    // Each device's reports, on the first of its interfaces that takes them.
    for (std::size_t nDevice = 0; nDevice < recording.devices.size(); ++nDevice) {
        HID_HANDLE hDevice = HID_INVALID_HANDLE;
        for (std::size_t i = 0; i < recording.interfaces.size(); ++i) {
            if (recording.interfaces[i].nDevice == nDevice &&
                bus.Interface(static_cast<int>(i)).nFeatureReportLength == SIM_REPORT_SIZE) {
                hDevice = OpenAt(bus, static_cast<std::uint32_t>(i));
                break;
            }
        }
        if (hDevice == HID_INVALID_HANDLE) {
            return; // a stream nothing can send on: nothing more to hold
        }
        for (const SIM_RECORDED_EXCHANGE& exchange : recording.devices[nDevice].exchanges) {
            if (exchange.sent[0] != 0) {
                return; // the bus takes report ID 0 alone, whatever the device says
            }
            SIM_REPORT buffer = exchange.sent;
            FUZZ_CHECK(bus.SetFeature(hDevice, buffer.data(), SIM_REPORT_SIZE) == exchange.bSetOk,
                       "a recorded request was not taken as recorded");
            const bool bGot = bus.GetFeature(hDevice, buffer.data(), SIM_REPORT_SIZE);
            FUZZ_CHECK(bGot == exchange.bGetOk, "a recorded reply was not given as recorded");
            FUZZ_CHECK(!bGot || std::equal(buffer.begin() + 1, buffer.end(),
                                           exchange.received.begin() + 1),
                       "a reply is not the recorded one");
            if (exchange.sent[REPORT_CMD_BYTE] == CMD_RESET) {
                bus.Close(hDevice);
                return; // gone until a search sees it back
            }
        }
        if (nDevice + 1 == recording.devices.size()) {
            FUZZ_CHECK(nTold == 0 && replay.Finish(), "the recording's own reports diverged");
            SIM_REPORT buffer{};
            FUZZ_CHECK(!bus.SetFeature(hDevice, buffer.data(), SIM_REPORT_SIZE) && nTold == 1,
                       "a report after the recorded ones was taken");
        }
        bus.Close(hDevice);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // An exact-size copy, so that a read past the end is caught.
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    SIM_RECORDING first;
    std::wstring strFirstError;
    const bool bFirst = ParseSimRecording(strText, &first, &strFirstError);
    SIM_RECORDING second;
    std::wstring strSecondError;
    const bool bSecond = ParseSimRecording(strText, &second, &strSecondError);
    FUZZ_CHECK(bFirst == bSecond && strFirstError == strSecondError,
               "two readings of one text disagree");
    FUZZ_CHECK(bFirst == strFirstError.empty(), "a refusal without a reason, or the reverse");
    if (!bFirst) {
        return 0;
    }
    std::vector<bool> listed(first.devices.size(), false);
    for (const SIM_RECORDED_INTERFACE& iface : first.interfaces) {
        FUZZ_CHECK(iface.nDevice < first.devices.size(), "an interface of no device");
        listed[iface.nDevice] = true;
    }
    for (std::size_t i = 0; i < first.devices.size(); ++i) {
        const SIM_RECORDED_DEVICE& device = first.devices[i];
        FUZZ_CHECK(listed[i], "a device without an interface");
        std::size_t nResets = 0;
        for (std::size_t j = 0; j < device.exchanges.size(); ++j) {
            FUZZ_CHECK(device.exchanges[j].nNumber == static_cast<std::int64_t>(j) + 1,
                       "a stream not numbered from 1");
            nResets += device.exchanges[j].sent[REPORT_CMD_BYTE] == CMD_RESET ? 1 : 0;
        }
        FUZZ_CHECK(device.restarts.size() == nResets, "a restart for no reset");
    }
    Replay(first);
    return 0;
}
