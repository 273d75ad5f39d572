#include "cli/console.h"

#include "platform/host.h"

void ConsolePrint(const std::wstring& strText) {
    Runtime().WriteConsole(strText);
}
