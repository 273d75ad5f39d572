// The lines of a recording (/record), each one JSON object in the layout of
// docs/orvik-update-recording.schema.json, without its line end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device_recorder.h"

// The layout of the recording's lines. Members are only ever added; a
// change to one that is there takes the next number.
constexpr int RECORDING_FORMAT = 1;

// The first line: the program, its host and the built-in images' digests.
std::wstring RecordStartLine(std::uint64_t nMs, const std::wstring& strStarted,
                             const std::vector<std::wstring>& arguments);
// A walk, its number in the recording from 1.
std::wstring RecordWalkLine(const RECORDED_WALK& walk, unsigned long nWalk);
// An exchange, its number in its device's stream from 1.
std::wstring RecordExchangeLine(const RECORDED_EXCHANGE& exchange, unsigned long nExchange);
// A verdict; strMessage without its line end, if it has one.
std::wstring RecordVerdictLine(std::uint64_t nMs, const std::string* pstrDevice,
                               const wchar_t* pszResult, const std::wstring& strMessage);
std::wstring RecordEndLine(std::uint64_t nMs, int nStatus);
