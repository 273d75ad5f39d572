// The Orvik2 firmware's side of the update protocol: IDENTIFY, START, DATA
// into its own flash, end of data with the image check, and RESET, after
// which it leaves the bus and returns with its flashed image's identity.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_protocol.h"

class CSimOrvik2 : public CSimDevice {
public:
    CSimOrvik2(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion,
               const SIM_FAULTS& faults = {});

    SIM_FAULTS& Faults() { return m_faults; }

    // The device's flash: the capacity announced by START (zero before).
    const std::vector<std::uint8_t>& Flash() const { return m_flash; }
    // The image end found at the last accepted end of data (0 when none).
    std::uint32_t ImageSize() const { return m_nImageSize; }
    // True once an end of data accepted a whole image of this device.
    bool HasValidImage() const { return m_bValidImage; }
    bool InTransfer() const { return m_bInTransfer; }
    bool ReceivedReset() const { return m_nResets > 0; }
    int ResetCount() const { return m_nResets; }
    // DATA blocks (length > 0) taken in the current or last transfer.
    std::uint32_t BlocksReceived() const { return m_nBlocks; }

    bool TakesFeatureReports() const override { return true; }
    bool OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) override;
    bool OnGetFeature(SIM_REPORT& reply) override;

protected:
    void OnReturn() override;

private:
    void OnStart();
    void OnData(const SIM_REPORT& request);
    void OnEndOfData();
    void OnReset(std::uint64_t nNowMs);
    std::uint8_t CheckImage();
    void Answer(std::uint8_t byCommand, std::uint8_t byStatus);

    SIM_FAULTS m_faults;
    std::vector<std::uint8_t> m_flash;
    std::uint16_t m_nBlockSize = 0;
    bool m_bInTransfer = false;
    std::uint32_t m_nExpectedOffset = 0;
    std::uint32_t m_nBlocks = 0;
    std::uint32_t m_nImageSize = 0;
    bool m_bValidImage = false;
    std::uint16_t m_nImageProductId = 0;
    std::uint16_t m_nImageVersion = 0;
    int m_nResets = 0;
    bool m_bSkipNextReply = false;
};
