#pragma once

// The x axis of the channel chart: the ticker of the record axis, which labels record numbers
// with their rows' times, and the ticker of the time axis, both reading the rows the chart
// shares with them; and the few helpers of times in UTC that the chart's texts use too.

#include <cstdint>
#include <limits>
#include <memory>

#include <qcustomplot.h>
#include <QString>

#include "viewer/channel_chart.h"

namespace kelvaron {

inline constexpr double ChartNoKey = std::numeric_limits<double>::quiet_NaN();

// Records in view that span less than this many seconds get labels with seconds.
inline constexpr double ShortSpan = 600.0;

// The day (since 1970, UTC) of a time in seconds since 1970.
std::int64_t UtcDay(double seconds);
// A time (seconds since 1970) in UTC, in a QDateTime format.
QString UtcText(double seconds, const QString& format);

QSharedPointer<QCPAxisTicker> MakeRecordTicker(std::shared_ptr<const ChartRows> rows);
QSharedPointer<QCPAxisTicker> MakeTimeTicker(std::shared_ptr<const ChartRows> rows);

}  // namespace kelvaron
