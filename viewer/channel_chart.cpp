#include "viewer/channel_chart.h"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QToolTip>

namespace kelvaron {
namespace {

// Ticks on whole record numbers, labelled with the rows' labels.
class RowLabelTicker : public QCPAxisTicker {
 public:
  explicit RowLabelTicker(std::shared_ptr<const QStringList> labels) : labels_(std::move(labels)) {}

 protected:
  double getTickStep(const QCPRange& range) override {
    const double exact = range.size() / (tickCount() + 1e-10);
    return std::max(1.0, std::ceil(cleanMantissa(exact)));
  }
  int getSubTickCount(double /*tickStep*/) override { return 0; }
  QString getTickLabel(double tick, const QLocale& /*locale*/, QChar /*formatChar*/,
                       int /*precision*/) override {
    const double row = std::round(tick);
    if (row < 1 || row > static_cast<double>(labels_->size())) return {};
    return labels_->at(static_cast<qsizetype>(row) - 1);
  }

 private:
  std::shared_ptr<const QStringList> labels_;
};

const QColor SeriesColour(0, 90, 180);

}  // namespace

ChannelChart::ChannelChart(QWidget* parent) : QCustomPlot(parent) {
  graph_ = addGraph();
  graph_->setAdaptiveSampling(true);
  graph_->setAntialiased(false);
  auto ticker = QSharedPointer<RowLabelTicker>::create(labels_);
  ticker->setTickCount(10);
  xAxis->setTicker(ticker);
  xAxis->grid()->setVisible(false);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  axisRect()->setRangeDrag(Qt::Horizontal);
  axisRect()->setRangeZoom(Qt::Horizontal);
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          &ChannelChart::KeepRecordRangeInBounds);
  SetRows(Form::Bars, 1.0F, {}, {}, {});
}

void ChannelChart::SetRows(Form form, float seriesSetting, std::vector<double> values,
                           QStringList labels, QStringList timeTexts) {
  form_ = form;
  seriesSetting_ = seriesSetting;
  values_ = std::move(values);
  *labels_ = std::move(labels);
  timeTexts_ = std::move(timeTexts);

  QVector<QCPGraphData> data(static_cast<qsizetype>(values_.size()));
  for (std::size_t i = 0; i < values_.size(); ++i) {
    data[static_cast<qsizetype>(i)] = QCPGraphData(static_cast<double>(i + 1), values_[i]);
  }
  graph_->data()->set(data, true);
  graph_->setLineStyle(form_ == Form::Bars ? QCPGraph::lsImpulse : QCPGraph::lsLine);
  ResetView();
}

void ChannelChart::ResetView() {
  double low = 0;
  double high = 0;
  if (!values_.empty()) {
    const auto [minIt, maxIt] = std::minmax_element(values_.begin(), values_.end());
    low = *minIt;
    high = *maxIt;
  }
  // Bars stand on zero, so zero stays in view for them.
  if (form_ == Form::Bars) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  const double margin = high > low ? (high - low) * 0.05 : 1.0;
  yAxis->setRange(low - (low < 0 || form_ == Form::Line ? margin : 0.0), high + margin);
  xAxis->setRange(0.5, std::max<double>(1.0, static_cast<double>(values_.size())) + 0.5);
  UpdatePen();
  replot(rpQueuedReplot);
}

void ChannelChart::KeepRecordRangeInBounds(const QCPRange& range) {
  const double lower = 0.5;
  const double upper = std::max<double>(1.0, static_cast<double>(values_.size())) + 0.5;
  QCPRange bounded = range;
  if (bounded.size() > upper - lower) bounded = QCPRange(lower, upper);
  if (bounded.size() < 1.0) bounded = QCPRange(bounded.center() - 0.5, bounded.center() + 0.5);
  if (bounded.lower < lower) bounded += lower - bounded.lower;
  if (bounded.upper > upper) bounded -= bounded.upper - upper;
  if (bounded.lower != range.lower || bounded.upper != range.upper) {
    xAxis->setRange(bounded);
    return;  // the nested change updates the pen
  }
  UpdatePen();
}

void ChannelChart::UpdatePen() {
  // The series setting scales the pen: bars (1) follow the zoom, filling about two thirds of
  // each record's width; the line (100) is a one-pixel cosmetic pen, since the raster
  // engine's stroker for wider pens is far too slow over thousands of zigzagging points.
  QPen pen(SeriesColour);
  pen.setCapStyle(Qt::FlatCap);
  if (form_ == Form::Bars) {
    const double pixelsPerRow = axisRect()->width() / std::max(1.0, xAxis->range().size());
    pen.setWidthF(std::clamp(pixelsPerRow * 0.66 * seriesSetting_, 1.0, 80.0));
  } else {
    pen.setWidthF(std::clamp(seriesSetting_ / 100.0, 1.0, 80.0));
    pen.setCosmetic(true);
  }
  graph_->setPen(pen);
}

QString ChannelChart::RowToolTipAt(const QPoint& pos) const {
  if (values_.empty() || !axisRect()->rect().contains(pos)) return {};
  const double row = std::round(xAxis->pixelToCoord(pos.x()));
  if (row < 1 || row > static_cast<double>(values_.size())) return {};
  const int n = static_cast<int>(row);
  const QString time = timeTexts_.value(n - 1);
  return tr("Record %1\n%2\nValue %3")
      .arg(n)
      .arg(time.isEmpty() ? tr("(no time)") : time)
      .arg(RowValue(n), 0, 'g', 10);
}

bool ChannelChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = RowToolTipAt(help->pos());
    QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this);
    return true;
  }
  return QCustomPlot::event(event);
}

void ChannelChart::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  ResetView();
}

}  // namespace kelvaron
