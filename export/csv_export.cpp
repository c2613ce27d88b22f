#include "export/csv_export.h"

#include <algorithm>

namespace kelvaron {

std::string FormatCsv(const RecordStore& records, int recordCount, char decimalSeparator) {
  const int count = std::clamp(recordCount, 0, RecordStore::Size);
  std::string text;
  // About 8 characters a field keeps the growth to one or two reallocations.
  text.reserve(static_cast<std::size_t>(count + 1) * ChannelCount * 8);
  for (const ChannelInfo& channel : ChannelTable) {
    text += channel.Name;
    text += ';';
  }
  text += "\r\n";
  for (int n = 1; n <= count; ++n) {
    for (const double value : records[n].Values) {
      AppendTwoDecimals(text, value, decimalSeparator);
      text += ';';
    }
    text += "\r\n";
  }
  return text;
}

ExportResult ExportCsvFile(const std::string& currentFile, const RecordStore& records,
                           int recordCount, char decimalSeparator) {
  if (currentFile.empty()) return {false, {}, std::string(NoInputFileText)};
  return WriteExport(ExportPathFor(currentFile, "csv"),
                     FormatCsv(records, recordCount, decimalSeparator));
}

}  // namespace kelvaron
