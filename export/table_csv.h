#pragma once

// The table for analysis tools: RFC 4180 CSV, comma-separated, CR LF line ends, a header
// "record,utc,unit," and the 159 channel names, then one row per record with its number, its
// reception time in ISO 8601 UTC (empty when the record has none), its unit and every value
// at full precision (the shortest text that reads back to the same double, "." as the
// decimal point whatever the locale). No field needs quoting: names, units, times and
// numbers hold no comma, quote or line end.

#include <string>
#include <string_view>

#include "export/output_file.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// The utc field of a record with this time text: ISO 8601 UTC, or empty when the text holds
// no time.
std::string TableUtcText(std::string_view utcText);

std::string FormatTableCsv(const RecordStore& records, int recordCount);

// Writes records 1 to recordCount as "<log name>_table.csv" beside the log named by
// currentFile.
ExportResult ExportTableCsv(const std::string& currentFile, const RecordStore& records,
                            int recordCount);

}  // namespace kelvaron
