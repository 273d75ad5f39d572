// Pieces shared by the fuzz targets: the check that turns a broken property
// into a finding. The quiet runtime they share is the tests' one
// (tests/support/quiet_runtime.h).
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: say which and stop, so libFuzzer keeps the
// input that did it.
#define FUZZ_CHECK(bCondition, pszWhat)                                                            \
    do {                                                                                           \
        if (!(bCondition)) {                                                                       \
            std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", pszWhat, __FILE__,          \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
