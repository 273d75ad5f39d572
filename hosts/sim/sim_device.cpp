#include "hosts/sim/sim_device.h"

#include <utility>

#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_protocol.h"

CSimDevice::CSimDevice(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion)
    : m_nVendorId(nVendorId), m_nProductId(nProductId), m_nVersion(nVersion) {}

void CSimDevice::SetIdentity(std::uint16_t nProductId, std::uint16_t nVersion) {
    m_nProductId = nProductId;
    m_nVersion = nVersion;
}

void CSimDevice::Leave(std::optional<std::uint64_t> nReturnAtMs) {
    if (m_bPresent) {
        m_bPresent = false;
        ++m_nEpoch;
    }
    m_nReturnAtMs = nReturnAtMs;
    if (nReturnAtMs && m_onReturnAt) {
        m_onReturnAt(*nReturnAtMs);
    }
}

void CSimDevice::Plug() {
    m_nReturnAtMs.reset();
    if (!m_bPresent) {
        OnReturn();
        m_bPresent = true;
    }
}

void CSimDevice::Update(std::uint64_t nNowMs) {
    if (!m_bPresent && m_nReturnAtMs && nNowMs >= *m_nReturnAtMs) {
        Plug();
    }
}

void CSimDevice::SetReturnWatch(std::function<void(std::uint64_t)> onReturnAt) {
    m_onReturnAt = std::move(onReturnAt);
}

bool CSimDevice::OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) {
    (void)request;
    (void)nNowMs;
    return false;
}

bool CSimDevice::OnGetFeature(SIM_REPORT& reply) {
    if (!TakesFeatureReports()) {
        return false;
    }
    reply = m_reply;
    return true;
}

CSimOrvik3::CSimOrvik3(std::uint16_t nVersion)
    : CSimDevice(DEVICE_VENDOR_ID, PRODUCT_ID_A, nVersion) {
    SetManufacturer(u"Orvik");
    SetProduct(u"Orvik3");
}

bool CSimOrvik3::OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) {
    (void)nNowMs;
    m_reply.fill(0);
    m_reply[REPORT_CMD_BYTE] = request[REPORT_CMD_BYTE];
    // The successor speaks its own protocol: only IDENTIFY is shared.
    m_reply[REPORT_STATUS_BYTE] = request[REPORT_CMD_BYTE] == CMD_IDENTIFY
                                      ? SIM_GENERATION_ORVIK3
                                      : SIM_STATUS_UNKNOWN_COMMAND;
    return true;
}
