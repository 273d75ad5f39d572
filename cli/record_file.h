// The recording of /record FILE: a file of JSON lines (docs/RECORDING.md)
// that holds what the devices said during the run, written line by line as
// it goes, so that a run that ends early leaves whole lines.
#pragma once

#include <string>
#include <vector>

// Closes any recording an earlier run left open, without its end line.
void ResetRecording();
// Opens strName as the recording (appending, held exclusively, by the log's
// rules), writes its start line with the run's arguments and installs it as
// the device layer's recorder, in place of any recording open now (closed
// without its end line). When it cannot be opened, says so on stderr and
// leaves what was open.
void OpenRecording(const std::wstring& strName, const std::vector<std::wstring>& arguments);
// Writes the end line with the exit status and closes the recording, if
// one is open; says so on stderr when any of its lines could not be
// written. Called once every connection is done.
void CloseRecording(int nStatus);
