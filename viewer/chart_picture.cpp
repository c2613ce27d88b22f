#include "viewer/chart_picture.h"

#include <qcustomplot.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "viewer/channel_chart.h"
#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("ChartPicture", text);
}

// The title broken into lines that fit the width: after a ", " where it can, else between
// words.
QString WrapTitle(const QString& title, const QFontMetrics& metrics, int width) {
  QStringList pieces;
  for (const QString& part : title.split(QStringLiteral(", "))) {
    if (!pieces.isEmpty()) pieces.back() += QStringLiteral(", ");
    if (metrics.horizontalAdvance(part) <= width) {
      pieces.append(part);
      continue;
    }
    const QStringList words = part.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i)
      pieces.append(i + 1 < words.size() ? words[i] + QLatin1Char(' ') : words[i]);
  }
  QStringList lines;
  for (const QString& piece : pieces) {
    if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + piece) <= width) {
      lines.back() += piece;
    } else {
      lines.append(piece);
    }
  }
  for (QString& line : lines) line = line.trimmed();
  return lines.join(QLatin1Char('\n'));
}

// The title as a row of its own at the top of the chart's layout while a picture is drawn;
// taken out again afterwards, leaving the chart as it was.
class TitleRow {
 public:
  TitleRow(QCustomPlot& chart, const QString& title) : chart_(chart) {
    if (title.isEmpty()) return;
    QFont font = chart.xAxis->tickLabelFont();
    font.setBold(true);
    constexpr QMargins Room(6, 4, 6, 0);
    const int width = std::max(1, chart.width() - Room.left() - Room.right());
    text_ = new QCPTextElement(&chart, WrapTitle(title, QFontMetrics(font), width), font);
    text_->setMargins(Room);
    text_->setTextColor(Qt::black);
    chart.plotLayout()->insertRow(0);
    chart.plotLayout()->setRowStretchFactor(0, 0.001);
    chart.plotLayout()->addElement(0, 0, text_);
    const QCPLayoutElement& element = *text_;  // the size hint is public there
    height_ = element.minimumOuterSizeHint().height() + chart.plotLayout()->rowSpacing();
  }
  ~TitleRow() {
    if (text_ == nullptr) return;
    chart_.plotLayout()->remove(text_);
    chart_.plotLayout()->simplify();
    chart_.replot(QCustomPlot::rpQueuedReplot);  // the layout of the chart on screen again
  }
  TitleRow(const TitleRow&) = delete;
  TitleRow& operator=(const TitleRow&) = delete;
  TitleRow(TitleRow&&) = delete;
  TitleRow& operator=(TitleRow&&) = delete;

  int Height() const { return height_; }

 private:
  QCustomPlot& chart_;
  QCPTextElement* text_ = nullptr;
  int height_ = 0;
};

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

int ChartTitleHeight(QCustomPlot& chart, const QString& title) {
  const TitleRow row(chart, title);
  return row.Height();
}

QByteArray RenderChart(QCustomPlot& chart, ChartPictureFormat format, const QString& title) {
  const TitleRow titleRow(chart, title);
  const int width = chart.width();
  const int height = chart.height() + titleRow.Height();
  // The resolution at which the screen turns the fonts' point sizes into pixels.
  const int dpi = chart.logicalDpiY();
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
      svg.setResolution(dpi);
      svg.setSize(QSize(width, height));
      svg.setViewBox(QRect(0, 0, width, height));
      svg.setTitle(title.isEmpty() ? QStringLiteral("KELVARON telemetry chart") : title);
      made = PaintVector(chart, svg, width, height);
      break;
    }
    case ChartPictureFormat::Pdf: {
      // One page of the chart's size, a point per pixel; the writer at the screen's resolution,
      // not its own 1200 dpi, under which every font would come out 1200 / dpi times too large.
      QPdfWriter pdf(&buffer);
      pdf.setCreator(QStringLiteral("kelvaron"));
      pdf.setTitle(title.isEmpty() ? QStringLiteral("KELVARON telemetry chart") : title);
      pdf.setResolution(dpi);
      pdf.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      made = PaintVector(chart, pdf, width, height);
      break;
    }
  }
  buffer.close();
  return made ? bytes : QByteArray();
}

ExportResult SaveChartPicture(ChannelChart& chart, const QString& path,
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
  const QByteArray picture = RenderChart(chart, *format, chart.PictureTitle());
  if (picture.isEmpty()) {
    result.Error = ToPath(Tr("the picture could not be made"));
    return result;
  }
  return WriteExport(result.Path, std::string_view(picture.constData(), picture.size()));
}

}  // namespace kelvaron
