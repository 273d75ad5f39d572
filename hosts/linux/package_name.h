// The distribution package this program was built for (configured with
// ORVIK_PACKAGE), or null for a build from the source tree. An installed
// program's hints point at what its package installed.
#pragma once

#ifdef ORVIK_PACKAGE
inline constexpr const char* PACKAGE_NAME = ORVIK_PACKAGE;
#else
inline constexpr const char* PACKAGE_NAME = nullptr;
#endif
