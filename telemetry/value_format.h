#pragma once

// Display texts of channel values, shared by the grid, the CSV file and the report.

#include <cstddef>
#include <string>

namespace kelvaron {

// Display text of a channel value: two decimals for the scaled channels, otherwise the
// nearest whole number with halves going to the even one. No digit grouping.
std::string FormatChannelValue(int channel, double value, char decimalSeparator);

// Room that the two-decimal form of any double needs (the largest has 309 whole digits).
inline constexpr std::size_t MaxTwoDecimalsLength = 330;

// Writes the two-decimal form of value at out, which has room for MaxTwoDecimalsLength
// characters, and returns the end of what it wrote (used for every CSV field).
char* WriteTwoDecimals(char* out, double value, char decimalSeparator);
// Appends the two-decimal form of value to out.
void AppendTwoDecimals(std::string& out, double value, char decimalSeparator);
// Appends the whole-number form (halves to even).
void AppendWholeNumber(std::string& out, double value);

// Room that the shortest round-trip form of any double needs ("-2.2250738585072014e-308").
inline constexpr std::size_t MaxShortestLength = 32;
// Writes the shortest text that reads back to exactly value ("0.1", "1e-07", "-273"), with
// "." as the decimal point whatever the locale, at out, which has room for MaxShortestLength
// characters; returns the end of what it wrote. The full-precision form of the table and of
// JSON Lines.
char* WriteShortest(char* out, double value);
// Appends the same text to out.
void AppendShortest(std::string& out, double value);

}  // namespace kelvaron
