// A virtual clock, a bus on it, and the host's side of the wire written
// out by hand, so the models are checked against bytes, not against CHID.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/support/device_descriptor.h"

using REPORT = SIM_REPORT;

// A virtual clock and a bus on it, with the host's calls spelled out.
struct CSimRig {
    // Opens the interface at nIndex of a fresh snapshot; HID_INVALID_HANDLE
    // when the open fails or there is no such interface.
    HID_HANDLE OpenAt(std::uint32_t nIndex) {
        const HID_SET hSet = m_bus.OpenSet();
        HID_HANDLE hDevice = HID_INVALID_HANDLE;
        const std::uint32_t nSize =
            m_bus.EnumInterface(hSet, nIndex) ? m_bus.GetDetailSize(hSet, nIndex) : 0;
        if (nSize != 0) {
            std::vector<std::uint8_t> detail(nSize);
            if (m_bus.GetDetail(hSet, nIndex, detail.data(), nSize)) {
                hDevice = m_bus.Open(detail.data(), nSize);
            }
        }
        m_bus.CloseSet(hSet);
        return hDevice;
    }

    // One set-feature and one get-feature into the same buffer. The buffer
    // after the get is returned; it is the request when the get fails.
    REPORT Exchange(HID_HANDLE hDevice, REPORT buffer) {
        m_bus.SetFeature(hDevice, buffer.data(), 40);
        m_bus.GetFeature(hDevice, buffer.data(), 40);
        return buffer;
    }

    static REPORT Request(std::uint8_t byCommand) {
        REPORT request{};
        request[1] = byCommand;
        return request;
    }

    static REPORT DataRequest(const std::vector<std::uint8_t>& image, std::uint32_t nOffset,
                              std::uint32_t nBlockSize) {
        REPORT request = Request(CMD_DATA);
        request[2] = static_cast<std::uint8_t>(nBlockSize);
        request[3] = static_cast<std::uint8_t>(nOffset & 0xFF);
        request[4] = static_cast<std::uint8_t>(nOffset >> 8);
        for (std::uint32_t i = 0; i < nBlockSize && i < 35 && nOffset + i < image.size(); ++i) {
            request[5 + i] = image[nOffset + i];
        }
        return request;
    }

    // An image of nSize bytes whose last 18 are a device descriptor naming
    // nProductId and nVersion; the bytes before it are never zero.
    static std::vector<std::uint8_t> MakeImage(std::uint32_t nSize, std::uint16_t nProductId,
                                               std::uint16_t nVersion,
                                               std::uint16_t nVendorId = DEVICE_VENDOR_ID) {
        std::vector<std::uint8_t> image(nSize);
        for (std::uint32_t i = 0; i < nSize; ++i) {
            image[i] = static_cast<std::uint8_t>(i % 251 + 1);
        }
        EndWithDeviceDescriptor(image, nVendorId, nProductId, nVersion);
        return image;
    }

    // START, every block, end of data: the status byte of each reply in
    // order (START's byte 1 first). Stops at the first refusal.
    std::vector<std::uint8_t> Transfer(HID_HANDLE hDevice, const std::vector<std::uint8_t>& image,
                                       std::uint32_t nBlockSize = 32) {
        std::vector<std::uint8_t> statuses;
        const REPORT start = Exchange(hDevice, Request(CMD_START));
        statuses.push_back(start[1]);
        for (std::uint32_t nOffset = 0; nOffset < image.size(); nOffset += nBlockSize) {
            const REPORT reply = Exchange(hDevice, DataRequest(image, nOffset, nBlockSize));
            statuses.push_back(reply[2]);
            if (reply[1] != CMD_DATA || reply[2] != 0) {
                return statuses;
            }
        }
        statuses.push_back(Exchange(hDevice, Request(CMD_DATA))[2]);
        return statuses;
    }

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
};

class SimFixture : public ::testing::Test, public CSimRig {};
