#pragma once

// CSV export: a header line of the 159 channel names, then one line per record with every
// value in the two-decimal form, each field followed by ";", lines ended by CR LF. Fields
// are neither quoted nor escaped; nothing in them can hold ";".

#include <string>
#include <string_view>

#include "export/output_file.h"
#include "telemetry/record_store.h"

namespace kelvaron {

std::string FormatCsv(const RecordStore& records, int recordCount, char decimalSeparator);

// Writes records 1 to recordCount beside the log named by currentFile.
ExportResult ExportCsvFile(const std::string& currentFile, const RecordStore& records,
                           int recordCount, char decimalSeparator);

}  // namespace kelvaron
