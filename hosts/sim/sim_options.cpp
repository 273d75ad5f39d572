#include "hosts/sim/sim_options.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_orvik2.h"
#include "platform/utf16_text.h"

namespace {

constexpr std::wstring_view SIM_PREFIX = L"--sim-";

// Another vendor's device: an ordinary mouse.
constexpr std::uint16_t OTHER_VENDOR_ID = 0x2F2F;
constexpr std::uint16_t OTHER_PRODUCT_ID = 0x0C01;
constexpr std::uint16_t OTHER_USAGE = 0x02;
// The interface a split Orvik2 lists in place of its update interface.
constexpr std::uint16_t SPLIT_USAGE = 0x01;

std::optional<std::uint32_t> HexDigit(wchar_t ch) {
    if (ch >= L'0' && ch <= L'9') {
        return static_cast<std::uint32_t>(ch - L'0');
    }
    if (ch >= L'a' && ch <= L'f') {
        return static_cast<std::uint32_t>(ch - L'a' + 10);
    }
    if (ch >= L'A' && ch <= L'F') {
        return static_cast<std::uint32_t>(ch - L'A' + 10);
    }
    return std::nullopt;
}

// Exactly nDigits hexadecimal digits.
std::optional<std::uint32_t> ParseHex(std::wstring_view str, std::size_t nDigits) {
    if (str.size() != nDigits) {
        return std::nullopt;
    }
    std::uint32_t nValue = 0;
    for (wchar_t ch : str) {
        const auto nDigit = HexDigit(ch);
        if (!nDigit) {
            return std::nullopt;
        }
        nValue = nValue * 16 + *nDigit;
    }
    return nValue;
}

// A decimal number of at most nMax, digits only.
std::optional<std::uint32_t> ParseDecimal(std::wstring_view str, std::uint32_t nMax) {
    if (str.empty()) {
        return std::nullopt;
    }
    std::uint64_t nValue = 0;
    for (wchar_t ch : str) {
        if (ch < L'0' || ch > L'9') {
            return std::nullopt;
        }
        nValue = nValue * 10 + static_cast<std::uint64_t>(ch - L'0');
        if (nValue > nMax) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(nValue);
}

// MODEL[:VERSION][:split][:serial=TEXT]
bool ParseDevice(std::wstring_view strValue, SIM_DEVICE_OPTION* pDevice) {
    constexpr std::wstring_view SERIAL = L":serial=";
    const std::size_t nSerial = strValue.find(SERIAL);
    if (nSerial != std::wstring_view::npos) {
        pDevice->strSerial = std::wstring(strValue.substr(nSerial + SERIAL.size()));
        strValue = strValue.substr(0, nSerial);
    }
    constexpr std::wstring_view SPLIT = L":split";
    if (strValue.ends_with(SPLIT)) {
        pDevice->bSplit = true;
        strValue.remove_suffix(SPLIT.size());
    }
    const std::size_t nColon = strValue.find(L':');
    const std::wstring_view strModel = strValue.substr(0, nColon);
    if (strModel == L"A") {
        pDevice->nModel = SIM_MODEL_ORVIK2_A;
    } else if (strModel == L"B") {
        pDevice->nModel = SIM_MODEL_ORVIK2_B;
    } else if (strModel == L"orvik3") {
        pDevice->nModel = SIM_MODEL_ORVIK3;
    } else if (strModel == L"other") {
        pDevice->nModel = SIM_MODEL_OTHER;
    } else {
        return false;
    }
    pDevice->nVersion = SIM_DEFAULT_DEVICE_VERSION;
    if (nColon != std::wstring_view::npos) {
        const auto nVersion = ParseHex(strValue.substr(nColon + 1), 4);
        if (!nVersion) {
            return false;
        }
        pDevice->nVersion = static_cast<std::uint16_t>(*nVersion);
    }
    return true;
}

// K:UU, K counting attached devices from 1, UU the usage in two hex digits.
bool ParseInterface(std::wstring_view strValue, std::size_t nDevices,
                    SIM_INTERFACE_OPTION* pInterface) {
    const std::size_t nColon = strValue.find(L':');
    if (nColon == std::wstring_view::npos) {
        return false;
    }
    const auto nDevice = ParseDecimal(strValue.substr(0, nColon), 0xFFFF);
    const auto nUsage = ParseHex(strValue.substr(nColon + 1), 2);
    if (!nDevice || !nUsage || *nDevice == 0 || *nDevice > nDevices) {
        return false;
    }
    *pInterface = {*nDevice - 1, static_cast<std::uint16_t>(*nUsage), nDevices};
    return true;
}

bool ParseFault(std::wstring_view strFault, SIM_FAULTS* pFaults) {
    const std::size_t nEquals = strFault.find(L'=');
    const std::wstring_view strName = strFault.substr(0, nEquals);
    const bool bValue = nEquals != std::wstring_view::npos;
    const std::wstring_view strValue = bValue ? strFault.substr(nEquals + 1) : std::wstring_view{};
    constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint32_t U16_MAX = std::numeric_limits<std::uint16_t>::max();

    // A fault that takes no value.
    struct FLAG_FAULT {
        std::wstring_view strName;
        bool SIM_FAULTS::*pFlag;
    };
    static constexpr FLAG_FAULT FLAG_FAULTS[] = {
        {L"start-nak", &SIM_FAULTS::bStartNak},
        {L"start-no-reply", &SIM_FAULTS::bStartNoReply},
        {L"eod-bad-reply", &SIM_FAULTS::bEodBadReply},
        {L"eod-no-reply", &SIM_FAULTS::bEodNoReply},
        {L"no-return", &SIM_FAULTS::bNoReturn},
        {L"reply-noise", &SIM_FAULTS::bReplyNoise},
    };
    for (const FLAG_FAULT& fault : FLAG_FAULTS) {
        if (strName == fault.strName) {
            if (bValue) {
                return false;
            }
            pFaults->*fault.pFlag = true;
            return true;
        }
    }
    if (!bValue) {
        return false;
    }
    if (strName == L"refuse") {
        const std::size_t nColon = strValue.find(L':');
        if (nColon == std::wstring_view::npos) {
            return false;
        }
        const auto nBlock = ParseDecimal(strValue.substr(0, nColon), U32_MAX);
        const auto nStatus = ParseHex(strValue.substr(nColon + 1), 2);
        if (!nBlock || !nStatus) {
            return false;
        }
        pFaults->nRefuseBlock = *nBlock;
        pFaults->byRefuseStatus = static_cast<std::uint8_t>(*nStatus);
        return true;
    }
    if (strName == L"eod-status") {
        const auto nStatus = ParseHex(strValue, 2);
        if (!nStatus) {
            return false;
        }
        pFaults->byEodStatus = static_cast<std::uint8_t>(*nStatus);
        return true;
    }
    if (strName == L"return-version") {
        const auto nVersion = ParseHex(strValue, 4);
        if (!nVersion) {
            return false;
        }
        pFaults->nReturnVersion = static_cast<std::uint16_t>(*nVersion);
        return true;
    }

    // A decimal value no larger than nMax, stored by pSet.
    struct NUMBER_FAULT {
        std::wstring_view strName;
        std::uint32_t nMax;
        void (*pSet)(SIM_FAULTS& faults, std::uint32_t nValue);
    };
    static constexpr NUMBER_FAULT NUMBER_FAULTS[] = {
        {L"bad-reply", U32_MAX, [](SIM_FAULTS& f, std::uint32_t n) { f.nBadReplyBlock = n; }},
        {L"no-reply", U32_MAX, [](SIM_FAULTS& f, std::uint32_t n) { f.nNoReplyBlock = n; }},
        {L"unplug", U32_MAX, [](SIM_FAULTS& f, std::uint32_t n) { f.nUnplugBlock = n; }},
        {L"block-size", U16_MAX,
         [](SIM_FAULTS& f, std::uint32_t n) { f.nBlockSize = static_cast<std::uint16_t>(n); }},
        {L"capacity", U16_MAX,
         [](SIM_FAULTS& f, std::uint32_t n) { f.nCapacity = static_cast<std::uint16_t>(n); }},
        {L"return-delay", U32_MAX, [](SIM_FAULTS& f, std::uint32_t n) { f.nReturnDelayMs = n; }},
    };
    for (const NUMBER_FAULT& fault : NUMBER_FAULTS) {
        if (strName != fault.strName) {
            continue;
        }
        const auto nValue = ParseDecimal(strValue, fault.nMax);
        if (!nValue) {
            return false;
        }
        fault.pSet(*pFaults, *nValue);
        return true;
    }
    return false;
}

} // namespace

bool ParseSimOptions(int argc, const wchar_t* const* argv, SIM_OPTIONS* pOptions,
                     std::wstring* pstrError) {
    *pOptions = SIM_OPTIONS{};
    pstrError->clear();
    bool bNone = false;
    bool bDevices = false;
    bool bInterfaces = false;
    // An interface option beside a replay is refused as such, not for the
    // device it cannot name.
    const bool bReplay = std::any_of(argv + std::min(argc, 1), argv + argc, [](const wchar_t* p) {
        return p != nullptr && std::wstring_view(p).starts_with(L"--sim-replay=");
    });

    for (int i = 0; i < argc; ++i) {
        const std::wstring_view strArg = argv[i] != nullptr ? argv[i] : L"";
        // argv[0] names the program and is never an option.
        if (i == 0 || !strArg.starts_with(SIM_PREFIX)) {
            pOptions->args.emplace_back(strArg);
            continue;
        }
        const std::wstring_view strOption = strArg.substr(SIM_PREFIX.size());
        if (strOption == L"none") {
            bNone = true;
        } else if (strOption == L"virtual-time") {
            pOptions->bVirtualTime = true;
        } else if (strOption.starts_with(L"device=")) {
            SIM_DEVICE_OPTION device{};
            if (!ParseDevice(strOption.substr(7), &device)) {
                *pstrError = L"bad simulated device: " + std::wstring(strArg) +
                             L" (MODEL[:VERSION][:split][:serial=TEXT], MODEL A, B, orvik3 or "
                             L"other, VERSION four hex digits)";
                return false;
            }
            pOptions->devices.push_back(device);
            bDevices = true;
        } else if (strOption.starts_with(L"interface=")) {
            bInterfaces = true;
            if (bReplay) {
                continue;
            }
            SIM_INTERFACE_OPTION iface{};
            if (!ParseInterface(strOption.substr(10), pOptions->devices.size(), &iface)) {
                *pstrError = L"bad simulated interface: " + std::wstring(strArg) +
                             L" (K:USAGE, K a device attached before it counting from 1, USAGE "
                             L"two hex digits)";
                return false;
            }
            pOptions->interfaces.push_back(iface);
        } else if (strOption.starts_with(L"replay=") && strOption.size() > 7) {
            pOptions->strReplayFile = strOption.substr(7);
            pOptions->bVirtualTime = true;
        } else if (strOption.starts_with(L"trace=") && strOption.size() > 6) {
            pOptions->strTraceFile = strOption.substr(6);
        } else if (strOption.starts_with(L"lock-unavailable=") && strOption.size() > 17) {
            pOptions->strLockUnavailable = strOption.substr(17);
        } else if (strOption.starts_with(L"fault=")) {
            if (!ParseFault(strOption.substr(6), &pOptions->faults)) {
                *pstrError = L"unknown or malformed simulator fault: " + std::wstring(strArg);
                return false;
            }
            pOptions->bFaults = true;
        } else {
            *pstrError = L"unknown simulator option: " + std::wstring(strArg);
            return false;
        }
    }

    if (!pOptions->strReplayFile.empty()) {
        if (bNone || bDevices || bInterfaces || pOptions->bFaults) {
            // The recorded devices answer as recorded: nothing else is
            // attached, and a fault would be one the recording never saw.
            *pstrError = L"--sim-replay attaches the recorded devices alone: it excludes "
                         L"--sim-none, --sim-device, --sim-interface and --sim-fault";
            return false;
        }
        return true;
    }
    if (bNone && bDevices) {
        *pstrError = L"--sim-none and --sim-device exclude each other";
        return false;
    }
    if (!bNone && !bDevices) {
        pOptions->devices.push_back({SIM_MODEL_ORVIK2_A, SIM_DEFAULT_DEVICE_VERSION});
    }
    if (pOptions->bFaults &&
        (pOptions->devices.empty() || (pOptions->devices[0].nModel != SIM_MODEL_ORVIK2_A &&
                                       pOptions->devices[0].nModel != SIM_MODEL_ORVIK2_B))) {
        // A fault that nothing would show is a scenario that tests nothing.
        *pstrError = L"--sim-fault needs an Orvik2 device attached first";
        return false;
    }
    return true;
}

void AttachSimDevices(const SIM_OPTIONS& options, CSimBus& bus) {
    std::vector<int> attached;
    auto ListInterfacesGivenBefore = [&](std::size_t nDevices) {
        for (const SIM_INTERFACE_OPTION& iface : options.interfaces) {
            if (iface.nAfterDevices == nDevices) {
                bus.AddInterface(attached[iface.nDevice], iface.nUsage);
            }
        }
    };
    for (const SIM_DEVICE_OPTION& device : options.devices) {
        ListInterfacesGivenBefore(attached.size());
        const SIM_FAULTS faults = attached.empty() ? options.faults : SIM_FAULTS{};
        const std::uint16_t nUsage = device.bSplit ? SPLIT_USAGE : 0;
        int nDevice = 0;
        switch (device.nModel) {
        case SIM_MODEL_ORVIK2_A:
        case SIM_MODEL_ORVIK2_B: {
            const std::uint16_t nProductId =
                device.nModel == SIM_MODEL_ORVIK2_A ? PRODUCT_ID_A : PRODUCT_ID_B;
            nDevice = bus.AddDevice(
                std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, nProductId, device.nVersion, faults),
                nUsage);
            break;
        }
        case SIM_MODEL_ORVIK3:
            nDevice = bus.AddDevice(std::make_unique<CSimOrvik3>(device.nVersion), nUsage);
            break;
        case SIM_MODEL_OTHER:
            nDevice = bus.AddOtherVendor(OTHER_VENDOR_ID, OTHER_PRODUCT_ID, OTHER_USAGE);
            bus.Device(nDevice).SetIdentity(OTHER_PRODUCT_ID, device.nVersion);
            break;
        }
        if (device.strSerial) {
            bus.Device(nDevice).SetSerialNumber(Utf16FromWide(*device.strSerial));
        }
        attached.push_back(nDevice);
    }
    ListInterfacesGivenBefore(attached.size());
}
