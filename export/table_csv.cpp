#include "export/table_csv.h"

#include <algorithm>
#include <charconv>

#include "telemetry/reception_time.h"

namespace kelvaron {

namespace {

void AppendShortest(std::string& out, double value) {
  char digits[32];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, res.ptr);
}

}  // namespace

std::string TableUtcText(std::string_view utcText) {
  if (const auto time = ParseReceptionTime(utcText)) return FormatIsoUtc(*time);
  return {};
}

std::string FormatTableCsv(const RecordStore& records, int recordCount) {
  const int count = std::clamp(recordCount, 0, RecordStore::Size);
  std::string text = "record,utc,unit";
  for (const ChannelInfo& channel : ChannelTable) {
    text += ',';
    text += channel.Name;
  }
  text += "\r\n";
  text.reserve(text.size() + static_cast<std::size_t>(count) * (48 + ChannelCount * 10));
  for (int n = 1; n <= count; ++n) {
    const TelemetryRecord& record = records[n];
    text += std::to_string(n);
    text += ',';
    text += TableUtcText(record.UtcText);
    text += ',';
    text += record.UnitText;
    for (const double value : record.Values) {
      text += ',';
      AppendShortest(text, value);
    }
    text += "\r\n";
  }
  return text;
}

ExportResult ExportTableCsv(const std::string& currentFile, const RecordStore& records,
                            int recordCount) {
  if (currentFile.empty()) return {};
  return WriteExport(ExportStemFor(currentFile) + "_table.csv",
                     FormatTableCsv(records, recordCount));
}

}  // namespace kelvaron
