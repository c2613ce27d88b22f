// What the chart says in words: the tooltip of a row, the values as the value boxes show them,
// the note on records without a time, and the title of the chart as a picture.

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>

#include "telemetry/channel_table.h"
#include "telemetry/value_format.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/chart_axes.h"
#include "viewer/qt_text.h"

namespace kelvaron {

// Gives an empty note unless the time axis is actually shown and some rows lack a time. For
// example, with 5 rows of which 3 have times, it reads "2 records without a reception time are not
// shown"; exactly one such row takes the singular wording.
QString ChannelChart::TimelessNote() const {
  if (!ShowsTime() || TimelessRows() == 0) return {};
  if (TimelessRows() == 1) return tr("1 record without a reception time is not shown");
  return tr("%1 records without a reception time are not shown").arg(TimelessRows());
}

// RowAt finds the nearest row. On the time axis a row more than 8 pixels across from the pointer
// gives no tip, so the pointer must sit near a drawn point. The tip has the record number, its
// time text and its value, plus a line for the overlay where one is drawn.
QString ChannelChart::RowToolTipAt(const QPoint& pos) const {
  const int n = RowAt(pos);
  if (n == 0) return {};
  // On the time axis the nearest record may lie far off, across a pause between passes.
  constexpr double Reach = 8.0;
  if (ShowsTime() && std::abs(xAxis->coordToPixel(RowKey(n)) - pos.x()) > Reach) return {};
  // timeTexts_ is indexed from 0, like values_. value() gives an empty string past its end, and an
  // empty text shows as "(no time)".
  const QString time = timeTexts_.value(n - FirstRow());
  QString tip = tr("Record %1\n%2\nValue %3")
                    .arg(n)
                    .arg(time.isEmpty() ? tr("(no time)") : time, ValueText(channel_, RowValue(n)));
  // The overlay's values may stop before the last row. A row beyond them gets no overlay line
  // rather than an out-of-range read.
  if (HasOverlay() && IndexOf(n) < overlayValues_.size()) {
    tip += tr("\n%1: %2")
               .arg(overlay_->name(), ValueText(overlayChannel_, overlayValues_[IndexOf(n)]));
  }
  return tip;
}

// A channel number outside 0 to ChannelCount - 1 is kept as none. ValueText and SeriesCaption then
// fall back to plain numbers and the series' name instead of reading past ChannelTable.
void ChannelChart::SetChannels(std::optional<int> channel, std::optional<int> overlayChannel) {
  const auto known = [](std::optional<int> c) {
    return c && *c >= 0 && *c < ChannelCount ? c : std::nullopt;
  };
  channel_ = known(channel);
  overlayChannel_ = known(overlayChannel);
}

// Without a channel, a value prints with up to ten significant digits (1/3 gives 0.3333333333).
// With a channel it is formatted as the grid does, using the first character of the system
// locale's decimal point.
QString ChannelChart::ValueText(std::optional<int> channel, double value) const {
  if (!channel) return QString::number(value, 'g', 10);
  return QString::fromStdString(
      FormatChannelValue(*channel, value, DecimalSeparatorOf(QLocale::system().decimalPoint())));
}

// Gives the channel's name, with its unit in parentheses when it has one, or the series' legend
// name when no channel is set.
QString ChannelChart::SeriesCaption(std::optional<int> channel, const QCPGraph* series) const {
  if (!channel) return series->name();
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(*channel)];
  if (info.Unit.empty()) return FromText(info.Name);
  return tr("%1 (%2)").arg(FromText(info.Name), FromText(info.Unit));
}

// On the record axis the keys are record numbers. A range of 2.4 to 7.9 over records 1 to 10 keeps
// records 3 to 7, which are indices 2 to 6. On the time axis only rows with a time can be in view,
// and they come in time order.
std::vector<int> ChannelChart::RowsInView() const {
  const QCPRange shown = xAxis->range();
  std::vector<int> rows;
  if (!ShowsTime()) {
    const int first = std::max(FirstRow(), static_cast<int>(std::ceil(shown.lower)));
    const int last = std::min(LastRow(), static_cast<int>(std::floor(shown.upper)));
    for (int row = first; row <= last; ++row) rows.push_back(static_cast<int>(IndexOf(row)));
    return rows;
  }
  for (const int row : timeOrder_) {
    if (shown.contains(TimeOfIndex(row))) rows.push_back(row);
  }
  return rows;
}

// Joins the series names, the record span and the time span with commas. A part with nothing to
// say is left out.
QString ChannelChart::PictureTitle() const {
  QStringList parts;
  QString names = SeriesCaption(channel_, graph_);
  if (HasOverlay()) {
    const QString overlay = SeriesCaption(overlayChannel_, overlay_);
    // If the rows' caption is empty, the overlay's caption stands alone.
    names = names.isEmpty() ? overlay : tr("%1 and %2").arg(names, overlay);
  }
  if (!names.isEmpty()) parts.append(names);

  const std::vector<int> rows = RowsInView();
  if (!rows.empty()) {
    // Takes the lowest and highest index with minmax_element, because on the time axis the rows
    // come in time order, not record order.
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    parts.append(*low == *high
                     ? tr("record %1").arg(*low + FirstRow())
                     : tr("records %1\u2013%2").arg(*low + FirstRow()).arg(*high + FirstRow()));
    // On the record axis rows in view may lack a time and are skipped. first <= last then holds
    // only when at least one row had a finite time.
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const int row : rows) {
      const double time = TimeOfIndex(row);
      if (!std::isfinite(time)) continue;
      first = std::min(first, time);
      last = std::max(last, time);
    }
    if (first <= last) {
      const QString clock =
          last - first < ShortSpan ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
      const QString date = QStringLiteral("yyyy-MM-dd ");
      QString span = UtcText(first, date + clock);
      // The end time drops its date when it falls on the same UTC day, as in "2014-05-10 12:00 –
      // 13:45 UTC". A single instant shows once.
      if (last > first) {
        span += QStringLiteral(" \u2013 ") +
                UtcText(last, UtcDay(first) == UtcDay(last) ? clock : date + clock);
      }
      parts.append(span + QStringLiteral(" UTC"));
    }
  }
  return parts.join(QStringLiteral(", "));
}

// Tooltip events get the row's tip, or the widget's own tooltip where no row lies. Returning true
// keeps the base class from showing a tooltip of its own.
bool ChannelChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = RowToolTipAt(help->pos());
    QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this);
    return true;
  }
  return QCustomPlot::event(event);
}

}  // namespace kelvaron
