#include "bench/table.h"

#include <cstdio>

void PrintRow(const std::string& strWhat, const std::string& strMeasured,
              const std::string& strGoal, const std::string& strMet) {
    std::printf("| %s | %s | %s | %s |\n", strWhat.c_str(), strMeasured.c_str(), strGoal.c_str(),
                strMet.c_str());
    std::fflush(stdout);
}

std::string Fixed(double dValue, int nDecimals) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.*f", nDecimals, dValue);
    return sz;
}

std::string Met(bool bMet) {
    return bMet ? "yes" : "NO";
}
