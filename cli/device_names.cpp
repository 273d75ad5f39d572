#include "cli/device_names.h"

#include "gui/version_text.h"
#include "platform/utf16_text.h"

namespace {

// Characters shown by their code: the controls, the no-break space and
// soft hyphen (they show as another or as nothing), and everything past
// U+00FF, which one byte of the log cannot hold.
bool ShownByCode(unsigned long c) {
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c > 0xFF;
}

void PutHex(std::wstring& strOut, const wchar_t* pszPrefix, unsigned long nValue, int nDigits) {
    static constexpr wchar_t HEX[] = L"0123456789ABCDEF";
    strOut += pszPrefix;
    for (int nShift = 4 * (nDigits - 1); nShift >= 0; nShift -= 4) {
        strOut += HEX[(nValue >> nShift) & 0xF];
    }
}

void PutCode(std::wstring& strOut, wchar_t ch) {
    const auto c = static_cast<unsigned long>(ch);
    if (c < 0x100) {
        PutHex(strOut, L"\\x", c, 2);
        return;
    }
    // Its UTF-16 units, as Windows holds it (past Unicode, which no device
    // string holds, U+FFFD).
    for (const char16_t chUnit : Utf16FromWide(std::wstring_view(&ch, 1))) {
        PutHex(strOut, L"\\u", chUnit, 4);
    }
}

std::wstring Shown(const std::wstring& strText, bool bSerial) {
    std::wstring strShown;
    const std::size_t nLast = strText.empty() ? 0 : strText.size() - 1;
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const auto c = static_cast<unsigned long>(strText[i]);
        if (bSerial && c == L'\\') {
            strShown += L"\\\\";
        } else if (bSerial && c == L'#' && i == 0) {
            strShown += L"\\#";
        } else if (bSerial && c == L' ' && (i == 0 || i == nLast || strText[i - 1] == L' ')) {
            PutCode(strShown, strText[i]);
        } else if ((bSerial && c == L']') || ShownByCode(c)) {
            PutCode(strShown, strText[i]);
        } else {
            strShown += static_cast<wchar_t>(c);
        }
    }
    return strShown;
}

// N of "#N" (decimal, from 1, no leading zero); 0 for any other name.
std::size_t PlaceOf(const std::wstring& strName) {
    if (strName.size() < 2 || strName.size() > 10 || strName[0] != L'#' || strName[1] == L'0') {
        return 0;
    }
    std::size_t nPlace = 0;
    for (std::size_t i = 1; i < strName.size(); ++i) {
        if (strName[i] < L'0' || strName[i] > L'9') {
            return 0;
        }
        nPlace = nPlace * 10 + static_cast<std::size_t>(strName[i] - L'0');
    }
    return nPlace;
}

} // namespace

std::vector<NAMED_DEVICE> ListNamedDevices() {
    CHID lister;
    std::vector<NAMED_DEVICE> named;
    for (FAMILY_DEVICE& device : lister.ListDevices()) {
        const std::size_t nNumber = named.size() + 1;
        std::wstring strName = device.strSerial.empty() ? L"#" + std::to_wstring(nNumber)
                                                        : ShownSerial(device.strSerial);
        named.push_back({std::move(device), std::move(strName), nNumber});
    }
    return named;
}

std::wstring ShownSerial(const std::wstring& strSerial) {
    return Shown(strSerial, true);
}

std::wstring ShownArgument(const std::wstring& strText) {
    return Shown(strText, false);
}

std::vector<const NAMED_DEVICE*> DevicesNamed(const std::vector<NAMED_DEVICE>& devices,
                                              const std::wstring& strName) {
    std::vector<const NAMED_DEVICE*> picked;
    if (const std::size_t nPlace = PlaceOf(strName); nPlace != 0) {
        if (nPlace <= devices.size()) {
            picked.push_back(&devices[nPlace - 1]);
        }
        return picked;
    }
    for (const NAMED_DEVICE& named : devices) {
        if (named.strName == strName) {
            picked.push_back(&named);
        }
    }
    return picked;
}

const wchar_t* ModelName(int nDeviceType) {
    if (nDeviceType == DEVICE_TYPE_A) {
        return L"Orvik2-A";
    }
    return nDeviceType == DEVICE_TYPE_SUCCESSOR ? L"Orvik3" : L"Orvik2-B";
}

std::wstring PlainVersion(int nVersion) {
    std::wstring strText = FormatVersion(static_cast<std::uint16_t>(nVersion));
    return strText[0] == L' ' ? strText.substr(1) : strText;
}
