#pragma once

// The chart as a picture: PNG, SVG or PDF of the chart as it is shown (series, overlay,
// axis, zoom and mark), written whole or not at all through the core's file replacement, so
// a failed save leaves an existing file as it was.

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "export/output_file.h"

class QCustomPlot;

namespace kelvaron {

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

// The chart drawn at its on-screen size (PNG at the screen's pixel ratio); empty when the
// picture could not be made.
QByteArray RenderChart(QCustomPlot& chart, ChartPictureFormat format);

// Renders the chart in the format of path's extension and writes it there. A loaded log is
// never overwritten.
ExportResult SaveChartPicture(QCustomPlot& chart, const QString& path,
                              const QStringList& loadedLogs);

}  // namespace kelvaron
