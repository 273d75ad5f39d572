// <windows.h> for the Win32 host. The system's headers map some API names
// to their W or A forms with macros; the seams have members of the same
// names (FindResource, MessageBox, WriteConsole), which the macros would
// rename in some files and not in others. The Win32 host calls the W forms
// by their full names instead.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef FindResource
#undef MessageBox
#undef WriteConsole
