// Where the command line's messages go beside its results. Without /json a
// message of the program's own (a log that did not open, a missing value,
// a run refused) goes to stdout, as ever; under /json stdout holds the JSON
// lines alone, so it goes to stderr. A line that says why, or what to do
// next, always goes to stderr. Every text that goes to stderr is kept for
// the JSON summary's "notices".
#pragma once

#include <string>
#include <vector>

// Forgets the notices of an earlier run and says whether this one is /json.
void ResetMessages(bool bJson);
// True under /json: stdout is for the JSON lines alone.
bool JsonOutput();
// A message of the program's own: stdout, or stderr under /json.
void PrintMessage(const std::wstring& strText);
// A line that says why or what next: stderr.
void PrintNotice(const std::wstring& strText);
// The texts that went to stderr so far, in order, each without its line end.
std::vector<std::wstring> Notices();
