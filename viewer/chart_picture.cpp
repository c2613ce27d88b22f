#include "viewer/chart_picture.h"

#include <qcustomplot.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("ChartPicture", text);
}

// Vector output: cosmetic (one-pixel) pens become one unit wide, since a cosmetic pen would be
// a hairline of one device dot in a PDF.
bool PaintVector(QCustomPlot& chart, QPaintDevice& device, int width, int height) {
  QCPPainter painter;
  if (!painter.begin(&device)) return false;
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.setMode(QCPPainter::pmNonCosmetic);
  painter.setWindow(0, 0, width, height);
  chart.toPainter(&painter, width, height);
  return painter.end();
}

}  // namespace

std::optional<ChartPictureFormat> ChartPictureFormatOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QStringLiteral("png")) return ChartPictureFormat::Png;
  if (suffix == QStringLiteral("svg")) return ChartPictureFormat::Svg;
  if (suffix == QStringLiteral("pdf")) return ChartPictureFormat::Pdf;
  return std::nullopt;
}

QString ChartPictureSuggestion(const QString& logPath, const QString& channelNames) {
  if (logPath.isEmpty()) return channelNames + QStringLiteral(".png");
  return FromPath(ExportStemFor(ToPath(logPath))) + QLatin1Char('_') + channelNames +
         QStringLiteral(".png");
}

QByteArray RenderChart(QCustomPlot& chart, ChartPictureFormat format) {
  const int width = chart.width();
  const int height = chart.height();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bool made = false;
  switch (format) {
    case ChartPictureFormat::Png: {
      const QImage image = chart.toPixmap(width, height, chart.devicePixelRatioF()).toImage();
      made = !image.isNull() && image.save(&buffer, "PNG");
      break;
    }
    case ChartPictureFormat::Svg: {
      QSvgGenerator svg;
      svg.setOutputDevice(&buffer);
      svg.setSize(QSize(width, height));
      svg.setViewBox(QRect(0, 0, width, height));
      svg.setTitle(QStringLiteral("KELVARON telemetry chart"));
      made = PaintVector(chart, svg, width, height);
      break;
    }
    case ChartPictureFormat::Pdf: {
      // One page of the chart's size, a point per pixel.
      QPdfWriter pdf(&buffer);
      pdf.setCreator(QStringLiteral("kelvaron"));
      pdf.setTitle(QStringLiteral("KELVARON telemetry chart"));
      pdf.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      made = PaintVector(chart, pdf, width, height);
      break;
    }
  }
  buffer.close();
  return made ? bytes : QByteArray();
}

ExportResult SaveChartPicture(QCustomPlot& chart, const QString& path,
                              const QStringList& loadedLogs) {
  ExportResult result;
  result.Path = ToPath(path);
  result.Outcome = ExportOutcome::WriteFailed;
  const std::optional<ChartPictureFormat> format = ChartPictureFormatOf(path);
  if (!format) {
    result.Error = ToPath(Tr("the name must end in .png, .svg or .pdf"));
    return result;
  }
  const QFileInfo target(path);
  for (const QString& log : loadedLogs) {
    if (target.exists() && QFileInfo(log) == target) {
      result.Error = ToPath(Tr("it is one of the loaded logs"));
      return result;
    }
  }
  const QByteArray picture = RenderChart(chart, *format);
  if (picture.isEmpty()) {
    result.Error = ToPath(Tr("the picture could not be made"));
    return result;
  }
  return WriteExport(result.Path, std::string_view(picture.constData(), picture.size()));
}

}  // namespace kelvaron
