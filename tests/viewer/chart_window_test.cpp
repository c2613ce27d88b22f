// The chart in the main window under the offscreen platform: the corner of "B" and "UTC" kept
// free of the plot, the mark of the record on display and clicks that move the navigator,
// the time axis, the overlay of a second channel and the chart saved as a picture.

#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"
#include "tests/viewer/window_test_support.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/chart_picture.h"
#include "viewer/main_window.h"

using namespace kelvaron;
using kelvaron::testing::KissLogWriter;
using kelvaron::testing::WindowFixture;

namespace {

const QColor Background(240, 240, 240);
const QColor LightYellow(255, 255, 192);
const QColor White(255, 255, 255);

// "2014/05/10 12:00:00.000 UTC;1;2;3" plus the given seconds.
std::string TimeFrameText(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds start = sys_days{year{2014} / May / 10} + hours{12};
  return FormatReceptionTime(start + std::chrono::seconds{seconds}) + ";1;2;3";
}

// The key of a time frame's text on the time axis: seconds since 1970, UTC.
double KeyOf(const std::string& frameText) {
  const auto time = ParseReceptionTime(frameText.substr(0, frameText.find(';')));
  if (!time) qFatal("not a reception time: %s", frameText.c_str());
  return static_cast<double>(time->time_since_epoch().count()) / 1000.0;
}

// Every pixel of the picture within rect has the chart's background colour.
bool Blank(const QImage& image, const QRect& rect) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixelColor(x, y) != Background) return false;
    }
  }
  return true;
}

int PixelsOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

}  // namespace

class ChartWindowTest : public QObject, protected WindowFixture {
  Q_OBJECT

 private:
  // A log of passes: each pass one time frame per record, `step` seconds apart; passes
  // start `passGap` seconds apart. `timeless` records without a time come first.
  QString WritePasses(const QString& name, int passes, int perPass, int step, int passGap,
                      int timeless = 0) {
    KissLogWriter log;
    int seed = 0;
    for (int i = 0; i < timeless; ++i) log.DataFrame(seed++);
    for (int pass = 0; pass < passes; ++pass) {
      for (int i = 0; i < perPass; ++i) {
        log.TimeFrame(TimeFrameText(static_cast<std::int64_t>(pass) * passGap + i * step));
        log.DataFrame(seed++);
      }
    }
    return WriteTestLog(log, name);
  }
  QString WriteUntimed(const QString& name, int records) {
    KissLogWriter log;
    for (int i = 0; i < records; ++i) log.DataFrame(i);
    return WriteTestLog(log, name);
  }
  std::unique_ptr<MainWindow> ShownWindow() {
    auto window =
        std::make_unique<MainWindow>(MainWindowOptions{dir_->path(), &dialogs_, "/bin/true"});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window was not shown");
    return window;
  }
  static QPoint PointOfKey(const ChannelChart& chart, double key) {
    return {qRound(chart.xAxis->coordToPixel(key)), chart.axisRect()->center().y()};
  }
  static void CtrlClick(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier);
  }
  static QString ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll());
  }

 private slots:
  void init() { QVERIFY(Renew()); }

  void timeAxisBoxBesideBars() {
    auto window = ShownWindow();
    const double dpi = window->ClientArea()->logicalDpiX();
    QCOMPARE(window->Chart().TimeAxisBox()->parentWidget(), window->Chart().Frame());
    QCOMPARE(window->Chart().TimeAxisBox()->geometry(), ToPixels(TimeAxisBoxRect, dpi));
    QCOMPARE(window->Chart().TimeAxisBox()->text(), QStringLiteral("UTC"));
    QVERIFY(!window->Chart().TimeAxisBox()->isChecked());
    QVERIFY(!window->Chart().TimeAxisBox()->isEnabled());  // no record, no time
    QVERIFY(!window->Chart().TimeAxisBox()->geometry().intersects(
        window->Chart().BarsBox()->geometry()));
    QVERIFY(window->Chart().TimeAxisBox()->geometry().right() + 1 >=
            window->Chart().BarsBox()->geometry().left() - 2);

    // Like "B", the box is left out of a window snapshot and shown again after it.
    Open(*window, {WritePasses(QStringLiteral("pass1.kss"), 1, 3, 20, 0)});
    QVERIFY(window->Chart().TimeAxisBox()->isEnabled());
    window->Strip().SnapshotButton()->click();
    QVERIFY(window->Strip().StatusLine()->text().endsWith(QStringLiteral("converted and saved")));
    QVERIFY(window->Chart().TimeAxisBox()->isVisible());
    const QImage snapshot(dir_->filePath(QStringLiteral("kelvaron_pass1.bmp")));
    const QRect box(window->Chart().TimeAxisBox()->mapTo(window->ClientArea(), QPoint(0, 0)),
                    window->Chart().TimeAxisBox()->size());
    QVERIFY(Blank(snapshot, box));
  }

  // The plot, its labels and the legend leave the corner of "UTC" and "B" blank, whatever
  // the rows, axis, zoom or overlay.
  void cornerControlsKeepClearOfThePlot_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<double>("zoomLower");  // 0: all rows
    QTest::addColumn<double>("zoomUpper");
    QTest::newRow("100 records, a tick on the last") << 100 << false << false << 0.0 << 0.0;
    QTest::newRow("zoomed to end on a tick") << 100 << false << false << 40.5 << 50.5;
    QTest::newRow("10000 records") << 10000 << false << false << 0.0 << 0.0;
    QTest::newRow("overlay, right-hand axis") << 100 << false << true << 0.0 << 0.0;
    QTest::newRow("time axis over two days") << 120 << true << false << 0.0 << 0.0;
    QTest::newRow("time axis with overlay") << 120 << true << true << 0.0 << 0.0;
  }
  void cornerControlsKeepClearOfThePlot() {
    QFETCH(int, records);
    QFETCH(bool, timeAxis);
    QFETCH(bool, overlay);
    QFETCH(double, zoomLower);
    QFETCH(double, zoomUpper);

    auto window = ShownWindow();
    ChannelChart* chart = window->Chart().Plot();
    std::vector<double> values;
    std::vector<double> others;
    QStringList labels;
    QStringList times;
    for (int n = 1; n <= records; ++n) {
      values.push_back(n % 7 * 10.0);
      others.push_back(226492416.0 + n);  // wide labels on the right-hand axis
      labels.append(QString::number(n));
      // Three passes a day apart, so the labels carry the date.
      times.append(QString::fromStdString(
          TimeFrameText(static_cast<std::int64_t>(n / 40) * 86400 + n % 40 * 20).substr(0, 27)));
    }
    std::vector<double> keys;
    for (const QString& time : times) keys.push_back(ChartTimeOf(time.toStdString()));
    chart->SetRows(ChannelChart::Form::Bars, 1.0F, values, labels, times, keys);
    if (overlay) chart->SetOverlay("first", "second", others);
    chart->SetAxis(timeAxis ? ChannelChart::Axis::Time : ChannelChart::Axis::Records);
    QCOMPARE(chart->ShowsTime(), timeAxis);
    if (zoomUpper > 0) chart->xAxis->setRange(zoomLower, zoomUpper);
    chart->replot();

    const QImage image = chart->toPixmap().toImage();
    QCOMPARE(image.pixelColor(2, 2), Background);
    const QRect corner = window->Chart()
                             .BarsBox()
                             ->geometry()
                             .united(window->Chart().TimeAxisBox()->geometry())
                             .translated(-chart->pos())
                             .intersected(QRect(QPoint(0, 0), image.size()));
    QVERIFY(!corner.isEmpty());
    QVERIFY2(Blank(image, corner), "the plot draws under the controls");
    // The tick labels are all there: the plot gave up room rather than labels.
    QVERIFY(!chart->xAxis->tickVectorLabels().isEmpty());
  }

  // A click on the chart moves the navigator to the nearest record; the mark follows the
  // navigator, also by bringing the view along when the record lies outside it.
  void clickMovesNavigatorAndMarkFollows() {
    auto window = ShownWindow();
    Open(*window, {WritePasses(QStringLiteral("pass.kss"), 1, 20, 20, 0)});
    ChannelChart* chart = window->Chart().Plot();
    chart->replot();
    QCOMPARE(window->Strip().Navigator()->value(), 1);
    QVERIFY(chart->MarkShown());
    QCOMPARE(chart->MarkKey(), 1.0);

    QTest::mouseClick(chart, Qt::LeftButton, {}, PointOfKey(*chart, 7.2));
    QCOMPARE(window->Strip().Navigator()->value(), 7);
    QCOMPARE(window->Strip().Counter()->text(), QStringLiteral("#7 / 20"));
    QCOMPARE(window->Grid().ValueBox(19)->text(),
             QString::fromStdString(FormatChannelValue(19, window->Loader().Records()[7].Values[19],
                                                       window->DecimalSeparator())));
    QCOMPARE(chart->MarkedRow(), 7);
    QCOMPARE(chart->MarkKey(), 7.0);

    window->Strip().Navigator()->setValue(12);
    QCOMPARE(chart->MarkKey(), 12.0);
    chart->xAxis->setRange(1.5, 5.5);
    window->Strip().Navigator()->setValue(15);
    QVERIFY(chart->xAxis->range().contains(15.0));
    QCOMPARE(chart->xAxis->range().size(), 4.0);  // the zoom is kept

    // A drag pans and leaves the navigator alone.
    chart->ResetView();
    chart->replot();
    const QPoint from = PointOfKey(*chart, 3);
    QTest::mousePress(chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(chart, from + QPoint(60, 0));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, from + QPoint(60, 0));
    QCOMPARE(window->Strip().Navigator()->value(), 15);

    // On the time axis the click goes to the record nearest in time, and the mark stands at
    // the record's time.
    window->Chart().TimeAxisBox()->click();
    QVERIFY(chart->ShowsTime());
    chart->replot();
    const double third = chart->RowKey(3);
    QCOMPARE(third, KeyOf(TimeFrameText(40)));
    QTest::mouseClick(chart, Qt::LeftButton, {}, PointOfKey(*chart, third + 6));
    QCOMPARE(window->Strip().Navigator()->value(), 3);
    QCOMPARE(chart->MarkKey(), third);
  }

  void markHiddenForRecordsOffTheAxis() {
    auto window = ShownWindow();
    Open(*window, {WritePasses(QStringLiteral("late.kss"), 1, 5, 20, 0, 2)});
    window->Chart().TimeAxisBox()->click();
    ChannelChart* chart = window->Chart().Plot();
    QVERIFY(chart->ShowsTime());
    window->Strip().Navigator()->setValue(2);  // no time: not on the time axis
    QVERIFY(!chart->MarkShown());
    window->Strip().Navigator()->setValue(3);
    QVERIFY(chart->MarkShown());
    QCOMPARE(chart->MarkKey(), KeyOf(TimeFrameText(0)));
  }

  // The time axis: rows at their reception time, a gap between passes, the date in the labels
  // when the records span more than one day, records without a time left out and counted.
  void timeAxis_data() {
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("passGap");
    QTest::addColumn<int>("timeless");
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QString>("note");
    QTest::newRow("one pass") << 1 << 0 << 0 << false << QString();
    QTest::newRow("three passes in a day") << 3 << 5800 << 0 << false << QString();
    QTest::newRow("passes over two days") << 4 << 50000 << 0 << true << QString();
    QTest::newRow("one record without a time")
        << 2 << 5800 << 1 << false << "1 record without a reception time is not shown";
    QTest::newRow("records without a time")
        << 2 << 5800 << 3 << false << "3 records without a reception time are not shown";
  }
  void timeAxis() {
    QFETCH(int, passes);
    QFETCH(int, passGap);
    QFETCH(int, timeless);
    QFETCH(bool, dated);
    QFETCH(QString, note);
    constexpr int PerPass = 12;
    constexpr int Step = 20;

    auto window = ShownWindow();
    Open(*window,
         {WritePasses(QStringLiteral("passes.kss"), passes, PerPass, Step, passGap, timeless)});
    ChannelChart* chart = window->Chart().Plot();
    QVERIFY(window->Chart().TimeAxisBox()->isEnabled());
    QVERIFY(!chart->ShowsTime());
    QCOMPARE(chart->RowKey(timeless + 1), static_cast<double>(timeless + 1));

    window->Chart().BarsBox()->click();  // a line, where a gap shows
    QTest::mouseClick(window->Chart().TimeAxisBox(), Qt::LeftButton, {},
                      QPoint(4, window->Chart().TimeAxisBox()->height() / 2));
    QVERIFY(window->Chart().TimeAxisBox()->isChecked());
    QVERIFY(chart->ShowsTime());
    QCOMPARE(chart->RowCount(), timeless + passes * PerPass);
    for (int n = 1; n <= timeless; ++n) QVERIFY(std::isnan(chart->RowKey(n)));
    for (int pass = 0; pass < passes; ++pass) {
      for (int i = 0; i < PerPass; ++i) {
        const int n = timeless + pass * PerPass + i + 1;
        QCOMPARE(chart->RowKey(n), KeyOf(TimeFrameText(pass * passGap + i * Step)));
      }
    }
    // One break between passes, none within a pass.
    int breaks = 0;
    int points = 0;
    for (const QCPGraphData& point : *chart->Series()->data()) {
      if (std::isnan(point.value)) {
        ++breaks;
      } else {
        ++points;
      }
    }
    QCOMPARE(points, passes * PerPass);
    QCOMPARE(breaks, passes - 1);
    QCOMPARE(chart->TimelessNote(), note);
    // The tooltip names a record near the pointer, none in the pause between passes.
    chart->replot();
    const int first = timeless + 1;
    QVERIFY(chart->RowToolTipAt(PointOfKey(*chart, chart->RowKey(first)))
                .startsWith(QStringLiteral("Record %1\n").arg(first)));
    if (passes > 1) {
      const double pause =
          (chart->RowKey(first + PerPass - 1) + chart->RowKey(first + PerPass)) / 2;
      QVERIFY(chart->RowToolTipAt(PointOfKey(*chart, pause)).isEmpty());
    }

    chart->replot();
    const QVector<QString> ticks = chart->xAxis->tickVectorLabels();
    QVERIFY(!ticks.isEmpty());
    for (const QString& label : ticks) {
      QCOMPARE(label.contains(QStringLiteral("\n2014-05-1")), dated);
      QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d")).match(label).hasMatch(),
               qPrintable(label));
    }
    // The choice holds for the next channel and the next load; clearing it returns to records.
    window->View().SelectChannel(7);
    QVERIFY(chart->ShowsTime());
    window->Chart().TimeAxisBox()->click();
    QVERIFY(!chart->ShowsTime());
    QCOMPARE(chart->RowKey(timeless + 2), static_cast<double>(timeless + 2));
    QVERIFY(chart->TimelessNote().isEmpty());
  }

  // Records without any time keep the record axis: the box is disabled and says why; the
  // next log with times enables it.
  void noTimeKeepsRecordAxis() {
    auto window = ShownWindow();
    Open(*window, {WriteUntimed(QStringLiteral("untimed.kss"), 6)});
    QVERIFY(!window->Chart().TimeAxisBox()->isEnabled());
    QCOMPARE(window->Chart().TimeAxisBox()->toolTip(),
             QStringLiteral("No record has a reception time"));
    window->Chart().Plot()->SetAxis(ChannelChart::Axis::Time);
    QVERIFY(!window->Chart().Plot()->ShowsTime());
    QCOMPARE(window->Chart().Plot()->RowKey(6), 6.0);
    QVERIFY(window->Chart().Plot()->TimelessNote().isEmpty());
    window->Chart().Plot()->SetAxis(ChannelChart::Axis::Records);

    Open(*window, {WritePasses(QStringLiteral("timed.kss"), 1, 5, 20, 0)});
    QVERIFY(window->Chart().TimeAxisBox()->isEnabled());
    QCOMPARE(window->Chart().TimeAxisBox()->toolTip(),
             QStringLiteral("Chart over reception time (UTC)"));
    window->Chart().TimeAxisBox()->click();
    QVERIFY(window->Chart().Plot()->ShowsTime());
  }

  // Ctrl+click draws a second channel over the first on the right-hand axis, with a legend;
  // a plain click goes back to one channel; the highlight stays with the selected channel.
  void overlay() {
    auto window = ShownWindow();
    Open(*window, {WritePasses(QStringLiteral("pass.kss"), 2, 6, 20, 5800)});
    ChannelChart* chart = window->Chart().Plot();
    const RecordStore& records = window->Loader().Records();
    QVERIFY(!chart->HasOverlay());
    QVERIFY(!chart->legend->visible());

    CtrlClick(window->Grid().OptionButton(7));
    QCOMPARE(window->View().SelectedChannel(), 19);
    QCOMPARE(window->View().OverlaidChannel(), std::optional<int>(7));
    QVERIFY(chart->HasOverlay());
    QCOMPARE(window->Chart().Frame()->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    QVERIFY(window->Grid().OptionButton(19)->isChecked());
    QVERIFY(window->Grid().OptionButton(7)->isChecked());
    QCOMPARE(window->Grid().ValueBox(19)->palette().color(QPalette::Base), LightYellow);
    QCOMPARE(window->Grid().ValueBox(7)->palette().color(QPalette::Base), White);
    QCPGraph* second = chart->OverlaySeries();
    QCOMPARE(second->valueAxis(), chart->yAxis2);
    QVERIFY(chart->yAxis2->visible());
    QVERIFY(chart->yAxis2->tickLabels());
    QVERIFY(second->pen().color() != chart->Series()->pen().color());
    QCOMPARE(second->data()->size(), 12);
    for (int n = 1; n <= 12; ++n) {
      QCOMPARE(second->data()->at(n - 1)->value, records[n].Values[7]);
      QCOMPARE(chart->RowValue(n), records[n].Values[19]);
    }
    QVERIFY(chart->legend->visible());
    QCOMPARE(chart->legend->itemCount(), 2);
    QCOMPARE(chart->Series()->name(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    QCOMPARE(second->name(), QString::fromLatin1(ChannelTable[7].Name));
    // The right-hand axis spans the overlay's values.
    for (int n = 1; n <= 12; ++n) QVERIFY(chart->yAxis2->range().contains(records[n].Values[7]));

    // "B", the time axis and the navigator keep the overlay.
    window->Chart().BarsBox()->click();
    window->Chart().TimeAxisBox()->click();
    window->Strip().Navigator()->setValue(4);
    QVERIFY(chart->HasOverlay());
    QCOMPARE(second->data()->size(), 13);  // twelve points and the break between the passes
    QVERIFY(chart->RowToolTipAt(PointOfKey(*chart, chart->RowKey(3)))
                .contains(QString::fromLatin1(ChannelTable[7].Name) + ": "));

    // Another Ctrl+click puts another channel in its place; Ctrl+click on it takes it away.
    CtrlClick(window->Grid().OptionButton(40));
    QCOMPARE(window->View().OverlaidChannel(), std::optional<int>(40));
    QVERIFY(!window->Grid().OptionButton(7)->isChecked());
    QCOMPARE(second->data()->at(0)->value, records[1].Values[40]);
    CtrlClick(window->Grid().OptionButton(40));
    QVERIFY(!chart->HasOverlay());
    QVERIFY(!window->Grid().OptionButton(40)->isChecked());
    QVERIFY(window->Grid().OptionButton(19)->isChecked());

    // A plain click goes back to one channel.
    CtrlClick(window->Grid().OptionButton(7));
    QVERIFY(chart->HasOverlay());
    QTest::mouseClick(window->Grid().OptionButton(30), Qt::LeftButton);
    QCOMPARE(window->View().SelectedChannel(), 30);
    QVERIFY(!window->View().OverlaidChannel());
    QVERIFY(!chart->HasOverlay());
    QVERIFY(!chart->legend->visible());
    QVERIFY(!chart->yAxis2->visible());
    QVERIFY(!window->Grid().OptionButton(7)->isChecked());

    // Ctrl+click before any record simply selects.
    auto fresh = ShownWindow();
    CtrlClick(fresh->Grid().OptionButton(7));
    QCOMPARE(fresh->View().SelectedChannel(), 7);
    QVERIFY(!fresh->Chart().Plot()->HasOverlay());
  }

  void chartPictureFormat_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");  // -1: none
    QTest::newRow("png") << "/a/b.png" << static_cast<int>(ChartPictureFormat::Png);
    QTest::newRow("upper case") << "/a/B.PNG" << static_cast<int>(ChartPictureFormat::Png);
    QTest::newRow("svg") << "c.svg" << static_cast<int>(ChartPictureFormat::Svg);
    QTest::newRow("pdf") << "/x.y/c.tar.pdf" << static_cast<int>(ChartPictureFormat::Pdf);
    QTest::newRow("jpg") << "/a/b.jpg" << -1;
    QTest::newRow("no extension") << "/a.png/b" << -1;
  }
  void chartPictureFormat() {
    QFETCH(QString, path);
    QFETCH(int, format);
    const auto found = ChartPictureFormatOf(path);
    QCOMPARE(found ? static_cast<int>(*found) : -1, format);
  }

  // "Save Chart As…" writes the chart as shown, in the format of the chosen name.
  void saveChart_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "chart.png";
    QTest::newRow("svg") << "chart.svg";
    QTest::newRow("pdf") << "chart.PDF";
  }
  void saveChart() {
    QFETCH(QString, name);
    auto window = ShownWindow();
    const QString log = WriteUntimed(QStringLiteral("pass1.kss"), 60);
    Open(*window, {log});
    CtrlClick(window->Grid().OptionButton(7));
    window->Chart().Plot()->xAxis->setRange(40.5, 50.5);
    const QString path = dir_->filePath(name);
    dialogs_.ChartAnswers = {path};
    window->Actions().SaveChart->trigger();
    QCOMPARE(dialogs_.ChartSuggestions,
             QStringList{dir_->filePath("pass1_SYSTEM_OS_PRCT_" +
                                        QString::fromLatin1(ChannelTable[7].Name) + ".png")});
    QCOMPARE(window->Strip().StatusLine()->text(), path + " has been written");
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no leftovers

    const QString suffix = QFileInfo(path).suffix().toLower();
    // The chart as shown, below a band with its title.
    const QString title = window->Chart().Plot()->PictureTitle();
    QVERIFY(title.startsWith("SYSTEM_OS_PRCT (%) and " + QString::fromLatin1(ChannelTable[7].Name) +
                             ", records 41\u201350"));
    const int band = ChartTitleHeight(*window->Chart().Plot(), title);
    QVERIFY(band > 0);
    if (suffix == QStringLiteral("png")) {
      const QImage image(path);
      const double ratio = window->Chart().Plot()->devicePixelRatioF();
      QCOMPARE(image.size(), (window->Chart().Plot()->size() + QSize(0, band)) * ratio);
      QVERIFY(PixelsOf(image, QColor(215, 95, 0)) > 0);  // the overlay
      QVERIFY(PixelsOf(image, QColor(200, 0, 0)) == 0);  // record 1 lies outside the zoom
      const QImage chart =
          window->Chart().Plot()->toPixmap().toImage().convertToFormat(image.format());
      QCOMPARE(image.copy(QRect(QPoint(0, qRound(band * ratio)), chart.size())), chart);
    } else if (suffix == QStringLiteral("svg")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString svg = QString::fromUtf8(file.readAll());
      QVERIFY(svg.contains(QStringLiteral("<svg")));
      QVERIFY(svg.contains("<title>" + title + "</title>"));
      QVERIFY(svg.contains(QString::fromLatin1(ChannelTable[7].Name)));  // the legend
      QVERIFY(svg.contains(QStringLiteral(">45<")));                     // the zoomed axis
      QVERIFY(!svg.contains(QStringLiteral(">10<")));
    } else {
      QVERIFY(ReadAll(path).startsWith(QStringLiteral("%PDF-")));
    }
  }

  // A save that cannot be done says why in the status line and leaves what was there.
  void saveChartFailures_data() {
    QTest::addColumn<QString>("name");    // within the test folder; {log} is the loaded log
    QTest::addColumn<QString>("setUp");   // dir, readonly or nothing
    QTest::addColumn<QString>("reason");  // empty: any reason
    QTest::newRow("a folder") << "shots.png"
                              << "dir"
                              << "is a directory";
    QTest::newRow("read-only file") << "old.png"
                                    << "readonly"
                                    << "the file is read-only";
    QTest::newRow("missing folder") << "missing/chart.png"
                                    << ""
                                    << "";
    QTest::newRow("unknown format") << "chart.jpg"
                                    << ""
                                    << "the name must end in .png, .svg or .pdf";
    QTest::newRow("a loaded log") << "{log}"
                                  << ""
                                  << "it is one of the loaded logs";
  }
  void saveChartFailures() {
    QFETCH(QString, name);
    QFETCH(QString, setUp);
    QFETCH(QString, reason);
    auto window = ShownWindow();
    const QString log = WriteUntimed(QStringLiteral("pass1.png"), 5);
    Open(*window, {log});
    const QString path = name == QStringLiteral("{log}") ? log : dir_->filePath(name);
    if (setUp == QStringLiteral("dir")) QVERIFY(QDir(dir_->path()).mkdir(name));
    if (setUp == QStringLiteral("readonly")) {
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old picture");
      old.close();
      QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::ReadGroup));
    }
    const QByteArray before = QFileInfo(path).isFile() ? ReadAll(path).toLatin1() : QByteArray();
    const QStringList filesBefore = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);

    dialogs_.ChartAnswers = {path};
    window->Actions().SaveChart->trigger();
    const QString status = window->Strip().StatusLine()->text();
    QVERIFY2(status.startsWith("cannot write " + path + ": "), qPrintable(status));
    if (!reason.isEmpty()) QCOMPARE(status, "cannot write " + path + ": " + reason);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    if (!before.isEmpty()) QCOMPARE(ReadAll(path).toLatin1(), before);
  }

  void saveChartCancelled() {
    auto window = ShownWindow();
    Open(*window, {WriteUntimed(QStringLiteral("pass1.kss"), 5)});
    const QString status = window->Strip().StatusLine()->text();
    window->Actions().SaveChart->trigger();  // the dialog answers nothing
    QCOMPARE(dialogs_.ChartSuggestions,
             QStringList{dir_->filePath(QStringLiteral("pass1_SYSTEM_OS_PRCT.png"))});
    QCOMPARE(window->Strip().StatusLine()->text(), status);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  }
};

QTEST_MAIN(ChartWindowTest)
#include "chart_window_test.moc"
