#pragma once

// The history chart of one channel: one row per record, drawn as bars or as a line, over
// record numbers or over reception time, with an optional second channel drawn over it.
//
// Bars are impulses of a QCPGraph rather than QCPBars: QCPBars draws every bar on its own,
// which takes far too long at 10000 rows, while a graph samples its data down to a few
// points per pixel. The record axis labels its ticks with the rows' labels, zooms with the
// mouse wheel, pans by dragging and returns to all rows on a double click.
//
// The time axis places each row at its reception time (UTC): rows without a time are left
// out and counted in a note, and the line breaks where the records pause for much longer than
// they usually follow one another (between passes). The record on display is marked by a
// vertical line on a layer of its own, so moving the mark repaints only that layer.
//
// On either axis the labels carry seconds while the records in view span less than ten
// minutes, and the date where it matters: on the time axis under every label once the
// records fall on more than one day, on the record axis under the first label and wherever
// the day changes.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <qcustomplot.h>
#include <QSize>
#include <QString>
#include <QStringList>

namespace kelvaron {

// Where a record's time text stands on the time axis: seconds since 1970 (UTC) of its
// reception time, NaN when it holds none.
double ChartTimeOf(std::string_view utcText);

// The rows' labels and reception times, which the chart shares with its axis tickers.
struct ChartRows {
  int First = 1;  // the record number of the first row; the rows follow it one by one
  QStringList Labels;
  std::vector<double> Times;  // per row, NaN where the row has no reception time
  bool SpansDays = false;     // the times fall on more than one day (UTC)
};

class ChannelChart : public QCustomPlot {
  Q_OBJECT

 public:
  enum class Form { Bars, Line };
  enum class Axis { Records, Time };

  explicit ChannelChart(QWidget* parent = nullptr);
  ~ChannelChart() override;

  // Replaces every row and drops the overlay. values[i], labels[i], timeTexts[i] and times[i]
  // belong to record firstRow + i; times are ChartTimeOf the time texts (NaN, or missing, for
  // none). seriesSetting is the first series' numeric setting (1 for bars, 100 for the line),
  // which scales the series' pen (see UpdatePen).
  void SetRows(Form form, float seriesSetting, std::vector<double> values, QStringList labels,
               QStringList timeTexts, std::vector<double> times, int firstRow = 1);

  // Adds rows after the last (records that came since) and keeps the overlay, for which
  // overlayValues hold the new rows' values; the first `leaving` rows go (records a store that
  // keeps the newest let go). A view that showed every row shows every row again; a zoomed
  // view stays where the user put it, as far as the rows still reach.
  void AppendRows(std::vector<double> values, QStringList labels, QStringList timeTexts,
                  std::vector<double> times, std::vector<double> overlayValues, int leaving = 0);

  // A second channel over the rows (values[i] of record i + 1), drawn as a line in a colour
  // of its own against the right-hand axis; the legend names both series.
  void SetOverlay(const QString& rowsName, const QString& overlayName, std::vector<double> values);
  void ClearOverlay();
  bool HasOverlay() const { return overlay_->visible(); }
  QCPGraph* OverlaySeries() const { return overlay_; }

  // The channels of the rows and of the overlay (numbers of the channel table). With them the
  // tooltip gives values as the grid's value boxes do, and the picture's title names them with
  // their units. Without them (at first) values show up to ten significant digits and the
  // title names the series as SetOverlay did.
  void SetChannels(std::optional<int> channel, std::optional<int> overlayChannel = std::nullopt);

  // The title of the chart as a picture: the channels with their units, the records in view
  // and their reception times, as in "A (V) and B (mA), records 1–310, 2014-05-10 12:00 –
  // 2014-05-12 11:45 UTC". The window's chart panel has its caption; only pictures carry it.
  QString PictureTitle() const;

  // The axis asked for; the time axis is shown only while some row has a reception time.
  void SetAxis(Axis axis);
  Axis RequestedAxis() const { return axis_; }
  bool ShowsTime() const { return axis_ == Axis::Time && !timeOrder_.empty(); }
  bool HasTimes() const { return !timeOrder_.empty(); }
  int TimelessRows() const { return RowCount() - static_cast<int>(timeOrder_.size()); }
  // The note shown on the time axis when rows are left out; empty otherwise.
  QString TimelessNote() const;

  Form ChartForm() const { return form_; }
  float SeriesSetting() const { return seriesSetting_; }
  int RowCount() const { return static_cast<int>(values_.size()); }
  // Rows are numbered as their records: FirstRow() to LastRow() (from 1 unless the records
  // before have left the store).
  int FirstRow() const { return rows_->First; }
  int LastRow() const { return rows_->First + RowCount() - 1; }
  double RowValue(int row) const { return values_.at(IndexOf(row)); }
  QString RowLabel(int row) const { return rows_->Labels.value(row - rows_->First); }
  QCPGraph* Series() const { return graph_; }
  // Where a row stands on the x axis: its record number, or on the time axis its reception
  // time in seconds since 1970 (UTC); NaN for a row the axis does not show.
  double RowKey(int row) const;

  // The mark of the record on display; 0 or a row beyond the rows shows none. A mark outside
  // the visible range brings it into view.
  void SetMarkedRow(int row);
  int MarkedRow() const { return markedRow_; }
  bool MarkShown() const { return marker_->visible(); }
  double MarkKey() const { return marker_->point1->key(); }

  // Keeps the bottom right corner of this size free of the plot and its labels, for the
  // controls that sit there.
  void ReserveCorner(QSize corner);

  // Shows all rows again.
  void ResetView();
  // The row nearest to a point of the plot area; 0 outside it or without rows.
  int RowAt(const QPoint& pos) const;
  // The tooltip text for a point of the widget; empty where no row lies (on the time axis,
  // where none lies within a few pixels).
  QString RowToolTipAt(const QPoint& pos) const;

 signals:
  // A click (not a drag) on the plot area, with the row nearest to it.
  void RowClicked(int row);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Rebuild();
  // timeOrder_, the usual step and the gap threshold from the rows' times.
  void IndexTimes();
  QVector<QCPGraphData> SeriesData(const std::vector<double>& values) const;
  void ApplyFonts();
  void UpdateMargins();
  void UpdateMark();
  QCPRange KeyBounds() const;
  void KeepKeyRangeInBounds(const QCPRange& range);
  void UpdatePen();
  std::size_t IndexOf(int row) const { return static_cast<std::size_t>(row - rows_->First); }
  // The reception time of the row at a 0-based index.
  double TimeOfIndex(int index) const { return rows_->Times[static_cast<std::size_t>(index)]; }
  // The rows the x axis shows (0-based, in the axis's order).
  std::vector<int> RowsInView() const;
  // A value of the rows' (or, with overlay, the overlay's) channel as the value boxes show it.
  QString ValueText(std::optional<int> channel, double value) const;
  QString SeriesCaption(std::optional<int> channel, const QCPGraph* series) const;

  QCPGraph* graph_ = nullptr;
  QCPGraph* overlay_ = nullptr;
  QCPItemStraightLine* marker_ = nullptr;
  QCPItemText* note_ = nullptr;
  QSharedPointer<QCPAxisTicker> recordTicker_;
  QSharedPointer<QCPAxisTicker> timeTicker_;
  Form form_ = Form::Bars;
  Axis axis_ = Axis::Records;
  float seriesSetting_ = 1.0F;
  std::vector<double> values_;
  std::vector<double> overlayValues_;
  std::shared_ptr<ChartRows> rows_ = std::make_shared<ChartRows>();
  QStringList timeTexts_;
  std::vector<int> timeOrder_;  // the rows with a time (0-based), in time order
  double typicalStep_ = 1.0;    // the usual time between records that follow each other
  double gapThreshold_ = 0.0;   // a longer pause breaks the line
  std::optional<int> channel_;
  std::optional<int> overlayChannel_;
  int markedRow_ = 0;
  QSize corner_;
  QPoint pressPos_;
  bool pressed_ = false;
};

}  // namespace kelvaron
