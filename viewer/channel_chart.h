#pragma once

// The history chart of one channel: one row per record, drawn as bars or as a line.
//
// Bars are impulses of a QCPGraph rather than QCPBars: QCPBars draws every bar on its own,
// which takes far too long at 10000 rows, while a graph samples its data down to a few
// points per pixel. The record axis labels its ticks with the rows' labels, zooms with the
// mouse wheel, pans by dragging and returns to all rows on a double click.

#include <memory>
#include <vector>

#include <qcustomplot.h>
#include <QString>
#include <QStringList>

namespace kelvaron {

class ChannelChart : public QCustomPlot {
  Q_OBJECT

 public:
  enum class Form { Bars, Line };

  explicit ChannelChart(QWidget* parent = nullptr);

  // Replaces every row. values[i], labels[i] and timeTexts[i] belong to record i + 1.
  // seriesSetting is the first series' numeric setting (1 for bars, 100 for the line),
  // which scales the series' pen (see UpdatePen).
  void SetRows(Form form, float seriesSetting, std::vector<double> values, QStringList labels,
               QStringList timeTexts);

  Form ChartForm() const { return form_; }
  float SeriesSetting() const { return seriesSetting_; }
  int RowCount() const { return static_cast<int>(values_.size()); }
  // Rows count from 1, like records.
  double RowValue(int row) const { return values_.at(static_cast<std::size_t>(row - 1)); }
  QString RowLabel(int row) const { return labels_->value(row - 1); }
  QCPGraph* Series() const { return graph_; }

  // Shows all rows again.
  void ResetView();
  // The tooltip text for a point of the widget; empty where no row lies.
  QString RowToolTipAt(const QPoint& pos) const;

 protected:
  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void KeepRecordRangeInBounds(const QCPRange& range);
  void UpdatePen();

  QCPGraph* graph_ = nullptr;
  Form form_ = Form::Bars;
  float seriesSetting_ = 1.0F;
  std::vector<double> values_;
  std::shared_ptr<QStringList> labels_ = std::make_shared<QStringList>();
  QStringList timeTexts_;
};

}  // namespace kelvaron
