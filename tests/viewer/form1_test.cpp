// The main window under the offscreen platform: layout, start-up, settings, navigation,
// channel selection and chart, Open with a scripted dialog, the load's busy state, exports,
// the about box and the window snapshot. Every test builds its own logs and window.

#include <functional>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "export/snapshot.h"
#include "export/tlm_report.h"
#include "telemetry/value_format.h"
#include "tests/viewer/kiss_log_writer.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/form1.h"
#include "viewer/info_box.h"

using namespace kelvaron;
using kelvaron::testing::KissLogWriter;

namespace {

// The window's background and the colour of read-only value boxes.
const QColor LightGrey(240, 240, 240);
// A value box's colour once a channel has been picked but it is not that channel.
const QColor White(255, 255, 255);
// The selected channel's value box.
const QColor LightYellow(255, 255, 192);
// A reception-time frame; the records after it take its text up to "UTC" as their time.
constexpr const char* TimeText = "2014/05/10 12:34:56.789 UTC;1;2;3";

class FakeDialogs : public ViewerDialogs {
 public:
  struct Message {
    QString Text;
    QString Title;
    QMessageBox::Icon Icon;
  };
  QList<OpenDialogAnswer> Answers;  // handed out in order; a cancel when none is left
  int Asked = 0;
  QList<Message> Messages;

  // Asked counts every question, including those answered with the default cancel.
  OpenDialogAnswer AskForLogs(QWidget* /*parent*/) override {
    ++Asked;
    return Answers.isEmpty() ? OpenDialogAnswer{} : Answers.takeFirst();
  }
  void ShowMessage(QWidget* /*parent*/, const QString& text, const QString& title,
                   QMessageBox::Icon icon) override {
    Messages.append({text, title, icon});
  }
};

// An answer that picks the given logs.
OpenDialogAnswer Choice(const QStringList& paths) {
  return {OpenDialogAnswer::Outcome::Choice, paths};
}
// An answer with no paths, for cancel and too-many-files outcomes.
OpenDialogAnswer Answer(OpenDialogAnswer::Outcome outcome) {
  return {outcome, {}};
}

// The window with probes on the loader's hooks.
class ProbeForm : public Form1 {
 public:
  using Form1::Form1;

  // The window's controls as one frame of a load found them.
  struct LoadState {
    bool OpenEnabled, CsvEnabled, TlmEnabled, SnapshotEnabled, NavigatorEnabled, OptionEnabled;
    bool Busy;
    QString Status;
  };
  // The counter's text after each log of a load, one entry per log and cumulative over the load.
  QStringList CountersAfterRefresh;
  std::optional<LoadState> LastLoadState;  // taken at the latest yield of a load
  std::function<void()> OnFirstYield;

  // The base runs first, so the counter is read after the window's refresh for that log.
  void OnFileDone(const LoadResult& result) override {
    Form1::OnFileDone(result);
    CountersAfterRefresh.append(Text2->text());
  }
  // State is taken before the base runs; Busy is true only while a wait cursor is overridden.
  void OnFrameRead() override {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    LastLoadState = LoadState{MenuFileOpen->isEnabled(),
                              WriteCSVFile->isEnabled(),
                              WriteTLMFile->isEnabled(),
                              Command1->isEnabled(),
                              HScroll1->isEnabled(),
                              Option1[7]->isEnabled(),
                              cursor != nullptr && cursor->shape() == Qt::WaitCursor,
                              Text4->text()};
    // std::exchange clears the hook before calling it, so it runs once even if what it does yields
    // back here during the same load.
    if (OnFirstYield) std::exchange(OnFirstYield, nullptr)();
    Form1::OnFrameRead();
  }
};

// QColor::name() gives "#rrggbb", so the colour compare ignores alpha.
QString Base(const QLineEdit* box) {
  return box->palette().color(QPalette::Base).name();
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private:
  // A log of `records` mission frames after one reception-time frame; seeds start at `seed`.
  QString WriteLog(const QString& name, int records, int seed = 0, const char* time = TimeText,
                   std::uint8_t unitMark = 0) {
    // Seeds follow one another, so every record in a log differs from its neighbours.
    KissLogWriter log;
    // A null time writes no time frame, so the log's records keep the time of what came before.
    if (time != nullptr) log.TimeFrame(time);
    for (int i = 0; i < records; ++i) log.DataFrame(seed + i, unitMark);
    const QString path = dir_->filePath(name);
    // qFatal, because QVERIFY cannot be used in a method that returns a value.
    if (!log.WriteTo(path)) qFatal("cannot write test log %s", qPrintable(path));
    return path;
  }
  // The default converter is /bin/true, which does nothing and succeeds.
  std::unique_ptr<ProbeForm> MakeForm(const QString& converter = QStringLiteral("/bin/true")) {
    // The test folder stands for the program's folder: conf.ini is read from it and the image path
    // defaults to it.
    return std::make_unique<ProbeForm>(Form1Options{dir_->path(), &dialogs_, converter});
  }
  // The answer is queued before the trigger; the whole load has finished by the time the trigger
  // returns, so a test can check its results straight away.
  void Open(Form1& form, const QStringList& paths) {
    dialogs_.Answers.append(Choice(paths));
    form.MenuFileOpen->trigger();
  }
  // The grid shows slot n of the store.
  static void VerifyShows(const Form1& form, int n) {
    // Slots count from 1, as the scroll bar does: after nine records, Records()[9] is the last
    // one.
    const TelemetryRecord& record = form.Loader().Records()[n];
    for (int channel = 0; channel < ChannelCount; ++channel) {
      // Each box must show its value as the window formats it, with the window's decimal
      // separator.
      QCOMPARE(
          form.Text1[static_cast<std::size_t>(channel)]->text(),
          QString::fromStdString(FormatChannelValue(
              channel, record.Values[static_cast<std::size_t>(channel)], form.DecimalSeparator())));
    }
    QCOMPARE(form.Label3->text(), QString::fromLatin1(record.UtcText));
  }

  // Fresh for each test, made in init().
  std::unique_ptr<QTemporaryDir> dir_;
  // Reset in init(); every form holds a pointer to it, so a test's form must be gone before the
  // next init() replaces it.
  FakeDialogs dialogs_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = FakeDialogs();
  }

  void startUpState() {
    auto form = MakeForm();
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("KELVARON Telemetry Decoder (")));
    // The client area's size is the twips size at the widget's logical DPI.
    const double dpi = form->ClientArea()->logicalDpiX();
    QCOMPARE(form->ClientArea()->size(),
             QSize(TwipsToPixels(ClientWidthTwips, dpi), TwipsToPixels(ClientHeightTwips, dpi)));
    QCOMPARE(form->ClientArea()->palette().color(QPalette::Window), LightGrey);
    // The window cannot be maximised.
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      QVERIFY(form->Text1[i]->text().isEmpty());
      QVERIFY(form->Text1[i]->isReadOnly());
      QCOMPARE(Base(form->Text1[i]), LightGrey.name());
      QVERIFY(!form->Option1[i]->isChecked());
    }
    QVERIFY(form->Frame1->title().isEmpty());
    QVERIFY(form->Label3->text().isEmpty());
    QVERIFY(form->Label4->text().isEmpty());
    QVERIFY(form->Text2->text().isEmpty());
    QVERIFY(form->Text4->text().isEmpty());
    QVERIFY(!form->HScroll1->isEnabled());
    QCOMPARE(form->HScroll1->minimum(), 1);
    QCOMPARE(form->HScroll1->value(), 1);
    QVERIFY(form->Check1->isChecked());
    QCOMPARE(form->Check1->text(), QStringLiteral("B"));
    QCOMPARE(form->Command1->text(), QStringLiteral("S"));
    QVERIFY(form->Command1->isVisibleTo(form.get()));
    QCOMPARE(form->Loader().RecordCount(), 0);
    QCOMPARE(form->SelectedChannel, 0);
    // With no conf.ini the image path is the program's folder with a trailing slash.
    QCOMPARE(form->ImagePath, dir_->path() + "/");
    // The snapshot buffer matches the client area in size.
    QCOMPARE(form->Picture2.size(), form->ClientArea()->size());
    QCOMPARE(form->MSChart1->toolTip(), QStringLiteral("graphical value"));
    QCOMPARE(form->MSChart1->RowCount(), 0);

    QStringList bar;
    for (QAction* action : form->menuBar()->actions()) bar.append(action->text());
    QCOMPARE(bar, (QStringList{"File", "TLM File", "Info"}));
    QCOMPARE(form->MnuFile->actions(), (QList<QAction*>{form->MenuFileOpen, form->MenuFileExit}));
    QCOMPARE(form->MenuFileOpen->text(), QStringLiteral("Open"));
    QCOMPARE(form->MenuFileExit->text(), QStringLiteral("Exit"));
    QCOMPARE(form->MnuSettings->actions(),
             (QList<QAction*>{form->WriteCSVFile, form->WriteTLMFile}));
    QCOMPARE(form->WriteCSVFile->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(form->WriteTLMFile->text(), QStringLiteral("Write TLM File"));
    // Info is a bare command on the menu bar, not a menu.
    QCOMPARE(form->MnuInfo->menu(), nullptr);  // a command of its own
  }

  void gridLayout() {
    auto form = MakeForm();
    const double dpi = form->ClientArea()->logicalDpiX();
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      // Each channel row's four controls sit where the twips rects put them, converted at the same
      // DPI.
      const ChannelRowRects rects = ChannelRowRectsOf(channel);
      QCOMPARE(form->Option1[i]->geometry(), ToPixels(rects.Option, dpi));
      QCOMPARE(form->Label1[i]->geometry(), ToPixels(rects.Name, dpi));
      QCOMPARE(form->Text1[i]->geometry(), ToPixels(rects.Value, dpi));
      QCOMPARE(form->Label2[i]->geometry(), ToPixels(rects.Unit, dpi));
      QCOMPARE(form->Label1[i]->text(), QString::fromLatin1(ChannelTable[i].Name));
      QCOMPARE(form->Label2[i]->text(), QString::fromLatin1(ChannelTable[i].Unit));
    }
    // Column 4's last row is free for the time label: no control starts in it (those of
    // the row above reach a little into it, as every row's taller boxes do).
    const QRect freeCell = ToPixels({10200, 120 + 240 * 39, 3135, 255}, dpi);
    // Only the top-left corner is tested: the row above reaches into the free cell, but nothing
    // may start there.
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      for (const QWidget* control : std::initializer_list<const QWidget*>{
               form->Option1[i], form->Label1[i], form->Text1[i], form->Label2[i]}) {
        QVERIFY2(!freeCell.contains(control->geometry().topLeft()),
                 qPrintable(control->objectName()));
      }
    }
    QCOMPARE(form->Label3->geometry(), ToPixels(Label3Rect, dpi));
    QCOMPARE(form->Frame1->geometry(), ToPixels(Frame1Rect, dpi));
    QCOMPARE(form->MSChart1->parentWidget(), form->Frame1);
    QCOMPARE(form->MSChart1->geometry(), ToPixels(MSChart1Rect, dpi));
    QCOMPARE(form->Check1->parentWidget(), form->Frame1);
    QCOMPARE(form->Check1->geometry(), ToPixels(Check1Rect, dpi));
    QCOMPARE(form->Command1->geometry(), ToPixels(Command1Rect, dpi));
    QCOMPARE(form->Text4->geometry(), ToPixels(Text4Rect, dpi));
    QCOMPARE(form->Label4->geometry(), ToPixels(Label4Rect, dpi));
    QCOMPARE(form->Text2->geometry(), ToPixels(Text2Rect, dpi));
    QCOMPARE(form->HScroll1->geometry(), ToPixels(HScroll1Rect, dpi));
  }

  // Captions overwritten by hand are restored from the channel table; channel 1 has no unit and
  // channel 19's is "%".
  void applyChannelCaptions() {
    auto form = MakeForm();
    form->Label2[1]->setText(QStringLiteral("junk"));
    form->Label1[40]->setText(QStringLiteral("junk"));
    form->ApplyChannelCaptions();
    QVERIFY(form->Label2[1]->text().isEmpty());
    QCOMPARE(form->Label1[40]->text(), QString::fromLatin1(ChannelTable[40].Name));
    QCOMPARE(form->Label2[19]->text(), QStringLiteral("%"));
  }

  void settingsApplied_data() {
    // QByteArray() is null and writes no file; QByteArray("") is empty but not null and writes an
    // empty one.
    QTest::addColumn<QByteArray>("conf");    // null: no conf.ini
    QTest::addColumn<QString>("imagePath");  // "{dir}" stands for the program's folder
    QTest::addColumn<bool>("buttonShown");
    QTest::newRow("no conf.ini") << QByteArray() << "{dir}/" << true;
    QTest::newRow("empty file") << QByteArray("") << "{dir}/" << true;
    QTest::newRow("comments only") << QByteArray("# IMAGE_PATH=/x/\r\n\r\n") << "{dir}/" << true;
    // Key and "yes" match in any case, and spaces around them are ignored.
    QTest::newRow("yes in any case") << QByteArray("screenshot = Yes  \r\n") << "{dir}/" << true;
    QTest::newRow("no") << QByteArray("SCREENSHOT=NO\r\n") << "{dir}/" << false;
    // Only a missing key or a "yes" shows the button; an empty value hides it, as "no" does.
    QTest::newRow("nothing after =") << QByteArray("SCREENSHOT=\r\n") << "{dir}/" << false;
    // Keys in any case; the value keeps its case, as paths here are case-sensitive.
    QTest::newRow("image path key in lower case")
        << QByteArray("image_path = /tmp/Shots/\r\n") << "/tmp/Shots/" << true;
    QTest::newRow("later line wins")
        << QByteArray("IMAGE_PATH=/A/\r\nIMAGE_PATH=/B/\r\n") << "/B/" << true;
  }
  void settingsApplied() {
    QFETCH(QByteArray, conf);
    QFETCH(QString, imagePath);
    QFETCH(bool, buttonShown);
    // isNull, not isEmpty, so the "empty file" row still writes its file.
    if (!conf.isNull()) {
      QFile file(dir_->filePath(QStringLiteral("conf.ini")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(conf);
    }
    auto form = MakeForm();
    // The expected path is read from the table, with "{dir}" replaced by the test folder.
    QCOMPARE(form->ImagePath, imagePath.replace(QStringLiteral("{dir}"), dir_->path()));
    QCOMPARE(form->Command1->isVisibleTo(form.get()), buttonShown);

    // Without the button there is no snapshot, and the button stays away.
    form->ImagePath = dir_->path() + "/";
    form->SaveWindowSnapshot();
    QCOMPARE(form->Command1->isVisibleTo(form.get()), buttonShown);
    // With no log loaded, the snapshot's name has nothing between its prefix and ".bmp".
    QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("kelvaron_.bmp"))), buttonShown);
  }

  void navigator_data() {
    QTest::addColumn<QList<int>>("firstOpen");  // records per log; empty: no first Open
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<QList<int>>("secondOpen");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("counters");  // after each log of the second Open
    // The counter shows position 1 even when the store holds no records.
    QTest::newRow("no records at the first Open")
        << QList<int>{} << 1 << QList<int>{0} << 1 << QStringList{"#1 / 0"};
    QTest::newRow("no records after an Open that filled slot 1")
        << QList<int>{3} << 1 << QList<int>{0} << 1 << QStringList{"#1 / 0"};
    // The position was 30 of 50; ten records pull it back to 10.
    QTest::newRow("range shrinks")
        << QList<int>{50} << 30 << QList<int>{10} << 10 << QStringList{"#10 / 10"};
    // Position 30 fits within 40 records, so it is kept.
    QTest::newRow("range grows") << QList<int>{50} << 30 << QList<int>{40} << 30
                                 << QStringList{"#30 / 40"};
    // Counters add up over the logs of one Open: 7, then 7 + 5 = 12, while the position stays at
    // 1.
    QTest::newRow("two logs in one Open")
        << QList<int>{} << 1 << QList<int>{7, 5} << 1 << QStringList{"#1 / 7", "#1 / 12"};
  }
  void navigator() {
    QFETCH(QList<int>, firstOpen);
    QFETCH(int, moveTo);
    QFETCH(QList<int>, secondOpen);
    QFETCH(int, position);
    QFETCH(QStringList, counters);
    auto form = MakeForm();
    // Seeds are spaced 100 apart per log, and each Open has its own base, so records from
    // different logs and Opens differ.
    auto openLogs = [&](const QList<int>& counts, const QString& prefix, int seed) {
      QStringList paths;
      for (int i = 0; i < counts.size(); ++i) {
        paths.append(WriteLog(prefix + QString::number(i) + ".kss", counts[i], seed + 100 * i));
      }
      Open(*form, paths);
    };
    if (!firstOpen.isEmpty()) {
      openLogs(firstOpen, QStringLiteral("first"), 1000);
      form->HScroll1->setValue(moveTo);
      QCOMPARE(form->Text2->text(),
               QStringLiteral("#%1 / %2").arg(moveTo).arg(form->Loader().RecordCount()));
      // Channel 7 is picked so the test can see the second Open put the selection back on 19.
      form->Option1[7]->click();
    }
    // Only the second Open's counters are compared.
    form->CountersAfterRefresh.clear();
    openLogs(secondOpen, QStringLiteral("second"), 2000);

    QVERIFY(form->HScroll1->isEnabled());
    QCOMPARE(form->HScroll1->value(), position);
    QCOMPARE(form->CountersAfterRefresh, counters);
    QCOMPARE(form->Text2->text(), counters.last());
    // Every Open selects channel 19, whatever was picked before.
    QCOMPARE(form->SelectedChannel, 19);
    QVERIFY(form->Option1[19]->isChecked());
    QVERIFY(!form->Option1[7]->isChecked());
    VerifyShows(*form, position);

    // Stepping shows the next record and never leaves the store's range.
    form->HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The next value is position + 1, capped at the record count but never below 1: 10 of 10 stays
    // 10, and an empty store stays at 1.
    const int next = std::min(position + 1, std::max(1, form->Loader().RecordCount()));
    QCOMPARE(form->HScroll1->value(), next);
    VerifyShows(*form, next);
  }

  void selectionColoursAndCaptions() {
    auto form = MakeForm();
    form->show();
    // The window must be exposed for the mouse clicks below to reach its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Open(*form, {WriteLog(QStringLiteral("pass1.kss"), 3)});
    // After a load channel 19 is selected; the frame's title is its name and its unit in brackets.
    QCOMPARE(form->Frame1->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    QCOMPARE(Base(form->Text1[19]), LightYellow.name());

    QTest::mouseClick(form->Option1[7], Qt::LeftButton);
    QCOMPARE(form->SelectedChannel, 7);
    QVERIFY(form->Option1[7]->isChecked());
    QVERIFY(!form->Option1[19]->isChecked());
    QCOMPARE(Base(form->Text1[7]), LightYellow.name());
    QCOMPARE(Base(form->Text1[19]), White.name());
    // The radio button is not unset by a second click.
    QTest::mouseClick(form->Option1[7], Qt::LeftButton);  // a second click keeps it set
    QVERIFY(form->Option1[7]->isChecked());

    form->SelectChannel(1);
    QCOMPARE(form->Frame1->title(), QStringLiteral("SYSTEM_PIC_RESET_FLAGS"));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      form->SelectChannel(channel);
      const QString name = QString::fromLatin1(ChannelTable[i].Name);
      const QString unit = QString::fromLatin1(ChannelTable[i].Unit);
      QCOMPARE(form->Frame1->title(), unit.isEmpty() ? name : name + " (" + unit + ")");
      // The chart follows the selected channel: row 2 holds record 2's value for it.
      QCOMPARE(form->MSChart1->RowValue(2), form->Loader().Records()[2].Values[i]);
    }
    // However often the selection moves, exactly one box is yellow.
    int yellow = 0;
    for (const QLineEdit* box : form->Text1) yellow += Base(box) == LightYellow.name() ? 1 : 0;
    QCOMPARE(yellow, 1);
  }

  void chartRowsLabelsAndForm() {
    KissLogWriter log;
    // Records with no reception time before them are labelled by record number.
    log.DataFrame(1).DataFrame(2);  // before any reception time: labelled by number
    log.TimeFrame(TimeText).DataFrame(3).DataFrame(4);
    // A time text without a date still gives its hours and minutes.
    log.TimeFrame("12:35:00.000 UTC;1").DataFrame(5);
    log.TimeFrame("late UTC;1").DataFrame(6);  // "UTC" too near the start
    log.TimeFrame("no time;1").DataFrame(7);   // no "UTC": an empty time text
    const QString path = dir_->filePath(QStringLiteral("times.kss"));
    QVERIFY(log.WriteTo(path));

    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Open(*form, {path});
    ChannelChart* chart = form->MSChart1;
    QCOMPARE(chart->RowCount(), 7);
    // Records 3 and 4 share TimeText's time, so both are labelled 12:34; rows 6 and 7 have no
    // usable time and take their numbers.
    const QStringList labels{"1", "2", "12:34", "12:34", "12:35", "6", "7"};
    for (int n = 1; n <= 7; ++n) {
      QCOMPARE(chart->RowLabel(n), labels[n - 1]);
      QCOMPARE(chart->RowValue(n), form->Loader().Records()[n].Values[19]);
    }
    // Check1 set means bars.
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);
    QCOMPARE(chart->SeriesSetting(), 1.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsImpulse);

    // Clicked near the left edge, on the indicator, rather than at the widget's centre.
    QTest::mouseClick(form->Check1, Qt::LeftButton, {}, QPoint(4, form->Check1->height() / 2));
    QVERIFY(!form->Check1->isChecked());
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Line);
    // Switching the form keeps the rows and the frame's title.
    QCOMPARE(chart->SeriesSetting(), 100.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(chart->RowCount(), 7);
    QCOMPARE(form->Frame1->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    form->Check1->click();
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);

    // The tooltip names the record under the pointer; zoom and pan stay within the rows.
    chart->replot();
    // replot first, so coordToPixel uses the current layout; the point is row 3's x in the middle
    // of the plot.
    const QPoint at(qRound(chart->xAxis->coordToPixel(3)), chart->axisRect()->center().y());
    const QString tip = chart->RowToolTipAt(at);
    QVERIFY2(tip.contains(QStringLiteral("Record 3")), qPrintable(tip));
    // The tip shows the record's full time text, not the short label.
    QVERIFY2(tip.contains(QStringLiteral("2014/05/10 12:34:56.789 UTC")), qPrintable(tip));
    // A range inside the rows is kept as set.
    chart->xAxis->setRange(2.0, 4.0);
    QCOMPARE(chart->xAxis->range().lower, 2.0);
    // The lower bound is held at 0.5, half a row before row 1.
    chart->xAxis->setRange(-50.0, 3.0);
    QCOMPARE(chart->xAxis->range().lower, 0.5);
    chart->ResetView();
    // Reset shows every row: seven rows end at 7.5.
    QCOMPARE(chart->xAxis->range().upper, 7.5);
  }

  // With no log, unchecking Check1 only switches the chart to a line; selection, rows and title
  // stay as they were.
  void emptyChartBeforeAnyLog() {
    auto form = MakeForm();
    form->Check1->click();
    QCOMPARE(form->SelectedChannel, 0);
    QCOMPARE(form->MSChart1->RowCount(), 0);
    QCOMPARE(form->MSChart1->ChartForm(), ChannelChart::Form::Line);
    QVERIFY(form->Frame1->title().isEmpty());
  }

  // c.kss has no time frame and a unit mark of 255, unlike a.kss and b.kss.
  void openWithChoice() {
    auto form = MakeForm();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10),
                            WriteLog(QStringLiteral("c.kss"), 4, 20, nullptr, 255)};
    Open(*form, paths);
    QCOMPARE(dialogs_.Asked, 1);
    QCOMPARE(form->List3, paths);
    // Records from all three logs: 2 + 3 + 4 = 9.
    QCOMPARE(form->Loader().RecordCount(), 9);
    QCOMPARE(form->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5", "#1 / 9"}));
    QCOMPARE(QString::fromStdString(form->Loader().CurrentFile()), paths.last());
    QCOMPARE(form->Text4->text(), paths.last());
    // The unit label follows the last log loaded, whose mark is 255.
    QCOMPARE(form->Label4->text(), QStringLiteral("UNIT B"));
    // c.kss has no time frame of its own: its records keep the time text b.kss left.
    QCOMPARE(form->Loader().Records()[9].UtcText, std::string("2014/05/10 12:34:56.789 UTC"));
    QVERIFY(form->MenuFileOpen->isEnabled());
    // The wait cursor is gone once the load ends.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // A cancel reloads the list of the previous Open from the start.
  void openCancelReloadsTheList() {
    auto form = MakeForm();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    Open(*form, paths);
    form->HScroll1->setValue(4);
    form->Option1[7]->click();
    form->CountersAfterRefresh.clear();

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    form->MenuFileOpen->trigger();
    QCOMPARE(form->List3, paths);
    QCOMPARE(form->Loader().RecordCount(), 5);
    // The first log's refresh moves the position into its range; the second keeps it.
    QCOMPARE(form->CountersAfterRefresh, (QStringList{"#2 / 2", "#2 / 5"}));
    // The reload resets the selection to 19, as any load does.
    QCOMPARE(form->SelectedChannel, 19);
    QCOMPARE(form->HScroll1->value(), 2);
    VerifyShows(*form, 2);
  }

  // A cancel with no earlier list loads nothing and leaves the navigator off.
  void openCancelFirstLoadsNothing() {
    auto form = MakeForm();
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    form->MenuFileOpen->trigger();
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(form->List3.isEmpty());
    QCOMPARE(form->Loader().RecordCount(), 0);
    QVERIFY(!form->HScroll1->isEnabled());
    QVERIFY(form->CountersAfterRefresh.isEmpty());
    for (const QLineEdit* box : form->Text1) QVERIFY(box->text().isEmpty());
  }

  // Too many files empties the store but keeps the list and the counter.
  void openTooLongLoadsNothing() {
    auto form = MakeForm();
    const QString path = WriteLog(QStringLiteral("a.kss"), 2);
    Open(*form, {path});
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::TooLong));
    form->MenuFileOpen->trigger();
    QCOMPARE(dialogs_.Messages.size(), 1);
    // The message is shown in German with the window's title and no icon.
    QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
    QCOMPARE(dialogs_.Messages[0].Title, form->windowTitle());
    QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::NoIcon);
    QCOMPARE(form->Loader().RecordCount(), 0);
    for (const QLineEdit* box : form->Text1) QVERIFY(box->text().isEmpty());
    QCOMPARE(form->List3, QStringList{path});
    QCOMPARE(form->Text2->text(), QStringLiteral("#1 / 2"));  // kept until the next refresh

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    // A later cancel reloads that kept list in full.
    form->MenuFileOpen->trigger();  // the previous list is still there for a cancel
    QCOMPARE(form->Loader().RecordCount(), 2);
  }

  // Logs named on the command line load without a dialog; a missing one stays in the list and
  // still gets its own refresh.
  void commandLineAndMissingLogs() {
    auto form = MakeForm();
    const QString missing = dir_->filePath(QStringLiteral("missing.kss"));
    form->OpenListedLogs(
        {WriteLog(QStringLiteral("a.kss"), 2), missing, WriteLog(QStringLiteral("b.kss"), 3, 10)});
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(form->List3.size(), 3);
    QCOMPARE(form->Loader().RecordCount(), 5);
    QCOMPARE(form->CountersAfterRefresh.size(), 3);
    // The error for the missing log is still shown after the log that follows it loads.
    QVERIFY2(form->Text4->text().startsWith(QStringLiteral("cannot read ") + missing),
             qPrintable(form->Text4->text()));
  }

  void busyAndRefusedDuringLoad() {
    auto form = MakeForm();
    const QString first = WriteLog(QStringLiteral("a.kss"), 20);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 50);
    // Runs at the first frame of the first log; the slots are called directly, past the disabled
    // actions, so the refusal must come from the slots themselves.
    form->OnFirstYield = [&] {
      // Commands that would disturb the load are refused while it runs.
      form->MenuFileOpenClick();
      form->WriteCSVFileClick();
      form->SaveWindowSnapshot();
      form->OpenListedLogs({first});
    };
    Open(*form, {first, second});
    // The nested Open asked no question.
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("a.csv"))));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("kelvaron_a.bmp"))));
    // 20 + 20 records: the nested OpenListedLogs neither added to nor restarted the load.
    QCOMPARE(form->Loader().RecordCount(), 40);

    // The probe keeps the latest yield, which is in the second log.
    QVERIFY(form->LastLoadState.has_value());  // taken during the second log
    const ProbeForm::LoadState state = *form->LastLoadState;
    QVERIFY(!state.OpenEnabled);
    QVERIFY(!state.CsvEnabled);
    QVERIFY(!state.TlmEnabled);
    QVERIFY(!state.SnapshotEnabled);
    // Navigating and picking channels stay possible while a load runs.
    QVERIFY(state.NavigatorEnabled);
    QVERIFY(state.OptionEnabled);
    QVERIFY(state.Busy);
    // The status shows the log being read.
    QCOMPARE(state.Status, second);

    // Every refused command is enabled again once the load ends.
    QVERIFY(form->MenuFileOpen->isEnabled());
    QVERIFY(form->WriteCSVFile->isEnabled());
    QVERIFY(form->WriteTLMFile->isEnabled());
    QVERIFY(form->Command1->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void closingDuringLoadStopsIt() {
    auto form = MakeForm();
    form->show();
    // 200 records make sure the first yield comes before the first log is done.
    const QString first = WriteLog(QStringLiteral("a.kss"), 200);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 500);
    form->OnFirstYield = [&] { form->close(); };
    Open(*form, {first, second});
    // Closing stops the load part way through the first log.
    QVERIFY(form->Loader().RecordCount() < 200);
    QCOMPARE(form->CountersAfterRefresh.size(), 1);  // the second log is never started
    // The window is left usable and without the wait cursor.
    QVERIFY(form->MenuFileOpen->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void droppedLogsLoadAsOneOpen() {
    auto form = MakeForm();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    // The drag must be accepted for the window to take the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    // Dropped logs load as one Open, without asking.
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(form->List3, paths);
    QCOMPARE(form->Loader().RecordCount(), 5);
    QCOMPARE(form->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5"}));
  }

  void fullStoreIsReported() {
    auto form = MakeForm();
    // Three frames more than the store holds: the store keeps Size of them and the status reports
    // the rest.
    Open(*form, {WriteLog(QStringLiteral("big.kss"), RecordStore::Size + 3)});
    QCOMPARE(form->Loader().RecordCount(), RecordStore::Size);
    QCOMPARE(form->HScroll1->maximum(), RecordStore::Size);
    QVERIFY2(form->Text4->text().contains(QStringLiteral("3 frames left out")),
             qPrintable(form->Text4->text()));
  }

  void exports() {
    auto form = MakeForm();
    form->WriteCSVFile->trigger();
    // With no log loaded, the CSV command only reports it.
    QCOMPARE(form->Text4->text(), QStringLiteral("no input file"));

    const QString path = WriteLog(QStringLiteral("pass1.kss"), 3, 0, TimeText, 255);
    Open(*form, {path});
    form->WriteCSVFile->trigger();
    // The CSV is named after the log and written beside it.
    const QString csv = dir_->filePath(QStringLiteral("pass1.csv"));
    QVERIFY(QFile::exists(csv));
    QCOMPARE(form->Text4->text(), csv + " has been written");

    // The TLM report is for the record on show, here record 2.
    form->HScroll1->setValue(2);
    form->WriteTLMFile->trigger();
    const QString tlm = dir_->filePath(QStringLiteral("pass1.tlm"));
    QCOMPARE(form->Text4->text(), tlm + " has been written");
    ValueTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      texts[static_cast<std::size_t>(channel)] =
          form->Text1[static_cast<std::size_t>(channel)]->text().toStdString();
    }
    QFile report(tlm);
    QVERIFY(report.open(QIODevice::ReadOnly));
    // The report must match the values in the boxes and the unit label's text.
    QCOMPARE(report.readAll().toStdString(), FormatTlmReport("UNIT B", texts));
  }

  void aboutBoxIsSingle() {
    auto form = MakeForm();
    form->show();
    form->MnuInfo->trigger();
    // QPointer turns null once the box is deleted.
    QPointer<InfoBox> first = form->Info();
    QVERIFY(first);
    form->MnuInfo->trigger();
    // A second trigger brings back the same box rather than making another.
    QCOMPARE(form->Info(), first.data());
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      boxes += qobject_cast<InfoBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    }
    QCOMPARE(boxes, 1);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(first->Label2->text(), QStringLiteral("Version 0.1    (10 May 2014)"));
    QCOMPARE(first->palette().color(QPalette::Window), White);
    QVERIFY(!first->Image1->pixmap().isNull());
    // The box is not modal.
    QVERIFY(form->isEnabled());  // the main window stays usable beside it

    first->close();
    // Closing deletes the box; QTRY_VERIFY keeps processing events until that has happened.
    QTRY_VERIFY(first.isNull());
    form->MnuInfo->trigger();  // loaded afresh
    QVERIFY(form->Info() != nullptr);
    // A freshly loaded box shows VersionText().
    QCOMPARE(form->Info()->Label2->text(), VersionText());
  }

  void snapshot_data() {
    QTest::addColumn<QString>("converter");  // "{recorder}": a script that keeps its arguments
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("imageFolder");  // below the test folder
    QTest::addColumn<QString>("bmpName");      // empty: no BMP is written
    QTest::addColumn<bool>("converterMissing");
    // The log's name already starts with "kelvaron_", so the prefix is not added again.
    QTest::newRow("converter runs, prefix not doubled") << "{recorder}"
                                                        << "kelvaron_pass1.kss"
                                                        << "shots dir/"
                                                        << "kelvaron_pass1.bmp" << false;
    QTest::newRow("harmless converter") << "/bin/true"
                                        << "pass1.kss"
                                        << "shots/"
                                        << "kelvaron_pass1.bmp" << false;
    // A log without an extension still gives a .bmp name.
    QTest::newRow("log without extension") << "/bin/true"
                                           << "pass1"
                                           << "shots/"
                                           << "kelvaron_pass1.bmp" << false;
    // A missing converter leaves the BMP saved and shows a message.
    QTest::newRow("converter missing") << "/nonexistent/nconvert"
                                       << "pass1.kss"
                                       << "shots/"
                                       << "kelvaron_pass1.bmp" << true;
    // With the folder missing no BMP is written, an error goes to the status line and no message
    // is shown.
    QTest::newRow("snapshot folder missing") << "/bin/true"
                                             << "pass1.kss"
                                             << "missing/"
                                             << "" << false;
  }
  void snapshot() {
    QFETCH(QString, converter);
    QFETCH(QString, log);
    QFETCH(QString, imageFolder);
    QFETCH(QString, bmpName);
    QFETCH(bool, converterMissing);

    const QString recorder = dir_->filePath(QStringLiteral("recorder.sh"));
    {
      QFile script(recorder);
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write(
          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
      // The script must be executable to run as the converter.
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (converter == QStringLiteral("{recorder}")) converter = recorder;
    auto form = MakeForm(converter);
    // The "missing/" row leaves its folder uncreated.
    if (imageFolder != QStringLiteral("missing/")) QVERIFY(QDir(dir_->path()).mkpath(imageFolder));
    form->ImagePath = dir_->filePath(imageFolder);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString logPath = WriteLog(log, 3);
    Open(*form, {logPath});

    // The snapshot comes from a real click on the button.
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    QVERIFY(form->Check1->isVisible());
    QVERIFY(form->Command1->isVisible());
    // The snapshot does not change which log is loaded.
    QCOMPARE(QString::fromStdString(form->Loader().CurrentFile()), logPath);  // unchanged

    if (bmpName.isEmpty()) {
      const QString bmp = form->ImagePath + "kelvaron_pass1.bmp";
      QVERIFY2(form->Text4->text().startsWith("cannot write " + bmp + ": "),
               qPrintable(form->Text4->text()));
      QVERIFY(!QFile::exists(bmp));
      QVERIFY(dialogs_.Messages.isEmpty());
      return;
    }
    const QString bmp = form->ImagePath + bmpName;
    const QImage image(bmp, "BMP");
    QVERIFY2(!image.isNull(), qPrintable(bmp));
    QCOMPARE(image.size(), form->ClientArea()->size());
    // The image holds the client area: its bottom-left corner has the window's background colour.
    QCOMPARE(image.pixelColor(2, image.height() - 2), LightGrey);
    // The log itself is left in place.
    QVERIFY(QFile::exists(logPath));
    if (converterMissing) {
      QCOMPARE(dialogs_.Messages.size(), 1);
      QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("nconvert.exe not found"));
      QCOMPARE(dialogs_.Messages[0].Title, QStringLiteral("Error"));
      QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::Information);
      QCOMPARE(form->Text4->text(), bmp + " saved");
      return;
    }
    QVERIFY(dialogs_.Messages.isEmpty());
    // The status names the converted file: ".bmp" replaced by ".png".
    QCOMPARE(form->Text4->text(), bmp.left(bmp.size() - 3) + "png converted and saved");
    if (converter == recorder) {
      QFile args(recorder + ".args");
      // The converter may still be running, so the file is waited for.
      QTRY_VERIFY(args.exists());
      QVERIFY(args.open(QIODevice::ReadOnly));
      QStringList expected;
      for (const std::string& arg : SnapshotConverterArguments(bmp.toStdString())) {
        expected.append(QString::fromStdString(arg));
      }
      // SkipEmptyParts drops the empty part after the script's last newline.
      QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), expected);
    }
  }
};

// QTEST_MAIN makes the QApplication the widgets need and runs every private slot in turn.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
