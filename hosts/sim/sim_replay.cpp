#include "hosts/sim/sim_replay.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "device/chid.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_trace.h"
#include "platform/diagnostics.h"
#include "platform/utf8_text.h"

namespace {

// A request's command as a recording names it, by the exchange's own rule:
// the file's "command" text is never shown, so an edited one cannot put
// control characters on the user's terminal.
std::string CommandOf(const SIM_REPORT& request) {
    return Utf8FromWide(CommandName(request[REPORT_CMD_BYTE], request[REPORT_LENGTH_BYTE]));
}

bool IsDataBlock(const SIM_REPORT& request) {
    return request[REPORT_CMD_BYTE] == CMD_DATA && request[REPORT_LENGTH_BYTE] != 0;
}

const char* ModelOf(const CSimDevice& device) {
    return device.ProductId() == PRODUCT_ID_A ? "Orvik2-A" : "Orvik2-B";
}

const std::string NOTHING = "nothing";

} // namespace

CSimReplay::CSimReplay(SIM_RECORDING recording, SIM_IMAGE_DIGESTS builtInImages,
                       std::function<void(const std::wstring&)> onDivergence)
    : m_recording(std::move(recording)), m_builtInImages(std::move(builtInImages)),
      m_onDivergence(std::move(onDivergence)) {}

void CSimReplay::Attach(CSimBus& bus) {
    std::vector<int> busDevices(m_recording.devices.size(), -1);
    m_streams.resize(m_recording.devices.size());
    for (const SIM_RECORDED_INTERFACE& recorded : m_recording.interfaces) {
        const SIM_RECORDED_DEVICE& device = m_recording.devices[recorded.nDevice];
        const std::uint16_t nUsage = recorded.bCaps ? recorded.nUsage : 0;
        int& nBusDevice = busDevices[recorded.nDevice];
        int nPosition = 0;
        if (nBusDevice < 0) {
            auto pDevice =
                std::make_unique<CSimReplayDevice>(*this, recorded.nDevice, device.identity);
            CSimReplayDevice* pModel = pDevice.get();
            nBusDevice = bus.AddDevice(std::move(pDevice), nUsage);
            // The bus names its devices' serials; this one has its own.
            pModel->TakeIdentity(device.identity);
            m_streams[recorded.nDevice] = {&device, pModel};
            nPosition = bus.InterfaceCount() - 1;
        } else {
            nPosition = bus.AddInterface(nBusDevice, nUsage);
        }
        SIM_INTERFACE& iface = bus.Interface(nPosition);
        iface.bNoCaps = !recorded.bCaps;
        if (recorded.bCaps) {
            iface.nUsagePage = recorded.nUsagePage;
            iface.nInputReportLength = recorded.nInputReportLength;
            iface.nOutputReportLength = recorded.nOutputReportLength;
            iface.nFeatureReportLength = recorded.nFeatureReportLength;
        }
        iface.strKey = recorded.strInterfaceKey;
        iface.bNoDeviceKey = recorded.strDeviceKey.empty();
        iface.strDeviceKey = recorded.strDeviceKey;
        iface.bNoManufacturer = !device.identity.strManufacturer;
        iface.bNoProduct = !device.identity.strProduct;
    }
}

bool CSimReplay::Finish() {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_bDiverged) {
        return false;
    }
    for (const STREAM& stream : m_streams) {
        const std::vector<SIM_RECORDED_EXCHANGE>& exchanges = stream.pRecorded->exchanges;
        if (stream.nNext < exchanges.size()) {
            const SIM_RECORDED_EXCHANGE& unsent = exchanges[stream.nNext];
            Diverge(stream, unsent.nNumber, CommandOf(unsent.sent), ReportHex(unsent.sent), NOTHING,
                    false);
            return false;
        }
    }
    return true;
}

bool CSimReplay::PayloadMatched(const CSimDevice& device) const {
    const std::string strModel = ModelOf(device);
    const auto itRecorded = m_recording.images.find(strModel);
    const auto itBuiltIn = m_builtInImages.find(strModel);
    return itRecorded != m_recording.images.end() && itBuiltIn != m_builtInImages.end() &&
           itRecorded->second && itBuiltIn->second && *itRecorded->second == *itBuiltIn->second;
}

bool CSimReplay::OnSetFeature(std::size_t nStream, const SIM_REPORT& request) {
    const std::lock_guard<std::mutex> lock(m_lock);
    STREAM& stream = m_streams[nStream];
    if (m_bDiverged) {
        return false;
    }
    const std::vector<SIM_RECORDED_EXCHANGE>& exchanges = stream.pRecorded->exchanges;
    stream.pPending = nullptr;
    if (stream.nNext >= exchanges.size()) {
        Diverge(stream, static_cast<std::int64_t>(exchanges.size()) + 1, CommandOf(request),
                NOTHING, ReportHex(request), true);
        return false;
    }
    const SIM_RECORDED_EXCHANGE& expected = exchanges[stream.nNext];
    // A block's payload is the program's image: it is held to the recorded
    // one only when the recording was made with the same image.
    const std::size_t nCompared = IsDataBlock(expected.sent) && !PayloadMatched(*stream.pDevice)
                                      ? REPORT_PAYLOAD_BYTE
                                      : SIM_REPORT_SIZE;
    if (!std::equal(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(nCompared),
                    expected.sent.begin())) {
        Diverge(stream, expected.nNumber, CommandOf(expected.sent), ReportHex(expected.sent),
                ReportHex(request), true);
        return false;
    }
    ++stream.nNext;
    stream.pPending = &expected;
    if (request[REPORT_CMD_BYTE] == CMD_RESET) {
        stream.resetBy = std::this_thread::get_id();
    }
    return expected.bSetOk;
}

bool CSimReplay::OnGetFeature(std::size_t nStream, SIM_REPORT& reply) {
    const std::lock_guard<std::mutex> lock(m_lock);
    STREAM& stream = m_streams[nStream];
    const SIM_RECORDED_EXCHANGE* pExchange = stream.pPending;
    stream.pPending = nullptr;
    if (m_bDiverged || pExchange == nullptr) {
        return false;
    }
    if (pExchange->sent[REPORT_CMD_BYTE] == CMD_RESET) {
        // Restarting, it is gone until a search sees it back.
        stream.bRestarting = true;
        stream.nSighting = 0;
        ++stream.nResets;
        stream.pDevice->Unplug();
    }
    if (pExchange->bGetOk) {
        reply = pExchange->received;
    }
    return pExchange->bGetOk;
}

void CSimReplay::OnSnapshot(std::size_t nStream) {
    const std::lock_guard<std::mutex> lock(m_lock);
    STREAM& stream = m_streams[nStream];
    if (m_bDiverged || !stream.bRestarting || stream.resetBy != std::this_thread::get_id()) {
        return;
    }
    const std::vector<SIM_RECORDED_SIGHTING>& sightings =
        stream.pRecorded->restarts[stream.nResets - 1];
    if (sightings.empty()) {
        return; // no search was recorded after it: it never came back
    }
    const SIM_RECORDED_SIGHTING& sighting =
        sightings[std::min(stream.nSighting, sightings.size() - 1)];
    stream.nSighting = std::min(stream.nSighting + 1, sightings.size());
    if (sighting) {
        stream.pDevice->TakeIdentity(*sighting);
        stream.pDevice->Plug();
    } else {
        stream.pDevice->Unplug();
    }
}

void CSimReplay::Diverge(const STREAM& stream, std::int64_t nExchange,
                         const std::string& strCommand, const std::string& strExpected,
                         const std::string& strReceived, bool bUnplug) {
    m_bDiverged = true;
    m_onDivergence(L"replay: " + DiagnosticText(stream.pRecorded->strKey) + L", exchange " +
                   std::to_wstring(nExchange) + L" (" + WideFromUtf8(strCommand) + L"): expected " +
                   WideFromUtf8(strExpected) + L", received " + WideFromUtf8(strReceived));
    if (bUnplug) {
        for (const STREAM& other : m_streams) {
            other.pDevice->Unplug();
        }
    }
}

CSimReplayDevice::CSimReplayDevice(CSimReplay& replay, std::size_t nStream,
                                   const SIM_RECORDED_IDENTITY& identity)
    : CSimDevice(identity.nVendorId, identity.nProductId, identity.nVersion), m_replay(replay),
      m_nStream(nStream) {
    TakeIdentity(identity);
}

void CSimReplayDevice::TakeIdentity(const SIM_RECORDED_IDENTITY& identity) {
    SetIdentity(identity.nProductId, identity.nVersion);
    SetManufacturer(identity.strManufacturer.value_or(u""));
    SetProduct(identity.strProduct.value_or(u""));
    SetSerialNumber(identity.strSerial.value_or(u""));
}

bool CSimReplayDevice::OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) {
    (void)nNowMs;
    return m_replay.OnSetFeature(m_nStream, request);
}

bool CSimReplayDevice::OnGetFeature(SIM_REPORT& reply) {
    return m_replay.OnGetFeature(m_nStream, reply);
}

void CSimReplayDevice::OnSnapshot() {
    m_replay.OnSnapshot(m_nStream);
}
