// The services of the host this build runs on (Win32 or Linux). Defined once
// per platform folder; the only place a platform is chosen. A program, test
// or benchmark takes them all through CPlatformServices
// (platform/platform_services.h).
#pragma once

#include <memory>

#include "platform/host.h"

// Readies the process, first thing in a program's entry, before anything is
// opened or written. False when the process cannot run safely.
bool PreparePlatformProcess();
// Ends what PreparePlatformProcess began, once the entry has returned
// nStatus and written everything: the status to return, or no return at all
// where an interruption of the process asks for its own end (a signal raised
// again).
int FinishPlatformProcess(int nStatus);

std::unique_ptr<CHidHost> CreatePlatformHidHost();
std::unique_ptr<CClock> CreatePlatformClock();
std::unique_ptr<CImageSource> CreatePlatformImageSource();
std::unique_ptr<CRuntime> CreatePlatformRuntime();
std::unique_ptr<CDialogBackend> CreatePlatformDialogBackend();
std::unique_ptr<CDeviceLocks> CreatePlatformDeviceLocks();
std::unique_ptr<CPower> CreatePlatformPower();
