#include "cli/device_names.h"

#include "gui/version_text.h"

std::vector<NAMED_DEVICE> ListNamedDevices() {
    CHID lister;
    std::vector<NAMED_DEVICE> named;
    for (FAMILY_DEVICE& device : lister.ListDevices()) {
        const std::size_t nNumber = named.size() + 1;
        std::wstring strName = device.strSerial.empty() ? L"#" + std::to_wstring(nNumber)
                                                        : ShownText(device.strSerial);
        named.push_back({std::move(device), std::move(strName), nNumber});
    }
    return named;
}

std::wstring ShownText(const std::wstring& strText) {
    std::wstring strShown = strText;
    for (wchar_t& ch : strShown) {
        const auto c = static_cast<unsigned long>(ch);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            ch = L'?';
        }
    }
    return strShown;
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
