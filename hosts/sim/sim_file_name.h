// The simulator's files (the trace, a recording to replay) by the name the
// command line gave.
#pragma once

#include <filesystem>
#include <string>

// The name as the command line gave it: wide text where the system's names
// are wide (Windows), else the bytes the wide text stands for (Linux: UTF-8,
// or the kept bytes of a name that is not).
std::filesystem::path SimFilePath(const std::wstring& strFile);
