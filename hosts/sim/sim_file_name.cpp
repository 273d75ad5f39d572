#include "hosts/sim/sim_file_name.h"

#include <type_traits>

#include "platform/utf8_text.h"

std::filesystem::path SimFilePath(const std::wstring& strFile) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return std::filesystem::path(strFile);
    } else {
        return std::filesystem::path(Utf8FromWide(strFile));
    }
}
