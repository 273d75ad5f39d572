// What the simulator can be told, picked by the input: an Orvik2's faults
// (each kind of --sim-fault), a bus of devices and interfaces (what
// --sim-device and --sim-interface attach) and a device lock that cannot be
// had (--sim-lock-unavailable), so that the targets try every scenario the
// simulator offers.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_options.h"

// One fault of any kind, or none; reply noise and a return delay beside it.
inline SIM_FAULTS ConsumeSimFaults(FuzzedDataProvider& input) {
    // Blocks of the largest built-in image and a few more.
    constexpr std::uint32_t LAST_BLOCK = 190;
    SIM_FAULTS faults;
    switch (input.ConsumeIntegralInRange<int>(0, 14)) {
    case 1:
        faults.nRefuseBlock = input.ConsumeIntegralInRange<std::uint32_t>(0, LAST_BLOCK);
        faults.byRefuseStatus = input.ConsumeIntegral<std::uint8_t>();
        break;
    case 2:
        faults.nBadReplyBlock = input.ConsumeIntegralInRange<std::uint32_t>(0, LAST_BLOCK);
        break;
    case 3:
        faults.nNoReplyBlock = input.ConsumeIntegralInRange<std::uint32_t>(0, LAST_BLOCK);
        break;
    case 4:
        faults.nUnplugBlock = input.ConsumeIntegralInRange<std::uint32_t>(0, LAST_BLOCK);
        break;
    case 5:
        faults.bStartNak = true;
        break;
    case 6:
        faults.bStartNoReply = true;
        break;
    case 7:
        faults.nBlockSize = input.ConsumeIntegralInRange<std::uint16_t>(0, 40);
        break;
    case 8:
        faults.nCapacity = input.ConsumeIntegral<std::uint16_t>();
        break;
    case 9:
        faults.byEodStatus = input.ConsumeIntegral<std::uint8_t>();
        break;
    case 10:
        faults.bEodBadReply = true;
        break;
    case 11:
        faults.bEodNoReply = true;
        break;
    case 12:
        faults.bNoReturn = true;
        break;
    case 13:
        faults.nReturnVersion = input.ConsumeIntegral<std::uint16_t>();
        break;
    default:
        break;
    }
    faults.bReplyNoise = input.ConsumeBool();
    if (input.ConsumeBool()) {
        // Within the program's wait for the device, and beyond it.
        faults.nReturnDelayMs = input.ConsumeIntegralInRange<std::uint32_t>(0, 20000);
    }
    return faults;
}

// nMinDevices to nMaxDevices devices as --sim-device gives them (a model, a
// version, ":split", ":serial=TEXT"), up to two further interfaces as
// --sim-interface lists them, and one time in eight every device lock
// unavailable (--sim-lock-unavailable). No faults: ConsumeSimFaults gives
// those.
inline SIM_OPTIONS ConsumeSimBus(FuzzedDataProvider& input, int nMinDevices, int nMaxDevices) {
    static const std::uint16_t s_versions[] = {0x0204, 0x0205, 0x0200, 0x0201, 0x0203,
                                               0x01FF, 0x0206, 0x0FFF, 0x1000};
    // The bus's own SIM000K first; then none, one another device has by
    // default, one /device names, a control character, one that looks
    // like a place in the list, a letter past ASCII, the longest allowed.
    static const std::wstring s_serials[] = {L"",
                                             L"",
                                             L"SIM0001",
                                             L"SN-0042",
                                             L"A\x01"
                                             L"B",
                                             L"#1",
                                             L"\u00e9",
                                             std::wstring(126, L'S')};
    static const std::uint16_t s_usages[] = {0x00, 0x01, 0x02, 0x06};
    SIM_OPTIONS options;
    const int nDevices = input.ConsumeIntegralInRange<int>(nMinDevices, nMaxDevices);
    for (int i = 0; i < nDevices; ++i) {
        SIM_DEVICE_OPTION device{};
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            device.nModel = SIM_MODEL_ORVIK3;
            break;
        case 1:
            device.nModel = SIM_MODEL_OTHER;
            break;
        default:
            device.nModel = input.ConsumeBool() ? SIM_MODEL_ORVIK2_A : SIM_MODEL_ORVIK2_B;
            break;
        }
        device.nVersion = s_versions[input.ConsumeIntegralInRange<std::size_t>(
            0, sizeof(s_versions) / sizeof(s_versions[0]) - 1)];
        device.bSplit = input.ConsumeIntegralInRange<int>(0, 5) == 0;
        const std::size_t nSerial = input.ConsumeIntegralInRange<std::size_t>(
            0, sizeof(s_serials) / sizeof(s_serials[0]) - 1);
        if (nSerial > 0) {
            device.strSerial = s_serials[nSerial];
        }
        options.devices.push_back(device);
    }
    const int nInterfaces = nDevices > 0 ? input.ConsumeIntegralInRange<int>(0, 2) : 0;
    for (int i = 0; i < nInterfaces; ++i) {
        // Listed after the devices given before it; of one of those.
        SIM_INTERFACE_OPTION iface{};
        iface.nAfterDevices = input.ConsumeIntegralInRange<std::size_t>(1, options.devices.size());
        iface.nDevice = input.ConsumeIntegralInRange<std::size_t>(0, iface.nAfterDevices - 1);
        iface.nUsage = s_usages[input.ConsumeIntegralInRange<std::size_t>(
            0, sizeof(s_usages) / sizeof(s_usages[0]) - 1)];
        options.interfaces.push_back(iface);
    }
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
        options.strLockUnavailable = L"Permission denied";
    }
    return options;
}
