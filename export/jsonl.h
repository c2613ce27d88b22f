#pragma once

// JSON Lines: one JSON object per record, one record per line (LF), members in this order:
//   {"record":17,"utc":"2014-05-10T12:34:56.789Z","unit":"A","values":{"SYSTEM_OS_TIME":1,...}}
// "record" is the record's number in the whole load; "utc" its reception time in ISO 8601 UTC
// as the table writes it, or null when it has none; "unit" "A", "B" or "" for the table's
// "UNIT A", "UNIT B" or nothing; "values" maps channel names, in the order given, to numbers
// written as the shortest text that reads back to the exact double ("0.1", "1e-07",
// "4294967295", "-273"), so any JSON reader gets the decoder's values bit for bit. (A value
// that is not finite, which decoding never gives, is written null to keep the line valid.)
// Members a caller adds (a "limits" object, say) follow "values".

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "export/output_file.h"
#include "telemetry/record_selection.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// "A", "B" or "": the "unit" member for a record's unit text.
std::string_view JsonUnitOf(std::string_view unitText);

// Appends record number's line, ended by "\n", to out: the form for streaming a live record.
// channels are channel indexes 0 to 158. extraMembers, when not empty, is one or more complete
// members ("\"limits\":{...}") written after "values".
void AppendJsonLine(std::string& out, int number, const TelemetryRecord& record,
                    std::span<const int> channels = AllChannels,
                    std::string_view extraMembers = {});

// Gives a record's extra members for a whole export: appends them to members (left empty for
// none), in the form AppendJsonLine takes.
using JsonExtraMembers =
    std::function<void(int number, const TelemetryRecord& record, std::string& members)>;

// The records numbered in recordNumbers (in that order, numbers the store does not hold skipped),
// one line each.
std::string FormatJsonLines(const RecordStore& records, std::span<const int> recordNumbers,
                            std::span<const int> channels = AllChannels,
                            const JsonExtraMembers& extraMembers = {});

// The same lines handed to put in pieces of whole lines, each about JsonPieceSize characters
// (the last one shorter), so that a file or standard output gets a large export without
// the whole of it in memory: about 5 kB a record with every channel, 50 MB for 10000.
// Pass it to WriteExport as a ContentProducer.
inline constexpr std::size_t JsonPieceSize = std::size_t{1} << 20;
void StreamJsonLines(const RecordStore& records, std::span<const int> recordNumbers,
                     std::span<const int> channels, const JsonExtraMembers& extraMembers,
                     const PutPiece& put);

}  // namespace kelvaron
