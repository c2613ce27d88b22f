#pragma once

// The channel grid: for each of the 159 channels an option button, its name, its value in the
// record on display and its unit, placed from the tables of channel_grid.h, and the record's
// reception time below column 4. It draws from the RecordView and listens to it: the record on
// display fills the value boxes, the selection colours them (light yellow for the charted
// channel, white for the rest, grey before the first selection) and sets the option buttons.
// A click on an option button goes back to the view (with Ctrl: a second channel over the
// first). The grid sits in a scroll area that scrolls only on a screen too low for the window.

#include <array>

#include <QObject>
#include <QRgb>

#include "telemetry/channel_table.h"
#include "viewer/record_view.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QWidget;

namespace kelvaron {

class ChannelGridPanel : public QObject {
  Q_OBJECT

 public:
  // Builds the grid's widgets on client, at the screen's logical dpi.
  ChannelGridPanel(QWidget* client, RecordView& view, double dpi, char decimalSeparator);

  // Writes every channel's name and unit (and the name's tooltip) into its labels.
  void ApplyChannelCaptions();
  // The value box's text of a channel, as the report writes it.
  QString ValueText(int channel) const;

  // The grid's height on a large screen; compactBy pixels less on a small one, where the grid
  // scrolls (with a vertical scroll bar of the returned width) inside the client's width.
  int DesignedHeight() const;
  int Fit(int compactBy, int clientWidth);

  // What the window places and the tests read.
  QScrollArea* ScrollArea() const { return scroll_; }
  QWidget* Panel() const { return panel_; }
  QRadioButton* OptionButton(int channel) const { return options_.at(Index(channel)); }
  QLabel* NameLabel(int channel) const { return names_.at(Index(channel)); }
  QLineEdit* ValueBox(int channel) const { return values_.at(Index(channel)); }
  QLabel* UnitLabel(int channel) const { return units_.at(Index(channel)); }
  QLabel* TimeLabel() const { return timeLabel_; }

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }
  void Build(double dpi);
  void ShowRecord(int n);
  void ShowSelection();
  void ClearValues();
  void SetValueBoxColour(int channel, const QColor& colour);

  QWidget* client_;
  RecordView& view_;
  char decimalSeparator_;
  QScrollArea* scroll_ = nullptr;
  QWidget* panel_ = nullptr;
  std::array<QRadioButton*, ChannelCount> options_{};
  std::array<QLabel*, ChannelCount> names_{};
  std::array<QLineEdit*, ChannelCount> values_{};
  std::array<QLabel*, ChannelCount> units_{};
  QLabel* timeLabel_ = nullptr;
  std::array<QRgb, ChannelCount> valueBoxColours_{};
};

}  // namespace kelvaron
