/*
 * Places every channel in the four-column grid and derives the twips rectangles of its row's
 * controls, converted to pixels at the screen's dpi. Each column's channels come from runs in
 * display order; each run fills the column's next rows. Small helpers also make chart row labels,
 * measure the open dialog's answer and reduce the decimal separator to one character.
 */
#include "viewer/channel_grid.h"

#include <cmath>

#include <QFileInfo>

namespace kelvaron {
namespace {

struct Run {
  int First;
  int Last;
};

// Channels of each column from the top row down; runs are inclusive and ascending.
constexpr Run Column1[] = {{0, 18}, {52, 54}, {62, 64}, {103, 117}};
constexpr Run Column2[] = {{19, 33}, {96, 96}, {98, 98}, {95, 95}, {97, 97},
                           {99, 99}, {94, 94}, {61, 61}, {65, 67}, {118, 132}};
constexpr Run Column3[] = {{34, 51}, {55, 60}, {68, 70}, {133, 145}};
constexpr Run Column4[] = {{71, 93}, {100, 102}, {148, 158}, {146, 147}};

// x of option button, name label, value box and unit label per column.
constexpr int ColumnX[GridColumnCount][4] = {
    {120, 480, 2040, 2880},
    {3480, 3840, 5400, 6240},
    {6840, 7200, 8760, 9600},
    {10200, 10560, 12120, 12960},
};

// Rows are 240 twips apart below a 120-twip top margin, so row 3 sits at y 840.
constexpr int RowY(int row) {
  return 120 + 240 * row;
}

// row counts on across every run of the column. Column1's runs hold 19 + 3 + 3 + 15 channels, so
// they fill rows 0 to 39.
template <std::size_t N>
void PlaceColumn(std::array<GridPlace, ChannelCount>& places, int column, const Run (&runs)[N]) {
  int row = 0;
  for (const Run& run : runs) {
    for (int channel = run.First; channel <= run.Last; ++channel) {
      places[static_cast<std::size_t>(channel)] = {column, row++};
    }
  }
}

std::array<GridPlace, ChannelCount> BuildPlaces() {
  std::array<GridPlace, ChannelCount> places{};
  PlaceColumn(places, 1, Column1);
  PlaceColumn(places, 2, Column2);
  PlaceColumn(places, 3, Column3);
  PlaceColumn(places, 4, Column4);
  return places;
}

}  // namespace

// Uses 15 twips per pixel at 96 dpi, scaled by dpi / 96. For example, 240 twips at 144 dpi gives
// 16 × 1.5 = 24 pixels.
int TwipsToPixels(int twips, double logicalDpi) {
  return static_cast<int>(std::lround(twips / 15.0 * (logicalDpi / 96.0)));
}

QRect ToPixels(const TwipsRect& rect, double logicalDpi) {
  // Edges are scaled rather than sizes, so neighbouring controls keep their spacing.
  const int left = TwipsToPixels(rect.X, logicalDpi);
  const int top = TwipsToPixels(rect.Y, logicalDpi);
  const int right = TwipsToPixels(rect.X + rect.Width, logicalDpi);
  const int bottom = TwipsToPixels(rect.Y + rect.Height, logicalDpi);
  return {left, top, right - left, bottom - top};
}

// The table is built once, on the first call, and shared afterwards.
const std::array<GridPlace, ChannelCount>& ChannelGridPlaces() {
  static const std::array<GridPlace, ChannelCount> places = BuildPlaces();
  return places;
}

// Scans every channel and returns the first placed in the cell. Columns are 1 to 4, so column 0
// matches none.
std::optional<int> ChannelAt(int column, int row) {
  const auto& places = ChannelGridPlaces();
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const GridPlace& place = places[static_cast<std::size_t>(channel)];
    if (place.Column == column && place.Row == row) return channel;
  }
  return std::nullopt;
}

ChannelRowRects ChannelRowRectsOf(int channel) {
  const GridPlace place = ChannelGridPlaces().at(static_cast<std::size_t>(channel));
  // place.Column counts from 1, while ColumnX counts from 0.
  const int* x = ColumnX[place.Column - 1];
  const int y = RowY(place.Row);
  // Two channels have a narrower name label than the rest.
  const bool narrow = channel == ChannelIndex(Channel::TIGER_EnableControl_VCCSYS) ||
                      channel == ChannelIndex(Channel::TIGER_EnableControl_WDT1);
  const int nameWidth = narrow ? 1335 : 1455;
  // Sizes are in twips. The value box is 285 twips tall, 30 more than the other controls.
  return {{x[0], y, 255, 255}, {x[1], y, nameWidth, 255}, {x[2], y, 735, 285}, {x[3], y, 375, 255}};
}

// For "2014-05-10 12:34:56.789 UTC" the label is "12:34", the five characters starting 13 before
// "UTC". The utc < 13 test keeps that start from running below zero.
std::string ChartRowLabel(std::string_view utcText, int recordNumber) {
  const std::size_t utc = utcText.find("UTC");
  if (utcText.empty() || utc == std::string_view::npos || utc < 13) {
    return std::to_string(recordNumber);
  }
  return std::string(utcText.substr(utc - 13, 5));
}

// For "C:/d/a.txt" and "C:/d/bb.txt" the length is 4 for "C:/d", plus 1 + 5, plus 1 + 6, which is
// 17.
qsizetype OpenAnswerLength(const QStringList& paths) {
  if (paths.isEmpty()) return 0;
  if (paths.size() == 1) return paths.front().size();
  qsizetype length = QFileInfo(paths.front()).path().size();
  for (const QString& path : paths) length += 1 + QFileInfo(path).fileName().size();
  return length;
}

// Keeps the first UTF-16 unit when it lies between 1 and 255; an empty or wider separator becomes
// '.'.
char DecimalSeparatorOf(const QString& decimalPoint) {
  if (decimalPoint.isEmpty()) return '.';
  const char16_t c = decimalPoint.front().unicode();
  return c > 0 && c < 256 ? static_cast<char>(static_cast<unsigned char>(c)) : '.';
}

}  // namespace kelvaron
