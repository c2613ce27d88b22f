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

}  // namespace kelvaron
