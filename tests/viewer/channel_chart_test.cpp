// What the chart says, built on its own (no window): tick labels with seconds while the
// records in view span less than ten minutes and with the date where the day changes, the
// tooltip's values as the value boxes show them, and the chart as a picture under a title
// that names its channels, records and times, the PDF drawn as the PNG is.

#include <chrono>
#include <cmath>

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include "telemetry/channel_table.h"
#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/chart_picture.h"
#include "viewer/qt_text.h"

using namespace kelvaron;

namespace {

const QColor LightGrey(240, 240, 240);
constexpr double Start = 1399723200.626;  // 2014/05/10 12:00:00.626 UTC
constexpr double Day = 86400.0;

// The rows the window would give the chart: `count` records `step` seconds apart from `start`
// (labelled hh:mm from their time text, as the window does), or none with a time when step is
// negative. Values are k * scale for record k.
struct Rows {
  std::vector<double> Values;
  QStringList Labels;
  QStringList TimeTexts;
  std::vector<double> Times;
};
Rows MakeRows(int count, double step, double start = Start, double scale = 1.0) {
  Rows rows;
  for (int n = 1; n <= count; ++n) {
    std::string text;
    if (step >= 0) {
      const auto ms = static_cast<std::int64_t>(std::llround((start + (n - 1) * step) * 1000));
      text = FormatReceptionTime(ReceptionTime(std::chrono::milliseconds(ms)));
    }
    rows.Values.push_back(n * scale);
    rows.Labels.append(QString::fromStdString(ChartRowLabel(text, n)));
    rows.TimeTexts.append(QString::fromStdString(text));
    rows.Times.push_back(ChartTimeOf(text));
  }
  return rows;
}
// Several passes: `perPass` records `step` seconds apart, passes `gap` seconds apart.
Rows MakePasses(int passes, int perPass, double step, double gap) {
  Rows all;
  for (int pass = 0; pass < passes; ++pass) {
    const Rows one = MakeRows(perPass, step, Start + pass * gap);
    all.Labels.append(one.Labels);
    all.TimeTexts.append(one.TimeTexts);
    all.Times.insert(all.Times.end(), one.Times.begin(), one.Times.end());
  }
  for (std::size_t i = 0; i < all.Times.size(); ++i)
    all.Values.push_back(5.0 + 2.0 * std::sin(static_cast<double>(i) / 9.0));
  return all;
}

// A chart of the window's size, font and background.
void Prepare(ChannelChart& chart) {
  QFont font;
  font.setFamilies({QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSizeF(8.25);
  chart.setFont(font);
  chart.setBackground(LightGrey);
  chart.resize(ToPixels(ChartRect, chart.logicalDpiX()).size());
}

void SetRows(ChannelChart& chart, const Rows& rows, ChannelChart::Form form) {
  chart.SetRows(form, form == ChannelChart::Form::Bars ? 1.0F : 100.0F, rows.Values, rows.Labels,
                rows.TimeTexts, rows.Times);
}

// "NAME (unit)", as the window names a channel.
QString Caption(Channel channel) {
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ChannelIndex(channel))];
  if (info.Unit.empty()) return FromText(info.Name);
  return FromText(info.Name) + " (" + FromText(info.Unit) + ")";
}

QString Utc(double seconds, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000)), Qt::UTC)
      .toString(format);
}

QPoint PointOfKey(const ChannelChart& chart, double key) {
  return {qRound(chart.xAxis->coordToPixel(key)), chart.axisRect()->center().y()};
}

// A program's standard output, run with an argument list; nothing when it fails.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return std::nullopt;
  }
  return process.readAllStandardOutput();
}

bool Dark(QRgb pixel) {
  return qRed(pixel) < 128 && qGreen(pixel) < 128 && qBlue(pixel) < 128;
}

// The share of the dark pixels of `a` (text, axes, the dark blue series) that have no dark
// pixel of `b` within `reach` pixels; pictures of different sizes share nothing.
double UnmatchedDarkShare(const QImage& a, const QImage& b, int reach) {
  if (a.size() != b.size()) return 1.0;
  int dark = 0;
  int unmatched = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!Dark(a.pixel(x, y))) continue;
      ++dark;
      bool found = false;
      for (int dy = -reach; dy <= reach && !found; ++dy) {
        for (int dx = -reach; dx <= reach && !found; ++dx) {
          const QPoint near(x + dx, y + dy);
          found = b.rect().contains(near) && Dark(b.pixel(near));
        }
      }
      unmatched += found ? 0 : 1;
    }
  }
  return dark == 0 ? 1.0 : static_cast<double>(unmatched) / dark;
}

// Every piece of text the chart draws: tick labels (each line), legend entries and the title.
QStringList DrawnTexts(const ChannelChart& chart, const QString& title) {
  QStringList texts = title.split(QStringLiteral(", "));  // wrapped, if at all, there
  for (const QCPAxis* axis : {chart.xAxis, chart.yAxis, chart.yAxis2}) {
    if (!axis->visible()) continue;
    for (const QString& label : axis->tickVectorLabels()) texts.append(label.split('\n'));
  }
  if (chart.HasOverlay()) texts << chart.Series()->name() << chart.OverlaySeries()->name();
  texts.removeAll(QString());
  return texts;
}

}  // namespace

class ChannelChartTest : public QObject {
  Q_OBJECT

 private slots:
  // The record axis: the first label and each label whose day differs from the label before
  // carry the date, once the records fall on more than one day; seconds while the rows at the
  // ticks span less than ten minutes.
  void recordAxisLabels_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("zoomLower");  // 0: all rows
    QTest::addColumn<double>("zoomUpper");
    QTest::addColumn<bool>("seconds");
    QTest::newRow("one pass of 20 minutes") << 1 << 20.0 << 0.0 << 0.0 << false;
    QTest::newRow("passes over three days") << 3 << 20.0 << 0.0 << 0.0 << false;
    QTest::newRow("zoomed into the second day") << 3 << 20.0 << 70.5 << 110.5 << false;
    QTest::newRow("the day changes in a zoom") << 3 << 20.0 << 50.5 << 70.5 << false;
    QTest::newRow("20 records a second") << 1 << 0.05 << 0.0 << 0.0 << true;
    QTest::newRow("nine minutes") << 1 << 9.0 << 0.0 << 0.0 << true;
  }
  void recordAxisLabels() {
    QFETCH(int, days);
    QFETCH(double, step);
    QFETCH(double, zoomLower);
    QFETCH(double, zoomUpper);
    QFETCH(bool, seconds);
    constexpr int PerDay = 60;
    ChannelChart chart;
    Prepare(chart);
    const Rows rows = MakePasses(days, PerDay, step, Day - 300);  // 23:55 apart
    SetRows(chart, rows, ChannelChart::Form::Bars);
    if (zoomUpper > 0) chart.xAxis->setRange(zoomLower, zoomUpper);
    chart.replot();

    const QVector<double> ticks = chart.xAxis->tickVector();
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    QVERIFY(ticks.size() >= 3);
    std::optional<std::int64_t> previousDay;
    int dated = 0;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
      const auto row = static_cast<std::size_t>(std::lround(ticks[i]));
      const double time = rows.Times[row - 1];
      const auto day = static_cast<std::int64_t>(std::floor(time / Day));
      const QStringList lines = labels[i].split('\n');
      // hh:mm as the window labels the row, or hh:mm:ss of its time.
      QCOMPARE(lines[0], seconds ? Utc(time, "hh:mm:ss") : rows.Labels[static_cast<int>(row) - 1]);
      const bool wantsDate = days > 1 && previousDay != day;
      QCOMPARE(lines.size(), wantsDate ? 2 : 1);
      if (wantsDate) {
        QCOMPARE(lines[1], Utc(time, "yyyy-MM-dd"));
        ++dated;
      }
      previousDay = day;
    }
    if (days > 1) QVERIFY(dated >= 1);
  }

  // Rows numbered from a record after the first (a store that keeps the newest), and rows
  // that leave at the front as new ones come: keys, values, labels, clicks, tooltips and the
  // title all speak of record numbers, on both axes.
  void rowsNumberedAsTheirRecords() {
    ChannelChart chart;
    Prepare(chart);
    const Rows rows = MakeRows(9, 20.0);
    Rows first = rows;  // records 5 to 10: the first six rows
    first.Values.resize(6);
    first.Labels = rows.Labels.mid(0, 6);
    first.TimeTexts = rows.TimeTexts.mid(0, 6);
    first.Times.resize(6);
    chart.SetRows(ChannelChart::Form::Bars, 1.0F, first.Values, first.Labels, first.TimeTexts,
                  first.Times, 5);
    chart.SetChannels(ChannelIndex(Channel::SYSTEM_OS_PRCT));
    QCOMPARE(chart.FirstRow(), 5);
    QCOMPARE(chart.LastRow(), 10);
    QCOMPARE(chart.RowValue(5), 1.0);
    QCOMPARE(chart.RowKey(7), 7.0);
    QVERIFY(std::isnan(chart.RowKey(4)));
    QCOMPARE(chart.xAxis->range().lower, 4.5);
    QCOMPARE(chart.xAxis->range().upper, 10.5);
    chart.replot();
    QCOMPARE(chart.RowAt(PointOfKey(chart, 7.2)), 7);
    QVERIFY(chart.RowToolTipAt(PointOfKey(chart, 7)).startsWith(QStringLiteral("Record 7\n")));
    QVERIFY2(chart.PictureTitle().contains(QStringLiteral("records 5\u201310")),
             qPrintable(chart.PictureTitle()));
    // The ticks stand on record numbers and carry their rows' times.
    const QVector<double> ticks = chart.xAxis->tickVector();
    QVERIFY(!ticks.isEmpty());
    for (qsizetype i = 0; i < ticks.size(); ++i) {
      const auto index = static_cast<std::size_t>(std::lround(ticks[i])) - 5;
      QCOMPARE(chart.xAxis->tickVectorLabels()[i], Utc(rows.Times[index], "hh:mm:ss"));
    }
    chart.SetMarkedRow(6);
    QVERIFY(chart.MarkShown());
    QCOMPARE(chart.MarkKey(), 6.0);

    // Three records come and the two oldest leave: records 7 to 13.
    chart.AppendRows({7.0, 8.0, 9.0}, rows.Labels.mid(6), rows.TimeTexts.mid(6),
                     {rows.Times.begin() + 6, rows.Times.end()}, {}, 2);
    QCOMPARE(chart.RowCount(), 7);
    QCOMPARE(chart.FirstRow(), 7);
    QCOMPARE(chart.LastRow(), 13);
    QCOMPARE(chart.RowValue(7), 3.0);
    QCOMPARE(chart.RowValue(13), 9.0);
    QCOMPARE(chart.RowLabel(7), rows.Labels[2]);
    QCOMPARE(chart.xAxis->range().upper, 13.5);  // every row was in view, and still is
    QVERIFY(!chart.MarkShown());                 // record 6 has left
    chart.SetAxis(ChannelChart::Axis::Time);
    QCOMPARE(chart.RowKey(7), rows.Times[2]);
    QCOMPARE(chart.RowKey(13), rows.Times[8]);
    chart.replot();
    QCOMPARE(chart.RowAt(PointOfKey(chart, rows.Times[4])), 9);
  }

  // The time axis: seconds while it spans less than ten minutes, and every label the whole
  // time of its tick (no 2.5-minute steps labelled without their seconds).
  void timeAxisLabels_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("seconds");
    QTest::newRow("20 records a second for 100 s") << 2000 << 0.05 << true;
    QTest::newRow("nine minutes") << 540 << 1.0 << true;
    QTest::newRow("seventeen minutes") << 2000 << 0.5 << false;
    QTest::newRow("an hour") << 200 << 20.0 << false;
  }
  void timeAxisLabels() {
    QFETCH(int, count);
    QFETCH(double, step);
    QFETCH(bool, seconds);
    ChannelChart chart;
    Prepare(chart);
    SetRows(chart, MakeRows(count, step), ChannelChart::Form::Line);
    chart.SetAxis(ChannelChart::Axis::Time);
    QVERIFY(chart.ShowsTime());
    chart.replot();
    QCOMPARE(chart.xAxis->range().size() < 600, seconds);

    const QVector<double> ticks = chart.xAxis->tickVector();
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    QVERIFY(ticks.size() >= 3);
    for (qsizetype i = 0; i < ticks.size(); ++i) {
      QCOMPARE(labels[i], Utc(ticks[i], seconds ? "hh:mm:ss" : "hh:mm"));
      QCOMPARE(std::fmod(ticks[i], seconds ? 1.0 : 60.0), 0.0);
      if (i > 0) QVERIFY(labels[i] != labels[i - 1]);
    }
  }

  // The tooltip gives both values as the value boxes do: two decimals for a scaled channel,
  // a whole number otherwise; without channels, up to ten significant digits.
  void tooltipValues_data() {
    QTest::addColumn<bool>("channels");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("overlayValue");
    const double overlay = 3 * 0.161132813;
    const char separator = DecimalSeparatorOf(QLocale::system().decimalPoint());
    QTest::newRow("as the value boxes")
        << true
        << QString::fromStdString(
               FormatChannelValue(ChannelIndex(Channel::SYSTEM_OS_PRCT), 93.0, separator))
        << QString::fromStdString(
               FormatChannelValue(ChannelIndex(Channel::SYSTEM_PL_I), overlay, separator));
    QTest::newRow("no channels given") << false << "93" << QString::number(overlay, 'g', 10);
  }
  void tooltipValues() {
    QFETCH(bool, channels);
    QFETCH(QString, value);
    QFETCH(QString, overlayValue);
    ChannelChart chart;
    Prepare(chart);
    Rows rows = MakeRows(5, 20.0, Start, 31.0);
    SetRows(chart, rows, ChannelChart::Form::Bars);
    chart.SetOverlay(Caption(Channel::SYSTEM_OS_PRCT), Caption(Channel::SYSTEM_PL_I),
                     MakeRows(5, 20.0, Start, 0.161132813).Values);
    if (channels) {
      chart.SetChannels(ChannelIndex(Channel::SYSTEM_OS_PRCT), ChannelIndex(Channel::SYSTEM_PL_I));
    }
    chart.replot();
    QCOMPARE(chart.RowToolTipAt(PointOfKey(chart, 3)), "Record 3\n" + rows.TimeTexts[2] +
                                                           "\nValue " + value +
                                                           "\nSYSTEM_PL_I (mA): " + overlayValue);
  }

  // The picture's title: the channels with their units, the records in view and their times.
  void pictureTitle_data() {
    QTest::addColumn<int>("channel");  // -1: none given
    QTest::addColumn<int>("overlay");  // -1: none; -2: an overlay named "first" and "second"
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");  // negative: no times
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<double>("zoomLower");  // 0: all rows
    QTest::addColumn<double>("zoomUpper");
    QTest::addColumn<QString>("title");
    const int picV = ChannelIndex(Channel::SYSTEM_PIC_V);
    const int plI = ChannelIndex(Channel::SYSTEM_PL_I);
    const int prct = ChannelIndex(Channel::SYSTEM_OS_PRCT);
    // 310 records over two days: the last at 2014/05/12 11:45:14.626.
    const double twoDays = (2 * Day - 15 * 60 + 14) / 309;
    QTest::newRow("two channels over two days")
        << picV << plI << 310 << twoDays << false << 0.0 << 0.0
        << QStringLiteral(
               "SYSTEM_PIC_V (V) and SYSTEM_PL_I (mA), records 1\u2013310, 2014-05-10 12:00 "
               "\u2013 2014-05-12 11:45 UTC");
    QTest::newRow("one channel") << picV << -1 << 310 << twoDays << false << 0.0 << 0.0
                                 << QStringLiteral(
                                        "SYSTEM_PIC_V (V), records 1\u2013310, 2014-05-10 12:00 "
                                        "\u2013 2014-05-12 11:45 UTC");
    QTest::newRow("zoomed, one day")
        << prct << -1 << 60 << 60.0 << false << 30.5 << 50.5
        << QStringLiteral(
               "SYSTEM_OS_PRCT (%), records 31\u201350, 2014-05-10 12:30 \u2013 12:49 UTC");
    QTest::newRow("under ten minutes")
        << prct << -1 << 60 << 5.0 << false << 0.0 << 0.0
        << QStringLiteral(
               "SYSTEM_OS_PRCT (%), records 1\u201360, 2014-05-10 12:00:00 \u2013 12:04:55 UTC");
    QTest::newRow("time axis zoomed")
        << prct << -1 << 60 << 60.0 << true << Start + 599.0 << Start + 1201.0
        << QStringLiteral(
               "SYSTEM_OS_PRCT (%), records 11\u201321, 2014-05-10 12:10 \u2013 12:20 UTC");
    QTest::newRow("one record") << prct << -1 << 1 << 60.0 << false << 0.0 << 0.0
                                << QStringLiteral(
                                       "SYSTEM_OS_PRCT (%), record 1, 2014-05-10 "
                                       "12:00:00 UTC");
    QTest::newRow("no times") << prct << -1 << 5 << -1.0 << false << 0.0 << 0.0
                              << QStringLiteral("SYSTEM_OS_PRCT (%), records 1\u20135");
    QTest::newRow("the overlay's names") << -1 << -2 << 5 << -1.0 << false << 0.0 << 0.0
                                         << QStringLiteral("first and second, records 1\u20135");
    QTest::newRow("nothing named")
        << -1 << -1 << 5 << -1.0 << false << 0.0 << 0.0 << QStringLiteral("records 1\u20135");
  }
  void pictureTitle() {
    QFETCH(int, channel);
    QFETCH(int, overlay);
    QFETCH(int, count);
    QFETCH(double, step);
    QFETCH(bool, timeAxis);
    QFETCH(double, zoomLower);
    QFETCH(double, zoomUpper);
    QFETCH(QString, title);
    ChannelChart chart;
    Prepare(chart);
    const Rows rows = MakeRows(count, step);
    SetRows(chart, rows, ChannelChart::Form::Bars);
    if (overlay != -1) chart.SetOverlay("first", "second", rows.Values);
    chart.SetChannels(channel >= 0 ? std::optional<int>(channel) : std::nullopt,
                      overlay >= 0 ? std::optional<int>(overlay) : std::nullopt);
    chart.SetAxis(timeAxis ? ChannelChart::Axis::Time : ChannelChart::Axis::Records);
    if (zoomUpper > 0) chart.xAxis->setRange(zoomLower, zoomUpper);
    QCOMPARE(chart.PictureTitle(), title);
  }

  // Saved, the picture is the chart as on screen below a band with its title: the PNG's
  // lower part is the chart's own image, the SVG names the title.
  void pictureBelowItsTitle() {
    ChannelChart chart;
    Prepare(chart);
    SetRows(chart, MakePasses(2, 40, 20.0, Day), ChannelChart::Form::Bars);
    chart.SetOverlay(Caption(Channel::SYSTEM_OS_PRCT), Caption(Channel::SYSTEM_PL_I),
                     MakeRows(80, 20.0, Start, 0.161132813).Values);
    chart.SetChannels(ChannelIndex(Channel::SYSTEM_OS_PRCT), ChannelIndex(Channel::SYSTEM_PL_I));
    chart.xAxis->setRange(20.5, 60.5);
    chart.replot();
    const QString title = chart.PictureTitle();
    const int band = ChartTitleHeight(chart, title);
    QVERIFY(band > QFontMetrics(chart.font()).height());
    QCOMPARE(ChartTitleHeight(chart, QString()), 0);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QCOMPARE(SaveChartPicture(chart, png, {}).Outcome, ExportOutcome::Written);
    const QImage image(png);
    const double ratio = chart.devicePixelRatioF();
    QCOMPARE(image.size(), QSize(chart.width(), chart.height() + band) * ratio);
    const QImage onScreen = chart.toPixmap(0, 0, ratio).toImage().convertToFormat(image.format());
    QCOMPARE(image.copy(QRect(QPoint(0, qRound(band * ratio)), onScreen.size())), onScreen);
    // The title is drawn in the band.
    int dark = 0;
    for (int y = 0; y < qRound(band * ratio); ++y) {
      for (int x = 0; x < image.width(); ++x) dark += Dark(image.pixel(x, y)) ? 1 : 0;
    }
    QVERIFY(dark > 100);
    // Drawing the picture leaves the chart on screen as it was.
    QCOMPARE(chart.toPixmap(0, 0, ratio).toImage().convertToFormat(image.format()), onScreen);

    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    QCOMPARE(SaveChartPicture(chart, svg, {}).Outcome, ExportOutcome::Written);
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    const QString svgText = QString::fromUtf8(svgFile.readAll());
    QVERIFY(svgText.contains("<title>" + title + "</title>"));
    // Drawn, the SVG is the PNG (text at the same size, not 3/4 of it).
    QSvgRenderer renderer(svg);
    QCOMPARE(renderer.viewBox().size(), QSize(chart.width(), chart.height() + band));
    QImage drawn(image.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    const double svgMissing =
        UnmatchedDarkShare(image.convertToFormat(QImage::Format_RGB32), drawn, 2);
    const double svgExtra =
        UnmatchedDarkShare(drawn, image.convertToFormat(QImage::Format_RGB32), 2);
    QVERIFY2(svgMissing < 0.05 && svgExtra < 0.05,
             qPrintable(QStringLiteral("%1 %2").arg(svgMissing).arg(svgExtra)));
  }

  // The PDF drawn back (poppler) is the PNG: tick labels, legend and title where the PNG has
  // them and at their size, and they are text.
  void pdfDrawnAsPng_data() {
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<double>("zoomLower");  // 0: all rows
    QTest::addColumn<double>("zoomUpper");
    QTest::newRow("record axis, overlay, two days") << true << false << 0.0 << 0.0;
    QTest::newRow("time axis, overlay") << true << true << 0.0 << 0.0;
    QTest::newRow("zoomed bars") << false << false << 20.5 << 30.5;
  }
  void pdfDrawnAsPng() {
    QFETCH(bool, overlay);
    QFETCH(bool, timeAxis);
    QFETCH(double, zoomLower);
    QFETCH(double, zoomUpper);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftoppm.isEmpty() || pdftotext.isEmpty())
      QSKIP("pdftoppm or pdftotext is missing (poppler-utils; tools/setup.sh installs it)");

    ChannelChart chart;
    Prepare(chart);
    SetRows(chart, MakePasses(2, 40, 20.0, Day),
            overlay ? ChannelChart::Form::Line : ChannelChart::Form::Bars);
    if (overlay) {
      chart.SetOverlay(Caption(Channel::SYSTEM_OS_PRCT), Caption(Channel::SYSTEM_PL_I),
                       MakeRows(80, 20.0, Start, 0.161132813).Values);
    }
    chart.SetChannels(
        ChannelIndex(Channel::SYSTEM_OS_PRCT),
        overlay ? std::optional<int>(ChannelIndex(Channel::SYSTEM_PL_I)) : std::nullopt);
    chart.SetAxis(timeAxis ? ChannelChart::Axis::Time : ChannelChart::Axis::Records);
    if (zoomUpper > 0) chart.xAxis->setRange(zoomLower, zoomUpper);
    chart.replot();
    const QString title = chart.PictureTitle();

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QCOMPARE(SaveChartPicture(chart, png, {}).Outcome, ExportOutcome::Written);
    QCOMPARE(SaveChartPicture(chart, pdf, {}).Outcome, ExportOutcome::Written);
    const QImage expected = QImage(png).convertToFormat(QImage::Format_RGB32);

    // A point per pixel: at 72 dpi times the pixel ratio the page has the PNG's size.
    const QString dpi = QString::number(qRound(72 * chart.devicePixelRatioF()));
    QVERIFY(Run(pdftoppm, {"-png", "-r", dpi, "-singlefile", pdf, dir.filePath("drawn")}));
    const QImage drawn = QImage(dir.filePath("drawn.png")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), expected.size());
    const double missing = UnmatchedDarkShare(expected, drawn, 2);
    const double extra = UnmatchedDarkShare(drawn, expected, 2);
    QVERIFY2(missing < 0.05, qPrintable(QStringLiteral("%1 of the PNG is missing").arg(missing)));
    QVERIFY2(extra < 0.05, qPrintable(QStringLiteral("%1 of the PDF is extra").arg(extra)));

    const std::optional<QByteArray> text = Run(pdftotext, {pdf, "-"});
    QVERIFY(text);
    const QString words = QString::fromUtf8(*text);
    for (const QString& piece : DrawnTexts(chart, title))
      QVERIFY2(words.contains(piece), qPrintable(piece + " is not text in the PDF"));
  }
};

QTEST_MAIN(ChannelChartTest)
#include "channel_chart_test.moc"
