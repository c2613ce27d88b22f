#pragma once

// Where every control of the main window sits, in twips from the top left corner of the
// client area (15 twips are one pixel at 96 dpi). The channel grid is one table: each
// channel's column and row; the four controls of a row follow from the column's x
// positions and the row's y. The window is built from these tables in code.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QRect>
#include <QString>
#include <QStringList>

#include "telemetry/channel_table.h"

namespace kelvaron {

inline constexpr int GridColumnCount = 4;
inline constexpr int GridRowCount = 40;

struct TwipsRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// Twips to pixels at the screen's logical dpi, rounded to whole pixels.
int TwipsToPixels(int twips, double logicalDpi);
QRect ToPixels(const TwipsRect& rect, double logicalDpi);

struct GridPlace {
  int Column = 0;  // 1 to 4
  int Row = 0;     // 0 to 39, top to bottom
};

// Column and row of every channel, indexed by channel number.
const std::array<GridPlace, ChannelCount>& ChannelGridPlaces();

// The channel in a grid cell; empty for the one free cell (column 4, last row).
std::optional<int> ChannelAt(int column, int row);

// The four controls of a channel's row.
struct ChannelRowRects {
  TwipsRect Option;  // option button
  TwipsRect Name;    // name label
  TwipsRect Value;   // value box
  TwipsRect Unit;    // unit label
};
ChannelRowRects ChannelRowRectsOf(int channel);

// The other controls of the main window.
inline constexpr int ClientWidthTwips = 13575;
inline constexpr int ClientHeightTwips = 14340;
inline constexpr TwipsRect TimeLabelRect{10200, 9600, 3135, 255};
inline constexpr TwipsRect ChartFrameRect{120, 9960, 13335, 3855};
inline constexpr TwipsRect ChartRect{120, 240, 13095, 3495};        // within chartFrame
inline constexpr TwipsRect BarsBoxRect{12840, 3480, 375, 255};      // within chartFrame
inline constexpr TwipsRect TimeAxisBoxRect{12240, 3480, 600, 255};  // within chartFrame
inline constexpr TwipsRect SnapshotButtonRect{120, 13920, 495, 315};
inline constexpr TwipsRect StatusLineRect{720, 13920, 9135, 285};
inline constexpr TwipsRect UnitLabelRect{9960, 13920, 975, 255};
inline constexpr TwipsRect RecordCounterRect{11040, 13920, 975, 285};
inline constexpr TwipsRect RecordScrollRect{12120, 13920, 1335, 375};
// A load's progress and its cancel button, over the right end of the status line while a load
// takes long; the status line gives them room meanwhile.
inline constexpr TwipsRect ProgressBarRect{6480, 13935, 2400, 255};
inline constexpr TwipsRect CancelButtonRect{8940, 13920, 915, 315};

// The about box.
inline constexpr int AboutWidthTwips = 7200;
inline constexpr int AboutHeightTwips = 2760;

// Label of chart row n: the five characters 13 before the first "UTC" of the time text
// (hh:mm for "... hh:mm:ss.fff UTC"), or the record number when the text is empty or has
// no "UTC" far enough in for that.
std::string ChartRowLabel(std::string_view utcText, int recordNumber);

// The open dialog's answer counted as the classic multi-select answer: one path alone, or
// the folder followed by one separator and the name for each file.
inline constexpr int OpenAnswerLimit = 2048;
qsizetype OpenAnswerLength(const QStringList& paths);

// The decimal separator of the user's number settings as one 8-bit character.
char DecimalSeparatorOf(const QString& decimalPoint);

}  // namespace kelvaron
