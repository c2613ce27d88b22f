#include "export/csv_export.h"

#include <algorithm>

#include "export/export_target.h"
#include "telemetry/record_selection.h"
#include "telemetry/value_format.h"

namespace kelvaron {

std::string FormatCsv(const RecordStore& records, std::span<const int> recordNumbers,
                      char decimalSeparator) {
  std::string text;
  for (const ChannelInfo& channel : ChannelTable) {
    text += channel.Name;
    text += ';';
  }
  text += "\r\n";

  // Record lines are written straight into the string, which always keeps room for one more
  // line of the longest possible fields; it is cut to what was written at the end.
  constexpr std::size_t LineRoom = ChannelCount * (MaxTwoDecimalsLength + 1) + 2;
  std::size_t used = text.size();
  text.resize(used + recordNumbers.size() * ChannelCount * 8 + LineRoom);
  for (const int n : recordNumbers) {
    if (!records.Holds(n)) continue;
    if (text.size() - used < LineRoom) text.resize(2 * text.size() + LineRoom);
    char* p = text.data() + used;
    for (const double value : records[n].Values) {
      p = WriteTwoDecimals(p, value, decimalSeparator);
      *p++ = ';';
    }
    *p++ = '\r';
    *p++ = '\n';
    used = static_cast<std::size_t>(p - text.data());
  }
  text.resize(used);
  return text;
}

std::string FormatCsv(const RecordStore& records, int recordCount, char decimalSeparator) {
  // A store that keeps the newest holds the last 10000 records up to recordCount.
  return FormatCsv(records,
                   RecordRange(std::max(1, recordCount - RecordStore::Size + 1), recordCount),
                   decimalSeparator);
}

ExportResult ExportCsvFile(const std::string& currentFile, const RecordStore& records,
                           int recordCount, char decimalSeparator, const InputFiles& inputs) {
  if (currentFile.empty()) return {};
  return WriteExportBeside(ExportKind::Csv, currentFile,
                           FormatCsv(records, recordCount, decimalSeparator), inputs);
}

}  // namespace kelvaron
