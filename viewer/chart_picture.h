#pragma once

// The chart as a picture: PNG, SVG or PDF of the chart as it is shown (series, overlay,
// axis, zoom and mark) under a title that says what it shows, written whole or not at all
// through the core's file replacement, so a failed save leaves an existing file as it was.
//
// Vector pictures are drawn at the screen's logical resolution, one point per pixel, so that
// text keeps the size it has beside the plot on screen (at a printer's resolution its point
// sizes would be scaled twice).

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "export/output_file.h"

class QCustomPlot;

namespace kelvaron {

class ChannelChart;

enum class ChartPictureFormat { Png, Svg, Pdf };

// The save dialog's filters, PNG first.
inline const char* const ChartPictureFilters =
    "PNG Image (*.png);;SVG Image (*.svg);;PDF Document (*.pdf)";

// The format a file name asks for by its extension, in any case; nothing for another one.
std::optional<ChartPictureFormat> ChartPictureFormatOf(const QString& path);

// The name offered in the save dialog: beside the log, "<log name>_<channels>.png" (the
// channel's name, or both names joined by "_" with an overlay); in the current folder when no
// log has been opened.
QString ChartPictureSuggestion(const QString& logPath, const QString& channelNames);

// The chart drawn at its on-screen size (PNG at the screen's pixel ratio) with, when title is
// not empty, the title in a band of its own above it: the picture grows by the band's height
// and the chart below is drawn as on screen. Empty when the picture could not be made.
QByteArray RenderChart(QCustomPlot& chart, ChartPictureFormat format, const QString& title = {});

// The height the title adds to a picture of the chart; 0 for an empty title.
int ChartTitleHeight(QCustomPlot& chart, const QString& title);

// Renders the chart with its picture title in the format of path's extension and writes it
// there. A loaded log is never overwritten.
ExportResult SaveChartPicture(ChannelChart& chart, const QString& path,
                              const QStringList& loadedLogs);

}  // namespace kelvaron
