/*
 * Builds the chart panel's widgets and keeps its ChannelChart in step with the RecordView.
 * BuildChartRows turns a span of stored records into the parallel arrays the chart takes: Draw
 * uses it for every row on view, and Append only for the rows past the chart's last one, while
 * dropping leading rows that left the view. The constructor wires the view's signals to the chart.
 * A refresh or a new selection redraws and recaptions, Extended appends, and position changes move
 * the chart's mark, while a click on the plot sets the view's position. Saving keeps the x range,
 * and whether every row was shown, so that Restored can put the zoom back.
 */
#include "viewer/chart_panel.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>

#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/window_look.h"

namespace kelvaron {

// Row i stands for record first + i. Values, Keys and Overlay are sized up front and filled by
// index, while Labels and Times are appended, so each ends with the same count. For example, first
// 10 and last 12 give three rows, for records 10, 11 and 12.
ChartRowData BuildChartRows(const RecordStore& records, int first, int last, int channel,
                            std::optional<int> overlay) {
  ChartRowData rows;
  // An empty span gives empty rows, with no Overlay even when overlay is set.
  if (last < first) return rows;
  const auto count = static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1;
  const auto k = static_cast<std::size_t>(channel);
  rows.Values.resize(count);
  rows.Keys.resize(count);
  if (overlay) rows.Overlay.resize(count);
  rows.Labels.reserve(static_cast<qsizetype>(count));
  rows.Times.reserve(static_cast<qsizetype>(count));
  for (int n = first; n <= last; ++n) {
    const TelemetryRecord& record = records[n];
    const auto i = static_cast<std::size_t>(n - first);
    rows.Values[i] = record.Values[k];
    if (overlay) rows.Overlay[i] = record.Values[static_cast<std::size_t>(*overlay)];
    // Labels come from the reception text together with the record number; Times keep the raw
    // text, and Keys keep it converted to the chart's time value.
    rows.Labels.append(FromText(ChartRowLabel(record.UtcText, n)));
    rows.Times.append(FromText(record.UtcText));
    rows.Keys[i] = ChartTimeOf(record.UtcText);
  }
  return rows;
}

ChartPanel::ChartPanel(QWidget* client, RecordView& view, double dpi, const QFont& windowFont)
    : QObject(client), view_(view) {
  Build(client, dpi, windowFont);
  // After a refresh, the caption and every row are redone, and then the record on display is
  // marked again on the new rows.
  connect(&view_, &RecordView::Refreshed, this, [this] {
    ShowCaption();
    Draw();
    chart_->SetMarkedRow(view_.Position());
  });
  // A new selection keeps the position, so the mark is not set again here.
  connect(&view_, &RecordView::SelectionChanged, this, [this] {
    ShowCaption();
    Draw();
  });
  connect(&view_, &RecordView::Extended, this, &ChartPanel::Append);
  // The mark and the position are wired both ways: the view's position moves the mark, and a click
  // on a row sets the view's position.
  connect(&view_, &RecordView::PositionChanged, chart_, &ChannelChart::SetMarkedRow);
  connect(chart_, &ChannelChart::RowClicked, &view_, &RecordView::SetPosition);
  connect(&view_, &RecordView::Saving, this, [this] {
    const QCPRange bounds = chart_->xAxis->range();
    savedRange_ = bounds;
    // Whether every row was in view: then it shows every row of the run again.
    const int rows = chart_->RowCount();
    // Example: rows 1 to 100 on the record axis with a range of -0.5 to 100.5 give true. On the
    // time axis this is always false unless there are no rows, so the saved range always comes
    // back.
    savedAll_ = rows == 0 || (!chart_->ShowsTime() && bounds.lower <= chart_->FirstRow() - 0.5 &&
                              bounds.upper >= chart_->LastRow() + 0.5);
  });
  connect(&view_, &RecordView::Restored, this, [this] {
    // When every row was shown, the range the redraw gave the chart is kept, so rows that came in
    // the meantime stay in view.
    if (!savedAll_) chart_->xAxis->setRange(savedRange_);
    chart_->replot(QCustomPlot::rpQueuedReplot);
  });
}

void ChartPanel::Build(QWidget* client, double dpi, const QFont& windowFont) {
  frame_ = new QGroupBox(client);
  frame_->setObjectName(QStringLiteral("chartFrame"));
  frame_->setFont(SansSerif(9.75, true, true));
  frame_->setGeometry(ToPixels(ChartFrameRect, dpi));
  // MoveUp offsets from this designed place, not from the current one, so repeated moves do not
  // add up.
  designed_ = frame_->geometry();
  // A visible frame line, with the caption set into it.
  frame_->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #b4b4b4; border-radius: 2px; margin-top: 9px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 3px; }"));

  chart_ = new ChannelChart(frame_);
  chart_->setObjectName(QStringLiteral("chart"));
  chart_->setFont(windowFont);
  chart_->setGeometry(ToPixels(ChartRect, dpi));
  chart_->setToolTip(QStringLiteral("graphical value"));
  chart_->setBackground(LightGrey);
  // The axes took their fonts from the bold panel caption when they were made.
  for (QCPAxis* axis : {chart_->xAxis, chart_->yAxis}) {
    axis->setTickLabelFont(windowFont);
    axis->setLabelFont(windowFont);
  }

  barsBox_ = new QCheckBox(QStringLiteral("B"), frame_);
  barsBox_->setObjectName(QStringLiteral("barsBox"));
  barsBox_->setFont(windowFont);
  barsBox_->setGeometry(ToPixels(BarsBoxRect, dpi));
  // Bars are on at the start, so the first drawing is in bars.
  barsBox_->setChecked(true);
  barsBox_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));  // room for the "B"
  barsBox_->raise();
  connect(barsBox_, &QCheckBox::clicked, this, &ChartPanel::Draw);

  timeAxisBox_ = new QCheckBox(QStringLiteral("UTC"), frame_);
  timeAxisBox_->setObjectName(QStringLiteral("timeAxisBox"));
  timeAxisBox_->setFont(windowFont);
  timeAxisBox_->setGeometry(ToPixels(TimeAxisBoxRect, dpi));
  timeAxisBox_->setStyleSheet(barsBox_->styleSheet());
  timeAxisBox_->setEnabled(false);  // until a record has a reception time
  timeAxisBox_->raise();
  connect(timeAxisBox_, &QCheckBox::clicked, this, &ChartPanel::ApplyTimeAxisBox);
  // The two boxes sit in the chart's bottom right corner, which the plot leaves free.
  const QRect boxes = barsBox_->geometry().united(timeAxisBox_->geometry());
  // A QRect's right and bottom are inclusive, hence the +1 in the reserved width and height.
  chart_->ReserveCorner(QSize(chart_->geometry().right() - boxes.left() + 1,
                              chart_->geometry().bottom() - boxes.top() + 1));
}

void ChartPanel::MoveUp(int dy) {
  frame_->setGeometry(designed_.translated(0, -dy));
}

QString ChartPanel::Caption() const {
  return frame_->title();
}

void ChartPanel::ShowCaption() {
  const int channel = view_.SelectedChannel();
  // Without a valid selected channel, the previous caption stays.
  if (view_.HasSelection() && channel >= 0 && channel < ChannelCount)
    frame_->setTitle(ChannelCaption(channel));
}

int ChartPanel::FirstRow() const {
  // Example: a view of 1 to 500 over a run that holds records 101 to 400 gives rows 101 to 400.
  return std::max(view_.First(), view_.Run().FirstRecord());
}

int ChartPanel::LastRow() const {
  return std::min(view_.Last(), view_.Run().RecordCount());
}

void ChartPanel::ApplyTimeAxisBox() {
  chart_->SetAxis(timeAxisBox_->isChecked() ? ChannelChart::Axis::Time
                                            : ChannelChart::Axis::Records);
}

void ChartPanel::Draw() {
  const int channel = view_.SelectedChannel();
  // Without a valid channel, the chart keeps what it showed before.
  if (channel < 0 || channel >= ChannelCount) return;
  const std::optional<int> overlay = view_.OverlaidChannel();
  const bool bars = barsBox_->isChecked();
  const int first = FirstRow();
  ChartRowData rows = BuildChartRows(view_.Records(), first, LastRow(), channel, overlay);
  chart_->SetRows(bars ? ChannelChart::Form::Bars : ChannelChart::Form::Line, bars ? 1.0F : 100.0F,
                  std::move(rows.Values), std::move(rows.Labels), std::move(rows.Times),
                  std::move(rows.Keys), first);
  chart_->SetChannels(channel, overlay);
  // Overlay is still in rows here, because the moves above took only the other members.
  if (overlay)
    chart_->SetOverlay(ChannelCaption(channel), ChannelCaption(*overlay), std::move(rows.Overlay));
  UpdateTimeAxisBox();
}

void ChartPanel::Append(int /*previousLast*/) {
  const int first = FirstRow();
  const int last = LastRow();
  // Rows that no longer join on (a chart drawn for other records) are drawn anew.
  if (chart_->RowCount() == 0 || first > chart_->LastRow() + 1 || last < chart_->LastRow()) {
    Draw();
    return;
  }
  // The channel is clamped because Append, unlike Draw, does not return on an invalid selection.
  const int channel = std::clamp(view_.SelectedChannel(), 0, ChannelCount - 1);
  // The last argument counts the leading rows that left the view. For example, chart rows 1 to 100
  // and a view now of 21 to 120 append 101 to 120 and drop 20; it is 0 when none left.
  ChartRowData rows = BuildChartRows(view_.Records(), chart_->LastRow() + 1, last, channel,
                                     view_.OverlaidChannel());
  chart_->AppendRows(std::move(rows.Values), std::move(rows.Labels), std::move(rows.Times),
                     std::move(rows.Keys), std::move(rows.Overlay),
                     std::max(0, first - chart_->FirstRow()));
  UpdateTimeAxisBox();
}

void ChartPanel::UpdateTimeAxisBox() {
  // The UTC box can be used only when some row has a reception time, and the tooltip says which
  // case holds.
  timeAxisBox_->setEnabled(chart_->HasTimes());
  timeAxisBox_->setToolTip(chart_->HasTimes() ? tr("Chart over reception time (UTC)")
                                              : tr("No record has a reception time"));
}

}  // namespace kelvaron
