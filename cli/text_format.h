// Text helpers of the command-line front end: the fixed number formats of
// its messages, the single-byte form of the log and the option comparison.
// Formatting is done here rather than with swprintf, whose "%s" means
// different things in different C runtimes.
#pragma once

#include <cstddef>
#include <string>

// "%d": a signed int in decimal.
std::wstring FormatDecimal(int nValue);
// A value of 0..99 as two decimal digits, zero-padded.
std::wstring FormatTwoDigits(unsigned nValue);
// The single-byte text of the log and the Windows console: one byte per
// character; a character above 0xFF becomes '?'.
std::string NarrowText(const std::wstring& strText);
// Compares at most nCount characters, ASCII letters without regard to case;
// a string that ends first compares lower. 0 when they are equal.
int CompareNoCaseN(const wchar_t* psz1, const wchar_t* psz2, std::size_t nCount);
