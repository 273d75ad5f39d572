// Rows of the benchmark table, printed as Markdown.
#pragma once

#include <string>

// | what | measured | goal | met |
void PrintRow(const std::string& strWhat, const std::string& strMeasured,
              const std::string& strGoal = "", const std::string& strMet = "");

// Fixed-point text of a value: Fixed(4.6312, 2) is "4.63".
std::string Fixed(double dValue, int nDecimals);
// "yes" or "NO", so that a missed goal stands out.
std::string Met(bool bMet);
