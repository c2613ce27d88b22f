#pragma once

// The record navigator: a horizontal scroll bar whose position is the record on display. It
// takes the keyboard focus (by click or Tab) and steps with the keys: Left/Up one record
// back, Right/Down one on, Page Up/Page Down ten, Home the first and End the last record.
// Its page step stays 1, so a click on the track still moves one record and the thumb
// keeps its size.

#include <QScrollBar>

namespace kelvaron {

class RecordNavigator : public QScrollBar {
  Q_OBJECT

 public:
  static constexpr int PageRecords = 10;

  explicit RecordNavigator(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvaron
