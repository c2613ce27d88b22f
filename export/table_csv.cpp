/*
 * Turns stored telemetry records into CSV text and writes it beside the log. The span overload
 * builds the header, then one row per held record. The count overload picks the range of records
 * the store can still hold. ExportTableCsv hands the finished text to WriteExportBeside, which
 * names the file and writes it.
 */
#include "export/table_csv.h"

#include <algorithm>

#include "export/export_target.h"
#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"

namespace kelvaron {

std::string TableUtcText(std::string_view utcText) {
  // Text that ParseReceptionTime cannot read gives an empty field, not an error.
  if (const auto time = ParseReceptionTime(utcText)) return FormatIsoUtc(*time);
  return {};
}

std::string FormatTableCsv(const RecordStore& records, std::span<const int> recordNumbers,
                           std::span<const int> channels) {
  std::string text = "record,utc,unit";
  for (const int ch : channels) {
    text += ',';
    text += ChannelTable[static_cast<std::size_t>(ch)].Name;
  }
  text += "\r\n";
  // This is an estimate of 48 bytes for the first columns plus 10 per value; 100 rows of 159
  // values reserve 100 × 1638 bytes, and longer text still grows the string.
  text.reserve(text.size() + recordNumbers.size() * (48 + channels.size() * 10));
  for (const int n : recordNumbers) {
    // A number the store does not hold gives no row at all, not an empty one.
    if (!records.Holds(n)) continue;
    const TelemetryRecord& record = records[n];
    text += std::to_string(n);
    text += ',';
    text += TableUtcText(record.UtcText);
    text += ',';
    text += record.UnitText;
    for (const int ch : channels) {
      text += ',';
      AppendShortest(text, record.Values[static_cast<std::size_t>(ch)]);
    }
    text += "\r\n";
  }
  return text;
}

// With Size 10000, a recordCount of 25000 gives records 15001 to 25000, and a recordCount of 50
// gives 1 to 50.
std::string FormatTableCsv(const RecordStore& records, int recordCount) {
  // A store that keeps the newest holds the last 10000 records up to recordCount.
  return FormatTableCsv(records,
                        RecordRange(std::max(1, recordCount - RecordStore::Size + 1), recordCount));
}

ExportResult ExportTableCsv(const std::string& currentFile, const RecordStore& records,
                            int recordCount, const InputFiles& inputs) {
  // The default result has Outcome NoInputFile and an empty Path; nothing is written.
  if (currentFile.empty()) return {};
  return WriteExportBeside(ExportKind::Table, currentFile, FormatTableCsv(records, recordCount),
                           inputs);
}

}  // namespace kelvaron
