// The replay of a recording: its devices on the bus, each answering the
// reports it receives with the recorded replies, in its stream's order, and
// coming back after its reset as the searches after it saw it. The first
// report that differs from the recorded one ends the replay: it is told in
// one line and every replayed device leaves the bus.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_recording.h"

// The digest of each model's built-in image, by model name ("Orvik2-A");
// absent for a model without one.
using SIM_IMAGE_DIGESTS = std::map<std::string, std::optional<std::string>>;

class CSimReplayDevice;

class CSimReplay {
public:
    // onDivergence is told the line of the first divergence ("replay:
    // device ..., exchange 3 (DATA): expected ..., received ...") as it
    // happens, under the bus's lock when a device tells it.
    CSimReplay(SIM_RECORDING recording, SIM_IMAGE_DIGESTS builtInImages,
               std::function<void(const std::wstring&)> onDivergence);
    CSimReplay(const CSimReplay&) = delete;
    CSimReplay& operator=(const CSimReplay&) = delete;

    // Puts the recorded devices on the bus, which keeps them; once, before
    // the bus is used. The replay must outlive the bus's use.
    void Attach(CSimBus& bus);
    // After the program's end: a recorded exchange never sent is a
    // divergence too. True when the replay went as recorded.
    bool Finish();

private:
    friend class CSimReplayDevice;

    // Where one device is in its recorded stream.
    struct STREAM {
        const SIM_RECORDED_DEVICE* pRecorded = nullptr;
        CSimReplayDevice* pDevice = nullptr;
        std::size_t nNext = 0; // the exchange the next request must match
        // The exchange whose reply the next fetch gets.
        const SIM_RECORDED_EXCHANGE* pPending = nullptr;
        std::size_t nResets = 0; // RESETs answered
        // After a RESET: the searches of the thread that sent it see the
        // device as the walks after it did, one each, the last one again.
        bool bRestarting = false;
        std::thread::id resetBy{};
        std::size_t nSighting = 0;
    };

    // The models' side; each is called under the bus's lock.
    bool OnSetFeature(std::size_t nStream, const SIM_REPORT& request);
    bool OnGetFeature(std::size_t nStream, SIM_REPORT& reply);
    void OnSnapshot(std::size_t nStream);
    // Told once: the line, then (from a model's call) every device leaves.
    void Diverge(const STREAM& stream, std::int64_t nExchange, const std::string& strCommand,
                 const std::string& strExpected, const std::string& strReceived, bool bUnplug);
    bool PayloadMatched(const CSimDevice& device) const;

    const SIM_RECORDING m_recording;
    const SIM_IMAGE_DIGESTS m_builtInImages;
    const std::function<void(const std::wstring&)> m_onDivergence;
    // Guards the streams and the divergence. Taken inside the bus's lock by
    // the models' calls, and alone by Finish.
    std::mutex m_lock;
    std::vector<STREAM> m_streams;
    bool m_bDiverged = false;
};

// A recorded device on the bus: its identity as the recording first shows
// it, its answers and its presence from the replay.
class CSimReplayDevice : public CSimDevice {
public:
    CSimReplayDevice(CSimReplay& replay, std::size_t nStream,
                     const SIM_RECORDED_IDENTITY& identity);

    // Its identity (and serial) as a walk showed it.
    void TakeIdentity(const SIM_RECORDED_IDENTITY& identity);

    bool TakesFeatureReports() const override { return true; }
    bool OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) override;
    bool OnGetFeature(SIM_REPORT& reply) override;
    void OnSnapshot() override;

private:
    CSimReplay& m_replay;
    const std::size_t m_nStream;
};
