// A device model on the simulated bus: its USB identity and strings, its
// presence on the bus and, for the family's firmware, the answers to the
// feature reports of its update interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/report.h"

inline constexpr std::uint32_t SIM_REPORT_SIZE = FEATURE_REPORT_SIZE;
using SIM_REPORT = std::array<std::uint8_t, SIM_REPORT_SIZE>;

class CSimDevice {
public:
    CSimDevice(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion);
    virtual ~CSimDevice() = default;
    CSimDevice(const CSimDevice&) = delete;
    CSimDevice& operator=(const CSimDevice&) = delete;

    // The identity the device presents now.
    std::uint16_t VendorId() const { return m_nVendorId; }
    std::uint16_t ProductId() const { return m_nProductId; }
    std::uint16_t Version() const { return m_nVersion; }
    void SetIdentity(std::uint16_t nProductId, std::uint16_t nVersion);

    // USB strings as UTF-16 code units, any units at all (no terminator is
    // added when a string fills the reader's buffer).
    const std::u16string& Manufacturer() const { return m_strManufacturer; }
    const std::u16string& Product() const { return m_strProduct; }
    void SetManufacturer(const std::u16string& str) { m_strManufacturer = str; }
    void SetProduct(const std::u16string& str) { m_strProduct = str; }
    // The serial number string; empty: the device has none. The bus gives
    // each device SIM0001, SIM0002, ... in the order it is added. It is the
    // device's own: a restart keeps it.
    const std::u16string& SerialNumber() const { return m_strSerial; }
    void SetSerialNumber(const std::u16string& str) { m_strSerial = str; }

    // Presence. A device that leaves the bus and comes back is a new device
    // node: handles opened before it left stay dead (the epoch changes).
    bool IsPresent() const { return m_bPresent; }
    std::uint32_t Epoch() const { return m_nEpoch; }
    // Leaves the bus; comes back at nReturnAtMs of the bus clock, or never.
    void Leave(std::optional<std::uint64_t> nReturnAtMs);
    // Leaves the bus for good / comes back at once.
    void Unplug() { Leave(std::nullopt); }
    void Plug();
    // Brings the device back when its return time has come.
    void Update(std::uint64_t nNowMs);
    // The bus clock time the device comes back at, while it has one.
    std::optional<std::uint64_t> ReturnAtMs() const { return m_nReturnAtMs; }
    // Told of every return time Leave() is given, however it is called, so
    // the bus need only visit the devices that may be due.
    void SetReturnWatch(std::function<void(std::uint64_t)> onReturnAt);

    // The feature report of the update interface. A device that takes no
    // feature reports (another vendor's) refuses both calls.
    virtual bool TakesFeatureReports() const { return false; }
    // A set-feature request of SIM_REPORT_SIZE bytes. False when refused.
    virtual bool OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs);
    // Fills the reply to the last request. False leaves the buffer untouched.
    virtual bool OnGetFeature(SIM_REPORT& reply);

    // A snapshot of the bus is being taken by the calling thread: the
    // device may come or go before the bus looks at who is present.
    virtual void OnSnapshot() {}

protected:
    // What the device returns with, called as it comes back.
    virtual void OnReturn() {}

    SIM_REPORT m_reply{}; // reply to the last set-feature

private:
    std::uint16_t m_nVendorId;
    std::uint16_t m_nProductId;
    std::uint16_t m_nVersion;
    std::u16string m_strManufacturer;
    std::u16string m_strProduct;
    std::u16string m_strSerial;
    bool m_bPresent = true;
    std::uint32_t m_nEpoch = 0;
    std::optional<std::uint64_t> m_nReturnAtMs;
    std::function<void(std::uint64_t)> m_onReturnAt;
};

// The successor generation: known by its IDENTIFY answer, never updated.
class CSimOrvik3 : public CSimDevice {
public:
    explicit CSimOrvik3(std::uint16_t nVersion);
    bool TakesFeatureReports() const override { return true; }
    bool OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) override;
};
