#pragma once

// The chart panel: a captioned frame around the ChannelChart of the selected channel, with "B"
// (bars or a line) and "UTC" (record numbers or reception time) in its bottom right corner. It
// draws the records on view from the RecordView and listens to it: a selection or a refresh
// draws every row anew, records that came are appended (the oldest leaving with the store's),
// the record on display is marked, and a click on the plot moves the view to a record. A load
// that is cancelled gets back the zoom it had.

#include <optional>
#include <vector>

#include <qcustomplot.h>
#include <QObject>
#include <QStringList>

#include "telemetry/record_store.h"
#include "viewer/record_view.h"

class QCheckBox;
class QGroupBox;
class QWidget;

namespace kelvaron {

class ChannelChart;

// The chart's rows for records first to last of one channel, and of the overlaid one: values,
// labels, time texts and reception times as ChannelChart takes them. One function for the
// first drawing and for the rows appended later, so both give the same rows.
struct ChartRowData {
  std::vector<double> Values;
  QStringList Labels;
  QStringList Times;
  std::vector<double> Keys;
  std::vector<double> Overlay;  // empty without an overlaid channel
};
ChartRowData BuildChartRows(const RecordStore& records, int first, int last, int channel,
                            std::optional<int> overlay);

class ChartPanel : public QObject {
  Q_OBJECT

 public:
  ChartPanel(QWidget* client, RecordView& view, double dpi, const QFont& windowFont);

  // Every row anew, for the selected channel and the overlay.
  void Draw();
  // Moves the panel up by dy pixels from its designed place (a small screen).
  void MoveUp(int dy);

  // What the window places and the tests read.
  QGroupBox* Frame() const { return frame_; }
  ChannelChart* Plot() const { return chart_; }
  QCheckBox* BarsBox() const { return barsBox_; }
  QCheckBox* TimeAxisBox() const { return timeAxisBox_; }
  QString Caption() const;
  // The chart's view of the records (whether it is over reception time).
  void ApplyTimeAxisBox();

 private:
  void Build(QWidget* client, double dpi, const QFont& windowFont);
  void Append(int previousLast);
  void ShowCaption();
  void UpdateTimeAxisBox();
  // The records the chart draws: those on view that the run holds.
  int FirstRow() const;
  int LastRow() const;

  RecordView& view_;
  QGroupBox* frame_ = nullptr;
  ChannelChart* chart_ = nullptr;
  QCheckBox* barsBox_ = nullptr;
  QCheckBox* timeAxisBox_ = nullptr;
  QRect designed_;
  // The zoom kept while a load is under way, for its cancel.
  QCPRange savedRange_;
  bool savedAll_ = true;
};

}  // namespace kelvaron
