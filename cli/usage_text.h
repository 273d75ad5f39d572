// What the program says about itself: /? and /version.
#pragma once

#include <string>

// Every option, the exit statuses, where the log goes and an example of
// each use.
std::wstring UsageText();
// "orvik-update 1.2.0 (built-in firmware 2.05)": the program's version and
// that of the images built into it.
std::wstring VersionText();
