#pragma once

// CSV export: a header line of the 159 channel names, then one line per record with every
// value in the two-decimal form, each field followed by ";", lines ended by CR LF. Fields
// are neither quoted nor escaped; nothing in them can hold ";". The columns never change;
// the records written may be a selection.

#include <span>
#include <string>
#include <string_view>

#include "export/output_file.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// The records numbered in recordNumbers, in that order (numbers the store does not hold are
// skipped).
std::string FormatCsv(const RecordStore& records, std::span<const int> recordNumbers,
                      char decimalSeparator);
// Records 1 to recordCount (those of them the store holds: the newest 10000 of a store that
// keeps the newest).
std::string FormatCsv(const RecordStore& records, int recordCount, char decimalSeparator);

// Writes records 1 to recordCount (as FormatCsv) beside the log named by currentFile, never over
// that log nor over one of inputs.
ExportResult ExportCsvFile(const std::string& currentFile, const RecordStore& records,
                           int recordCount, char decimalSeparator, const InputFiles& inputs = {});

}  // namespace kelvaron
