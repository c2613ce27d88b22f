#include "viewer/channel_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QMouseEvent>

#include "telemetry/reception_time.h"
#include "viewer/chart_axes.h"

namespace kelvaron {
namespace {

constexpr double NoKey = ChartNoKey;

const QColor SeriesColour(0, 90, 180);
const QColor OverlayColour(215, 95, 0);
const QColor MarkColour(200, 0, 0);
const QColor NoteColour(90, 90, 90);
const auto MarkLayer = QStringLiteral("mark");

// A pause longer than this many usual steps (and at least a minute) breaks the line.
constexpr double GapSteps = 10.0;
constexpr double MinimumGapSeconds = 60.0;
// The time axis zooms in no further than this.
constexpr double MinimumTimeSpan = 10.0;

// Smallest and largest of values[i] over the given rows.
template <typename Rows>
std::pair<double, double> ValueSpan(const std::vector<double>& values, const Rows& rows) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const auto i : rows) {
    if (static_cast<std::size_t>(i) >= values.size()) continue;
    const double v = values[static_cast<std::size_t>(i)];
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (low > high) return {0.0, 0.0};
  return {low, high};
}

// The value range of an axis: 5 % room above and below; bars stand on zero, so zero stays
// in view for them.
QCPRange ValueRange(double low, double high, bool bars) {
  if (bars) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  const double margin = high > low ? (high - low) * 0.05 : 1.0;
  return {low - (low < 0 || !bars ? margin : 0.0), high + margin};
}

// Tints an axis with its series' colour, keeping its pens otherwise.
void SetAxisColour(QCPAxis* axis, const QColor& colour) {
  QPen pen = axis->basePen();
  pen.setColor(colour);
  axis->setBasePen(pen);
  pen = axis->tickPen();
  pen.setColor(colour);
  axis->setTickPen(pen);
  pen = axis->subTickPen();
  pen.setColor(colour);
  axis->setSubTickPen(pen);
  axis->setTickLabelColor(colour);
}

}  // namespace

double ChartTimeOf(std::string_view utcText) {
  const std::optional<ReceptionTime> time = ParseReceptionTime(utcText);
  return time ? static_cast<double>(time->time_since_epoch().count()) / 1000.0 : NoKey;
}

ChannelChart::ChannelChart(QWidget* parent) : QCustomPlot(parent) {
  // A replot draws the layers and leaves the painting to the window's next paint, with the
  // rest of what changed, rather than painting the chart at once on its own.
  setPlottingHint(QCP::phImmediateRefresh, false);
  graph_ = addGraph();
  graph_->setAdaptiveSampling(true);
  graph_->setAntialiased(false);
  overlay_ = addGraph(xAxis, yAxis2);
  overlay_->setAdaptiveSampling(true);
  overlay_->setAntialiased(false);
  overlay_->setLineStyle(QCPGraph::lsLine);
  QPen overlayPen(OverlayColour);
  overlayPen.setCosmetic(true);
  overlay_->setPen(overlayPen);
  overlay_->setVisible(false);

  recordTicker_ = MakeRecordTicker(rows_);
  timeTicker_ = MakeTimeTicker(rows_);
  xAxis->setTicker(recordTicker_);
  xAxis->grid()->setVisible(false);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  axisRect()->setRangeDrag(Qt::Horizontal);
  axisRect()->setRangeZoom(Qt::Horizontal);
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          &ChannelChart::KeepKeyRangeInBounds);
  // The bars' width follows the plot's width, which margins and the legend's row change.
  connect(this, &QCustomPlot::afterLayout, this, &ChannelChart::UpdatePen);

  // The legend gets a row of its own above the plot while there is an overlay, so that it
  // never hides a value.
  axisRect()->insetLayout()->take(legend);
  legend->setVisible(false);
  legend->setFillOrder(QCPLegend::foColumnsFirst);
  legend->setBrush(Qt::NoBrush);
  legend->setBorderPen(Qt::NoPen);
  legend->setMargins(QMargins(0, 2, 0, 0));

  note_ = new QCPItemText(this);
  note_->position->setType(QCPItemPosition::ptAxisRectRatio);
  note_->position->setCoords(0, 0);
  note_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  note_->setPadding(QMargins(4, 2, 4, 2));
  note_->setColor(NoteColour);
  note_->setBrush(QColor(240, 240, 240, 210));  // legible over the series
  note_->setVisible(false);

  // The mark on a buffered layer of its own: moving it repaints that layer alone.
  addLayer(MarkLayer, layer(QStringLiteral("main")), limAbove);
  layer(MarkLayer)->setMode(QCPLayer::lmBuffered);
  marker_ = new QCPItemStraightLine(this);
  marker_->setLayer(MarkLayer);
  marker_->setSelectable(false);
  QPen markPen(MarkColour);
  markPen.setWidth(2);
  marker_->setPen(markPen);
  marker_->point1->setCoords(0, 0);
  marker_->point2->setCoords(0, 1);
  marker_->setVisible(false);

  ApplyFonts();
  SetRows(Form::Bars, 1.0F, {}, {}, {}, {});
}

ChannelChart::~ChannelChart() {
  // The plot deletes the legend with its layout; one taken out of it goes back for that.
  if (legend->layout() == nullptr) {
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
  }
}

void ChannelChart::SetRows(Form form, float seriesSetting, std::vector<double> values,
                           QStringList labels, QStringList timeTexts, std::vector<double> times,
                           int firstRow) {
  form_ = form;
  seriesSetting_ = seriesSetting;
  rows_->First = firstRow;
  values_ = std::move(values);
  rows_->Labels = std::move(labels);
  timeTexts_ = std::move(timeTexts);

  rows_->Times = std::move(times);
  rows_->Times.resize(values_.size(), NoKey);
  IndexTimes();
  ClearOverlay();
  Rebuild();
}

void ChannelChart::IndexTimes() {
  timeOrder_.clear();
  for (std::size_t i = 0; i < rows_->Times.size(); ++i) {
    if (std::isfinite(rows_->Times[i])) timeOrder_.push_back(static_cast<int>(i));
  }
  // Logs normally come in time order; others are sorted, records of one time keeping theirs.
  const auto byTime = [this](int a, int b) { return TimeOfIndex(a) < TimeOfIndex(b); };
  if (!std::is_sorted(timeOrder_.begin(), timeOrder_.end(), byTime))
    std::stable_sort(timeOrder_.begin(), timeOrder_.end(), byTime);

  // The usual step is the median of the pauses between records with different times.
  std::vector<double> steps;
  steps.reserve(timeOrder_.size());
  for (std::size_t i = 1; i < timeOrder_.size(); ++i) {
    const double step = TimeOfIndex(timeOrder_[i]) - TimeOfIndex(timeOrder_[i - 1]);
    if (step > 0) steps.push_back(step);
  }
  typicalStep_ = MinimumGapSeconds;
  if (!steps.empty()) {
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    typicalStep_ = *middle;
  }
  gapThreshold_ = std::max(MinimumGapSeconds, GapSteps * typicalStep_);
  rows_->SpansDays = !timeOrder_.empty() && UtcDay(TimeOfIndex(timeOrder_.front())) !=
                                                UtcDay(TimeOfIndex(timeOrder_.back()));
}

void ChannelChart::AppendRows(std::vector<double> values, QStringList labels, QStringList timeTexts,
                              std::vector<double> times, std::vector<double> overlayValues,
                              int leaving) {
  if (values.empty() && leaving <= 0) return;
  const QCPRange bounds = KeyBounds();
  const QCPRange shown = xAxis->range();
  const bool showedAll =
      values_.empty() || (shown.lower <= bounds.lower + 1e-9 && shown.upper >= bounds.upper - 1e-9);
  const bool showedTime = ShowsTime();
  if (leaving > 0) {
    const auto gone = std::min(static_cast<std::size_t>(leaving), values_.size());
    const auto end = static_cast<std::ptrdiff_t>(gone);
    values_.erase(values_.begin(), values_.begin() + end);
    rows_->Labels.remove(0, static_cast<qsizetype>(gone));
    timeTexts_.remove(0, static_cast<qsizetype>(std::min<std::size_t>(gone, timeTexts_.size())));
    rows_->Times.erase(rows_->Times.begin(), rows_->Times.begin() + end);
    overlayValues_.erase(overlayValues_.begin(),
                         overlayValues_.begin() +
                             static_cast<std::ptrdiff_t>(std::min(gone, overlayValues_.size())));
    rows_->First += static_cast<int>(gone);
  }
  const std::size_t before = values_.size();
  values_.insert(values_.end(), values.begin(), values.end());
  rows_->Labels.append(std::move(labels));
  timeTexts_.append(std::move(timeTexts));
  times.resize(values.size(), NoKey);
  rows_->Times.insert(rows_->Times.end(), times.begin(), times.end());
  if (HasOverlay()) {
    overlayValues_.resize(before, NoKey);
    overlayValues_.insert(overlayValues_.end(), overlayValues.begin(), overlayValues.end());
  }
  IndexTimes();
  if (ShowsTime() != showedTime || showedAll) {
    Rebuild();  // shows every row again
    return;
  }
  // A zoomed view stays where the user put it.
  graph_->data()->set(SeriesData(values_), true);
  if (HasOverlay()) overlay_->data()->set(SeriesData(overlayValues_), true);
  const QString note = TimelessNote();
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  UpdatePen();
  UpdateMark();
  replot(rpQueuedReplot);
}

void ChannelChart::SetOverlay(const QString& rowsName, const QString& overlayName,
                              std::vector<double> values) {
  overlayValues_ = std::move(values);
  graph_->setName(rowsName);
  overlay_->setName(overlayName);
  overlay_->data()->set(SeriesData(overlayValues_), true);
  overlay_->setVisible(true);
  yAxis2->setVisible(true);
  if (legend->layout() == nullptr) {
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
    plotLayout()->setRowStretchFactor(0, 0.001);
  }
  legend->setVisible(true);
  // The entries side by side from the left: the last column takes the spare width.
  for (int column = 0; column < legend->columnCount(); ++column)
    legend->setColumnStretchFactor(column, column + 1 < legend->columnCount() ? 0.001 : 1.0);
  SetAxisColour(yAxis, SeriesColour);
  SetAxisColour(yAxis2, OverlayColour);
  UpdateMargins();
  ResetView();
}

void ChannelChart::ClearOverlay() {
  graph_->setName(QString());  // the names are the overlay's legend
  overlay_->setName(QString());
  overlayValues_.clear();
  overlay_->data()->clear();
  overlay_->setVisible(false);
  yAxis2->setVisible(false);
  if (legend->layout() != nullptr) {
    plotLayout()->take(legend);
    plotLayout()->simplify();
  }
  legend->setVisible(false);
  SetAxisColour(yAxis, Qt::black);
  UpdateMargins();
  replot(rpQueuedReplot);
}

void ChannelChart::SetAxis(Axis axis) {
  if (axis == axis_) return;
  axis_ = axis;
  Rebuild();
}

double ChannelChart::RowKey(int row) const {
  if (row < FirstRow() || row > LastRow()) return NoKey;
  if (!ShowsTime()) return row;
  return TimeOfIndex(static_cast<int>(IndexOf(row)));
}

void ChannelChart::Rebuild() {
  xAxis->setTicker(ShowsTime() ? timeTicker_ : recordTicker_);
  graph_->data()->set(SeriesData(values_), true);
  graph_->setLineStyle(form_ == Form::Bars ? QCPGraph::lsImpulse : QCPGraph::lsLine);
  if (HasOverlay()) overlay_->data()->set(SeriesData(overlayValues_), true);
  const QString note = TimelessNote();
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  UpdateMargins();
  ResetView();
}

QVector<QCPGraphData> ChannelChart::SeriesData(const std::vector<double>& values) const {
  QVector<QCPGraphData> data;
  if (!ShowsTime()) {
    data.resize(static_cast<qsizetype>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
      data[static_cast<qsizetype>(i)] =
          QCPGraphData(static_cast<double>(rows_->First) + static_cast<double>(i), values[i]);
    }
    return data;
  }
  // A point without a value between two records far apart breaks the line there.
  data.reserve(static_cast<qsizetype>(timeOrder_.size()) + 64);
  double previous = NoKey;
  for (const int row : timeOrder_) {
    const auto i = static_cast<std::size_t>(row);
    if (i >= values.size()) continue;
    const double time = rows_->Times[i];
    if (time - previous > gapThreshold_) {
      data.append(QCPGraphData(previous + (time - previous) / 2, NoKey));
    }
    data.append(QCPGraphData(time, values[i]));
    previous = time;
  }
  return data;
}

void ChannelChart::ApplyFonts() {
  for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
    axis->setTickLabelFont(font());
    axis->setLabelFont(font());
  }
  legend->setFont(font());
  note_->setFont(font());
  UpdateMargins();
}

void ChannelChart::changeEvent(QEvent* event) {
  QCustomPlot::changeEvent(event);
  // The axes, legend and note take the font the widget is given, not the one of its parent
  // at the time they were made.
  if (event->type() == QEvent::FontChange && note_ != nullptr) ApplyFonts();
}

void ChannelChart::ReserveCorner(QSize corner) {
  corner_ = corner;
  UpdateMargins();
  replot(rpQueuedReplot);
}

void ChannelChart::UpdateMargins() {
  // QCustomPlot's own minimum on every side.
  constexpr int Least = 15;
  QMargins margins(Least, Least, Least, Least);
  if (legend->visible()) margins.setTop(Least / 2);  // the legend's row gives the room
  if (!corner_.isEmpty()) {
    // The x axis's last label may stand half its width beyond the plot's right end; the
    // right-hand axis's lowest label half its height below the plot's bottom.
    const QFontMetrics metrics(xAxis->tickLabelFont());
    const QStringList widest = rows_->SpansDays ? QStringList{"00:00:00", "00000", "0000-00-00"}
                                                : QStringList{"00:00:00", "00000"};
    int labelWidth = 0;
    for (const QString& text : widest)
      labelWidth = std::max(labelWidth, metrics.horizontalAdvance(text));
    margins.setRight(std::max(Least, corner_.width() + (labelWidth + 1) / 2 + 2));
    if (yAxis2->visible()) {
      margins.setBottom(std::max(Least, corner_.height() + (metrics.height() + 1) / 2 + 2));
    }
  }
  axisRect()->setMinimumMargins(margins);
}

QCPRange ChannelChart::KeyBounds() const {
  if (!ShowsTime()) return {FirstRow() - 0.5, std::max(FirstRow(), LastRow()) + 0.5};
  const double first = TimeOfIndex(timeOrder_.front());
  const double last = TimeOfIndex(timeOrder_.back());
  const double room = std::max(typicalStep_, MinimumTimeSpan) / 2;
  return {first - room, last + room};
}

void ChannelChart::ResetView() {
  const bool bars = form_ == Form::Bars;
  std::pair<double, double> span{0.0, 0.0};
  std::pair<double, double> overlaySpan{0.0, 0.0};
  if (ShowsTime()) {
    span = ValueSpan(values_, timeOrder_);
    if (HasOverlay()) overlaySpan = ValueSpan(overlayValues_, timeOrder_);
  } else if (!values_.empty()) {
    const auto [low, high] = std::minmax_element(values_.begin(), values_.end());
    span = {*low, *high};
    if (!overlayValues_.empty()) {
      const auto [overlayLow, overlayHigh] =
          std::minmax_element(overlayValues_.begin(), overlayValues_.end());
      overlaySpan = {*overlayLow, *overlayHigh};
    }
  }
  yAxis->setRange(ValueRange(span.first, span.second, bars));
  if (HasOverlay()) yAxis2->setRange(ValueRange(overlaySpan.first, overlaySpan.second, false));
  xAxis->setRange(KeyBounds());
  UpdatePen();
  UpdateMark();
  replot(rpQueuedReplot);
}

void ChannelChart::KeepKeyRangeInBounds(const QCPRange& range) {
  const QCPRange bounds = KeyBounds();
  const double least = ShowsTime() ? MinimumTimeSpan : 1.0;
  QCPRange bounded = range;
  if (bounded.size() > bounds.size()) bounded = bounds;
  if (bounded.size() < least)
    bounded = QCPRange(bounded.center() - least / 2, bounded.center() + least / 2);
  if (bounded.lower < bounds.lower) bounded += bounds.lower - bounded.lower;
  if (bounded.upper > bounds.upper) bounded -= bounded.upper - bounds.upper;
  if (bounded.lower != range.lower || bounded.upper != range.upper) {
    xAxis->setRange(bounded);
    return;  // the nested change updates the pen
  }
  UpdatePen();
}

void ChannelChart::UpdatePen() {
  // The series setting scales the pen: bars (1) follow the zoom, filling about two thirds of
  // each record's width (on the time axis, of the usual time between records); the line (100)
  // is a one-pixel cosmetic pen, since the raster engine's stroker for wider pens is far too
  // slow over thousands of zigzagging points.
  QPen pen(SeriesColour);
  pen.setCapStyle(Qt::FlatCap);
  if (form_ == Form::Bars) {
    const double rowWidth = ShowsTime() ? typicalStep_ : 1.0;
    const double pixelsPerRow =
        axisRect()->width() * rowWidth / std::max(1e-9, xAxis->range().size());
    pen.setWidthF(std::clamp(pixelsPerRow * 0.66 * seriesSetting_, 1.0, 80.0));
  } else {
    pen.setWidthF(std::clamp(seriesSetting_ / 100.0, 1.0, 80.0));
    pen.setCosmetic(true);
  }
  graph_->setPen(pen);
}

void ChannelChart::UpdateMark() {
  const double key = RowKey(markedRow_);
  marker_->setVisible(std::isfinite(key));
  if (!std::isfinite(key)) return;
  marker_->point1->setCoords(key, 0);
  marker_->point2->setCoords(key, 1);
}

void ChannelChart::SetMarkedRow(int row) {
  markedRow_ = row;
  UpdateMark();
  const QCPRange shown = xAxis->range();
  if (marker_->visible() && !shown.contains(MarkKey())) {
    // The view follows the mark: centred on it, as far as the rows reach.
    xAxis->setRange(MarkKey() - shown.size() / 2, MarkKey() + shown.size() / 2);
    replot(rpQueuedReplot);
    return;
  }
  layer(MarkLayer)->replot();
}

int ChannelChart::RowAt(const QPoint& pos) const {
  if (values_.empty() || !axisRect()->rect().contains(pos)) return 0;
  const double key = xAxis->pixelToCoord(pos.x());
  if (!ShowsTime()) {
    return static_cast<int>(std::clamp(std::round(key), static_cast<double>(FirstRow()),
                                       static_cast<double>(LastRow())));
  }
  const auto next = std::lower_bound(timeOrder_.begin(), timeOrder_.end(), key,
                                     [this](int row, double k) { return TimeOfIndex(row) < k; });
  if (next == timeOrder_.end()) return timeOrder_.back() + FirstRow();
  if (next == timeOrder_.begin()) return *next + FirstRow();
  const int before = *(next - 1);
  const bool nearerBefore = key - TimeOfIndex(before) < TimeOfIndex(*next) - key;
  return (nearerBefore ? before : *next) + FirstRow();
}

void ChannelChart::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  pressPos_ = event->pos();
  QCustomPlot::mousePressEvent(event);
}

void ChannelChart::mouseReleaseEvent(QMouseEvent* event) {
  // A press and release close together is a click; anything further is a drag that pans.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton &&
      (event->pos() - pressPos_).manhattanLength() < QApplication::startDragDistance();
  pressed_ = false;
  QCustomPlot::mouseReleaseEvent(event);
  if (!click) return;
  if (const int row = RowAt(event->pos()); row > 0) emit RowClicked(row);
}

void ChannelChart::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  ResetView();
}

}  // namespace kelvaron
