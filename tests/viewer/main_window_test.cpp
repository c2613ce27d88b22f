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
#include "viewer/about_box.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/main_window.h"

using namespace kelvaron;
using kelvaron::testing::KissLogWriter;

namespace {

const QColor LightGrey(240, 240, 240);
const QColor White(255, 255, 255);
const QColor LightYellow(255, 255, 192);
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

  OpenDialogAnswer AskForLogs(QWidget* /*parent*/) override {
    ++Asked;
    return Answers.isEmpty() ? OpenDialogAnswer{} : Answers.takeFirst();
  }
  void ShowMessage(QWidget* /*parent*/, const QString& text, const QString& title,
                   QMessageBox::Icon icon) override {
    Messages.append({text, title, icon});
  }
};

OpenDialogAnswer Choice(const QStringList& paths) {
  return {OpenDialogAnswer::Outcome::Choice, paths};
}
OpenDialogAnswer Answer(OpenDialogAnswer::Outcome outcome) {
  return {outcome, {}};
}

// The window with probes on the loader's hooks.
class ProbeWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  struct LoadState {
    bool OpenEnabled, CsvEnabled, TlmEnabled, SnapshotEnabled, NavigatorEnabled, OptionEnabled;
    bool Busy;
    QString Status;
  };
  QStringList CountersAfterRefresh;
  std::optional<LoadState> LastLoadState;  // taken at the latest yield of a load
  std::function<void()> OnFirstYield;

  void OnFileDone(const LoadResult& result) override {
    MainWindow::OnFileDone(result);
    CountersAfterRefresh.append(recordCounter->text());
  }
  void OnFrameRead() override {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    LastLoadState = LoadState{openAction->isEnabled(),
                              writeCsvAction->isEnabled(),
                              writeTlmAction->isEnabled(),
                              snapshotButton->isEnabled(),
                              recordScroll->isEnabled(),
                              channelOptions[7]->isEnabled(),
                              cursor != nullptr && cursor->shape() == Qt::WaitCursor,
                              statusLine->text()};
    if (OnFirstYield) std::exchange(OnFirstYield, nullptr)();
    MainWindow::OnFrameRead();
  }
};

QString Base(const QLineEdit* box) {
  return box->palette().color(QPalette::Base).name();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // A log of `records` mission frames after one reception-time frame; seeds start at `seed`.
  QString WriteLog(const QString& name, int records, int seed = 0, const char* time = TimeText,
                   std::uint8_t unitMark = 0) {
    KissLogWriter log;
    if (time != nullptr) log.TimeFrame(time);
    for (int i = 0; i < records; ++i) log.DataFrame(seed + i, unitMark);
    const QString path = dir_->filePath(name);
    if (!log.WriteTo(path)) qFatal("cannot write test log %s", qPrintable(path));
    return path;
  }
  std::unique_ptr<ProbeWindow> MakeWindow(const QString& converter = QStringLiteral("/bin/true")) {
    return std::make_unique<ProbeWindow>(MainWindowOptions{dir_->path(), &dialogs_, converter});
  }
  void Open(MainWindow& window, const QStringList& paths) {
    dialogs_.Answers.append(Choice(paths));
    window.openAction->trigger();
  }
  // The grid shows slot n of the store.
  static void VerifyShows(const MainWindow& window, int n) {
    const TelemetryRecord& record = window.Loader().Records()[n];
    for (int channel = 0; channel < ChannelCount; ++channel) {
      QCOMPARE(window.valueBoxes[static_cast<std::size_t>(channel)]->text(),
               QString::fromStdString(
                   FormatChannelValue(channel, record.Values[static_cast<std::size_t>(channel)],
                                      window.DecimalSeparator())));
    }
    QCOMPARE(window.timeLabel->text(), QString::fromLatin1(record.UtcText));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  FakeDialogs dialogs_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = FakeDialogs();
  }

  void startUpState() {
    auto window = MakeWindow();
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("KELVARON Telemetry Decoder (")));
    const double dpi = window->ClientArea()->logicalDpiX();
    QCOMPARE(window->ClientArea()->size(),
             QSize(TwipsToPixels(ClientWidthTwips, dpi), TwipsToPixels(ClientHeightTwips, dpi)));
    QCOMPARE(window->ClientArea()->palette().color(QPalette::Window), LightGrey);
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      QVERIFY(window->valueBoxes[i]->text().isEmpty());
      QVERIFY(window->valueBoxes[i]->isReadOnly());
      QCOMPARE(Base(window->valueBoxes[i]), LightGrey.name());
      QVERIFY(!window->channelOptions[i]->isChecked());
    }
    QVERIFY(window->chartFrame->title().isEmpty());
    QVERIFY(window->timeLabel->text().isEmpty());
    QVERIFY(window->unitLabel->text().isEmpty());
    QVERIFY(window->recordCounter->text().isEmpty());
    QVERIFY(window->statusLine->text().isEmpty());
    QVERIFY(!window->recordScroll->isEnabled());
    QCOMPARE(window->recordScroll->minimum(), 1);
    QCOMPARE(window->recordScroll->value(), 1);
    QVERIFY(window->barsBox->isChecked());
    QCOMPARE(window->barsBox->text(), QStringLiteral("B"));
    QCOMPARE(window->snapshotButton->text(), QStringLiteral("S"));
    QVERIFY(window->snapshotButton->isVisibleTo(window.get()));
    QCOMPARE(window->Loader().RecordCount(), 0);
    QCOMPARE(window->SelectedChannel, 0);
    QCOMPARE(window->ImagePath, dir_->path() + "/");
    QCOMPARE(window->snapshotCanvas.size(), window->ClientArea()->size());
    QCOMPARE(window->chart->toolTip(), QStringLiteral("graphical value"));
    QCOMPARE(window->chart->RowCount(), 0);

    QStringList bar;
    for (QAction* action : window->menuBar()->actions()) bar.append(action->text());
    QCOMPARE(bar, (QStringList{"File", "TLM File", "Info"}));
    QCOMPARE(window->fileMenu->actions(),
             (QList<QAction*>{window->openAction, window->exitAction}));
    QCOMPARE(window->openAction->text(), QStringLiteral("Open"));
    QCOMPARE(window->exitAction->text(), QStringLiteral("Exit"));
    QCOMPARE(
        window->tlmMenu->actions(),
        (QList<QAction*>{window->writeCsvAction, window->writeTlmAction, window->saveChartAction}));
    QCOMPARE(window->writeCsvAction->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(window->writeTlmAction->text(), QStringLiteral("Write TLM File"));
    QCOMPARE(window->saveChartAction->text(), QStringLiteral("Save Chart As…"));
    QCOMPARE(window->infoAction->menu(), nullptr);  // a command of its own
  }

  void gridLayout() {
    auto window = MakeWindow();
    const double dpi = window->ClientArea()->logicalDpiX();
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      const ChannelRowRects rects = ChannelRowRectsOf(channel);
      QCOMPARE(window->channelOptions[i]->geometry(), ToPixels(rects.Option, dpi));
      QCOMPARE(window->nameLabels[i]->geometry(), ToPixels(rects.Name, dpi));
      QCOMPARE(window->valueBoxes[i]->geometry(), ToPixels(rects.Value, dpi));
      QCOMPARE(window->unitLabels[i]->geometry(), ToPixels(rects.Unit, dpi));
      QCOMPARE(window->nameLabels[i]->text(), QString::fromLatin1(ChannelTable[i].Name));
      QCOMPARE(window->unitLabels[i]->text(), QString::fromLatin1(ChannelTable[i].Unit));
    }
    // Column 4's last row is free for the time label: no control starts in it (those of
    // the row above reach a little into it, as every row's taller boxes do).
    const QRect freeCell = ToPixels({10200, 120 + 240 * 39, 3135, 255}, dpi);
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      for (const QWidget* control :
           std::initializer_list<const QWidget*>{window->channelOptions[i], window->nameLabels[i],
                                                 window->valueBoxes[i], window->unitLabels[i]}) {
        QVERIFY2(!freeCell.contains(control->geometry().topLeft()),
                 qPrintable(control->objectName()));
      }
    }
    QCOMPARE(window->timeLabel->geometry(), ToPixels(TimeLabelRect, dpi));
    QCOMPARE(window->chartFrame->geometry(), ToPixels(ChartFrameRect, dpi));
    QCOMPARE(window->chart->parentWidget(), window->chartFrame);
    QCOMPARE(window->chart->geometry(), ToPixels(ChartRect, dpi));
    QCOMPARE(window->barsBox->parentWidget(), window->chartFrame);
    QCOMPARE(window->barsBox->geometry(), ToPixels(BarsBoxRect, dpi));
    QCOMPARE(window->snapshotButton->geometry(), ToPixels(SnapshotButtonRect, dpi));
    QCOMPARE(window->statusLine->geometry(), ToPixels(StatusLineRect, dpi));
    QCOMPARE(window->unitLabel->geometry(), ToPixels(UnitLabelRect, dpi));
    QCOMPARE(window->recordCounter->geometry(), ToPixels(RecordCounterRect, dpi));
    QCOMPARE(window->recordScroll->geometry(), ToPixels(RecordScrollRect, dpi));
  }

  void applyChannelCaptions() {
    auto window = MakeWindow();
    window->unitLabels[1]->setText(QStringLiteral("junk"));
    window->nameLabels[40]->setText(QStringLiteral("junk"));
    window->ApplyChannelCaptions();
    QVERIFY(window->unitLabels[1]->text().isEmpty());
    QCOMPARE(window->nameLabels[40]->text(), QString::fromLatin1(ChannelTable[40].Name));
    QCOMPARE(window->unitLabels[19]->text(), QStringLiteral("%"));
  }

  void settingsApplied_data() {
    QTest::addColumn<QByteArray>("conf");    // null: no conf.ini
    QTest::addColumn<QString>("imagePath");  // "{dir}" stands for the program's folder
    QTest::addColumn<bool>("buttonShown");
    QTest::newRow("no conf.ini") << QByteArray() << "{dir}/" << true;
    QTest::newRow("empty file") << QByteArray("") << "{dir}/" << true;
    QTest::newRow("comments only") << QByteArray("# IMAGE_PATH=/x/\r\n\r\n") << "{dir}/" << true;
    QTest::newRow("yes in any case") << QByteArray("screenshot = Yes  \r\n") << "{dir}/" << true;
    QTest::newRow("no") << QByteArray("SCREENSHOT=NO\r\n") << "{dir}/" << false;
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
    if (!conf.isNull()) {
      QFile file(dir_->filePath(QStringLiteral("conf.ini")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(conf);
    }
    auto window = MakeWindow();
    QCOMPARE(window->ImagePath, imagePath.replace(QStringLiteral("{dir}"), dir_->path()));
    QCOMPARE(window->snapshotButton->isVisibleTo(window.get()), buttonShown);

    // Without the button there is no snapshot, and the button stays away.
    window->ImagePath = dir_->path() + "/";
    window->SaveWindowSnapshot();
    QCOMPARE(window->snapshotButton->isVisibleTo(window.get()), buttonShown);
    QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("kelvaron_.bmp"))), buttonShown);
  }

  void navigator_data() {
    QTest::addColumn<QList<int>>("firstOpen");  // records per log; empty: no first Open
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<QList<int>>("secondOpen");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("counters");  // after each log of the second Open
    QTest::newRow("no records at the first Open")
        << QList<int>{} << 1 << QList<int>{0} << 1 << QStringList{"#1 / 0"};
    QTest::newRow("no records after an Open that filled slot 1")
        << QList<int>{3} << 1 << QList<int>{0} << 1 << QStringList{"#1 / 0"};
    QTest::newRow("range shrinks")
        << QList<int>{50} << 30 << QList<int>{10} << 10 << QStringList{"#10 / 10"};
    QTest::newRow("range grows") << QList<int>{50} << 30 << QList<int>{40} << 30
                                 << QStringList{"#30 / 40"};
    QTest::newRow("two logs in one Open")
        << QList<int>{} << 1 << QList<int>{7, 5} << 1 << QStringList{"#1 / 7", "#1 / 12"};
  }
  void navigator() {
    QFETCH(QList<int>, firstOpen);
    QFETCH(int, moveTo);
    QFETCH(QList<int>, secondOpen);
    QFETCH(int, position);
    QFETCH(QStringList, counters);
    auto window = MakeWindow();
    auto openLogs = [&](const QList<int>& counts, const QString& prefix, int seed) {
      QStringList paths;
      for (int i = 0; i < counts.size(); ++i) {
        paths.append(WriteLog(prefix + QString::number(i) + ".kss", counts[i], seed + 100 * i));
      }
      Open(*window, paths);
    };
    if (!firstOpen.isEmpty()) {
      openLogs(firstOpen, QStringLiteral("first"), 1000);
      window->recordScroll->setValue(moveTo);
      QCOMPARE(window->recordCounter->text(),
               QStringLiteral("#%1 / %2").arg(moveTo).arg(window->Loader().RecordCount()));
      window->channelOptions[7]->click();
    }
    window->CountersAfterRefresh.clear();
    openLogs(secondOpen, QStringLiteral("second"), 2000);

    QVERIFY(window->recordScroll->isEnabled());
    QCOMPARE(window->recordScroll->value(), position);
    QCOMPARE(window->CountersAfterRefresh, counters);
    QCOMPARE(window->recordCounter->text(), counters.last());
    QCOMPARE(window->SelectedChannel, 19);
    QVERIFY(window->channelOptions[19]->isChecked());
    QVERIFY(!window->channelOptions[7]->isChecked());
    VerifyShows(*window, position);

    // Stepping shows the next record and never leaves the store's range.
    window->recordScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int next = std::min(position + 1, std::max(1, window->Loader().RecordCount()));
    QCOMPARE(window->recordScroll->value(), next);
    VerifyShows(*window, next);
  }

  void selectionColoursAndCaptions() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 3)});
    QCOMPARE(window->chartFrame->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    QCOMPARE(Base(window->valueBoxes[19]), LightYellow.name());

    QTest::mouseClick(window->channelOptions[7], Qt::LeftButton);
    QCOMPARE(window->SelectedChannel, 7);
    QVERIFY(window->channelOptions[7]->isChecked());
    QVERIFY(!window->channelOptions[19]->isChecked());
    QCOMPARE(Base(window->valueBoxes[7]), LightYellow.name());
    QCOMPARE(Base(window->valueBoxes[19]), White.name());
    QTest::mouseClick(window->channelOptions[7], Qt::LeftButton);  // a second click keeps it set
    QVERIFY(window->channelOptions[7]->isChecked());

    window->SelectChannel(1);
    QCOMPARE(window->chartFrame->title(), QStringLiteral("SYSTEM_PIC_RESET_FLAGS"));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      window->SelectChannel(channel);
      const QString name = QString::fromLatin1(ChannelTable[i].Name);
      const QString unit = QString::fromLatin1(ChannelTable[i].Unit);
      QCOMPARE(window->chartFrame->title(), unit.isEmpty() ? name : name + " (" + unit + ")");
      QCOMPARE(window->chart->RowValue(2), window->Loader().Records()[2].Values[i]);
    }
    int yellow = 0;
    for (const QLineEdit* box : window->valueBoxes)
      yellow += Base(box) == LightYellow.name() ? 1 : 0;
    QCOMPARE(yellow, 1);
  }

  void chartRowsLabelsAndForm() {
    KissLogWriter log;
    log.DataFrame(1).DataFrame(2);  // before any reception time: labelled by number
    log.TimeFrame(TimeText).DataFrame(3).DataFrame(4);
    log.TimeFrame("12:35:00.000 UTC;1").DataFrame(5);
    log.TimeFrame("late UTC;1").DataFrame(6);  // "UTC" too near the start
    log.TimeFrame("no time;1").DataFrame(7);   // no "UTC": an empty time text
    const QString path = dir_->filePath(QStringLiteral("times.kss"));
    QVERIFY(log.WriteTo(path));

    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {path});
    ChannelChart* chart = window->chart;
    QCOMPARE(chart->RowCount(), 7);
    const QStringList labels{"1", "2", "12:34", "12:34", "12:35", "6", "7"};
    for (int n = 1; n <= 7; ++n) {
      QCOMPARE(chart->RowLabel(n), labels[n - 1]);
      QCOMPARE(chart->RowValue(n), window->Loader().Records()[n].Values[19]);
    }
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);
    QCOMPARE(chart->SeriesSetting(), 1.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsImpulse);

    QTest::mouseClick(window->barsBox, Qt::LeftButton, {},
                      QPoint(4, window->barsBox->height() / 2));
    QVERIFY(!window->barsBox->isChecked());
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Line);
    QCOMPARE(chart->SeriesSetting(), 100.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(chart->RowCount(), 7);
    QCOMPARE(window->chartFrame->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    window->barsBox->click();
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);

    // The tooltip names the record under the pointer; zoom and pan stay within the rows.
    chart->replot();
    const QPoint at(qRound(chart->xAxis->coordToPixel(3)), chart->axisRect()->center().y());
    const QString tip = chart->RowToolTipAt(at);
    QVERIFY2(tip.contains(QStringLiteral("Record 3")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("2014/05/10 12:34:56.789 UTC")), qPrintable(tip));
    chart->xAxis->setRange(2.0, 4.0);
    QCOMPARE(chart->xAxis->range().lower, 2.0);
    chart->xAxis->setRange(-50.0, 3.0);
    QCOMPARE(chart->xAxis->range().lower, 0.5);
    chart->ResetView();
    QCOMPARE(chart->xAxis->range().upper, 7.5);
  }

  void emptyChartBeforeAnyLog() {
    auto window = MakeWindow();
    window->barsBox->click();
    QCOMPARE(window->SelectedChannel, 0);
    QCOMPARE(window->chart->RowCount(), 0);
    QCOMPARE(window->chart->ChartForm(), ChannelChart::Form::Line);
    QVERIFY(window->chartFrame->title().isEmpty());
  }

  void openWithChoice() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10),
                            WriteLog(QStringLiteral("c.kss"), 4, 20, nullptr, 255)};
    Open(*window, paths);
    QCOMPARE(dialogs_.Asked, 1);
    QCOMPARE(window->chosenFiles, paths);
    QCOMPARE(window->Loader().RecordCount(), 9);
    QCOMPARE(window->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5", "#1 / 9"}));
    QCOMPARE(QString::fromStdString(window->Loader().CurrentFile()), paths.last());
    QCOMPARE(window->statusLine->text(), paths.last());
    QCOMPARE(window->unitLabel->text(), QStringLiteral("UNIT B"));
    // c.kss has no time frame of its own: its records keep the time text b.kss left.
    QCOMPARE(window->Loader().Records()[9].UtcText, std::string("2014/05/10 12:34:56.789 UTC"));
    QVERIFY(window->openAction->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void openCancelReloadsTheList() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    Open(*window, paths);
    window->recordScroll->setValue(4);
    window->channelOptions[7]->click();
    window->CountersAfterRefresh.clear();

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->openAction->trigger();
    QCOMPARE(window->chosenFiles, paths);
    QCOMPARE(window->Loader().RecordCount(), 5);
    // The first log's refresh moves the position into its range; the second keeps it.
    QCOMPARE(window->CountersAfterRefresh, (QStringList{"#2 / 2", "#2 / 5"}));
    QCOMPARE(window->SelectedChannel, 19);
    QCOMPARE(window->recordScroll->value(), 2);
    VerifyShows(*window, 2);
  }

  void openCancelFirstLoadsNothing() {
    auto window = MakeWindow();
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->openAction->trigger();
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(window->chosenFiles.isEmpty());
    QCOMPARE(window->Loader().RecordCount(), 0);
    QVERIFY(!window->recordScroll->isEnabled());
    QVERIFY(window->CountersAfterRefresh.isEmpty());
    for (const QLineEdit* box : window->valueBoxes) QVERIFY(box->text().isEmpty());
  }

  void openTooLongLoadsNothing() {
    auto window = MakeWindow();
    const QString path = WriteLog(QStringLiteral("a.kss"), 2);
    Open(*window, {path});
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::TooLong));
    window->openAction->trigger();
    QCOMPARE(dialogs_.Messages.size(), 1);
    QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
    QCOMPARE(dialogs_.Messages[0].Title, window->windowTitle());
    QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::NoIcon);
    QCOMPARE(window->Loader().RecordCount(), 0);
    for (const QLineEdit* box : window->valueBoxes) QVERIFY(box->text().isEmpty());
    QCOMPARE(window->chosenFiles, QStringList{path});
    QCOMPARE(window->recordCounter->text(),
             QStringLiteral("#1 / 2"));  // kept until the next refresh

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->openAction->trigger();  // the previous list is still there for a cancel
    QCOMPARE(window->Loader().RecordCount(), 2);
  }

  void commandLineAndMissingLogs() {
    auto window = MakeWindow();
    const QString missing = dir_->filePath(QStringLiteral("missing.kss"));
    window->OpenListedLogs(
        {WriteLog(QStringLiteral("a.kss"), 2), missing, WriteLog(QStringLiteral("b.kss"), 3, 10)});
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(window->chosenFiles.size(), 3);
    QCOMPARE(window->Loader().RecordCount(), 5);
    QCOMPARE(window->CountersAfterRefresh.size(), 3);
    QVERIFY2(window->statusLine->text().startsWith(QStringLiteral("cannot read ") + missing),
             qPrintable(window->statusLine->text()));
  }

  void busyAndRefusedDuringLoad() {
    auto window = MakeWindow();
    const QString first = WriteLog(QStringLiteral("a.kss"), 20);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 50);
    window->OnFirstYield = [&] {
      // Commands that would disturb the load are refused while it runs.
      window->OnOpenTriggered();
      window->OnWriteCsvTriggered();
      window->SaveWindowSnapshot();
      window->OpenListedLogs({first});
    };
    Open(*window, {first, second});
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("a.csv"))));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("kelvaron_a.bmp"))));
    QCOMPARE(window->Loader().RecordCount(), 40);

    QVERIFY(window->LastLoadState.has_value());  // taken during the second log
    const ProbeWindow::LoadState state = *window->LastLoadState;
    QVERIFY(!state.OpenEnabled);
    QVERIFY(!state.CsvEnabled);
    QVERIFY(!state.TlmEnabled);
    QVERIFY(!state.SnapshotEnabled);
    QVERIFY(state.NavigatorEnabled);
    QVERIFY(state.OptionEnabled);
    QVERIFY(state.Busy);
    QCOMPARE(state.Status, second);

    QVERIFY(window->openAction->isEnabled());
    QVERIFY(window->writeCsvAction->isEnabled());
    QVERIFY(window->writeTlmAction->isEnabled());
    QVERIFY(window->snapshotButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void closingDuringLoadStopsIt() {
    auto window = MakeWindow();
    window->show();
    const QString first = WriteLog(QStringLiteral("a.kss"), 200);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 500);
    window->OnFirstYield = [&] { window->close(); };
    Open(*window, {first, second});
    QVERIFY(window->Loader().RecordCount() < 200);
    QCOMPARE(window->CountersAfterRefresh.size(), 1);  // the second log is never started
    QVERIFY(window->openAction->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void droppedLogsLoadAsOneOpen() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(window->chosenFiles, paths);
    QCOMPARE(window->Loader().RecordCount(), 5);
    QCOMPARE(window->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5"}));
  }

  void fullStoreIsReported() {
    auto window = MakeWindow();
    Open(*window, {WriteLog(QStringLiteral("big.kss"), RecordStore::Size + 3)});
    QCOMPARE(window->Loader().RecordCount(), RecordStore::Size);
    QCOMPARE(window->recordScroll->maximum(), RecordStore::Size);
    QVERIFY2(window->statusLine->text().contains(QStringLiteral("3 frames left out")),
             qPrintable(window->statusLine->text()));
  }

  void exports() {
    auto window = MakeWindow();
    window->writeCsvAction->trigger();
    QCOMPARE(window->statusLine->text(), QStringLiteral("no input file"));

    const QString path = WriteLog(QStringLiteral("pass1.kss"), 3, 0, TimeText, 255);
    Open(*window, {path});
    window->writeCsvAction->trigger();
    const QString csv = dir_->filePath(QStringLiteral("pass1.csv"));
    QVERIFY(QFile::exists(csv));
    QCOMPARE(window->statusLine->text(), csv + " has been written");

    window->recordScroll->setValue(2);
    window->writeTlmAction->trigger();
    const QString tlm = dir_->filePath(QStringLiteral("pass1.tlm"));
    QCOMPARE(window->statusLine->text(), tlm + " has been written");
    ValueTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      texts[static_cast<std::size_t>(channel)] =
          window->valueBoxes[static_cast<std::size_t>(channel)]->text().toStdString();
    }
    QFile report(tlm);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll().toStdString(), FormatTlmReport("UNIT B", texts));
  }

  void aboutBoxIsSingle() {
    auto window = MakeWindow();
    window->show();
    window->infoAction->trigger();
    QPointer<AboutBox> first = window->About();
    QVERIFY(first);
    window->infoAction->trigger();
    QCOMPARE(window->About(), first.data());
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      boxes += qobject_cast<AboutBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    }
    QCOMPARE(boxes, 1);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(first->versionLabel->text(), QStringLiteral("Version 0.1    (10 May 2014)"));
    QCOMPARE(first->palette().color(QPalette::Window), White);
    QVERIFY(!first->pictureLabel->pixmap().isNull());
    QVERIFY(window->isEnabled());  // the main window stays usable beside it

    first->close();
    QTRY_VERIFY(first.isNull());
    window->infoAction->trigger();  // loaded afresh
    QVERIFY(window->About() != nullptr);
    QCOMPARE(window->About()->versionLabel->text(), VersionText());
  }

  void snapshotNeverOverwritesALoadedLog() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The snapshot of this log in the log's own folder would take the log's name.
    const QString log = WriteLog(QStringLiteral("kelvaron_pass1.bmp"), 3);
    QFile before(log);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    Open(*window, {log});
    window->ImagePath = dir_->path() + "/";

    QTest::mouseClick(window->snapshotButton, Qt::LeftButton);
    QCOMPARE(window->statusLine->text(), "cannot write " + log + ": it is one of the loaded logs");
    QVERIFY(window->barsBox->isVisible());
    QVERIFY(window->snapshotButton->isVisible());
    QFile after(log);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QVERIFY(dialogs_.Messages.isEmpty());
  }

  void snapshot_data() {
    QTest::addColumn<QString>("converter");  // "{recorder}": a script that keeps its arguments
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("imageFolder");  // below the test folder
    QTest::addColumn<QString>("bmpName");      // empty: no BMP is written
    QTest::addColumn<bool>("converterMissing");
    QTest::newRow("converter runs, prefix not doubled") << "{recorder}"
                                                        << "kelvaron_pass1.kss"
                                                        << "shots dir/"
                                                        << "kelvaron_pass1.bmp" << false;
    QTest::newRow("harmless converter") << "/bin/true"
                                        << "pass1.kss"
                                        << "shots/"
                                        << "kelvaron_pass1.bmp" << false;
    QTest::newRow("log without extension") << "/bin/true"
                                           << "pass1"
                                           << "shots/"
                                           << "kelvaron_pass1.bmp" << false;
    QTest::newRow("converter missing") << "/nonexistent/nconvert"
                                       << "pass1.kss"
                                       << "shots/"
                                       << "kelvaron_pass1.bmp" << true;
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
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (converter == QStringLiteral("{recorder}")) converter = recorder;
    auto window = MakeWindow(converter);
    if (imageFolder != QStringLiteral("missing/")) QVERIFY(QDir(dir_->path()).mkpath(imageFolder));
    window->ImagePath = dir_->filePath(imageFolder);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString logPath = WriteLog(log, 3);
    Open(*window, {logPath});

    QTest::mouseClick(window->snapshotButton, Qt::LeftButton);
    QVERIFY(window->barsBox->isVisible());
    QVERIFY(window->snapshotButton->isVisible());
    QCOMPARE(QString::fromStdString(window->Loader().CurrentFile()), logPath);  // unchanged

    if (bmpName.isEmpty()) {
      const QString bmp = window->ImagePath + "kelvaron_pass1.bmp";
      QVERIFY2(window->statusLine->text().startsWith("cannot write " + bmp + ": "),
               qPrintable(window->statusLine->text()));
      QVERIFY(!QFile::exists(bmp));
      QVERIFY(dialogs_.Messages.isEmpty());
      return;
    }
    const QString bmp = window->ImagePath + bmpName;
    const QImage image(bmp, "BMP");
    QVERIFY2(!image.isNull(), qPrintable(bmp));
    QCOMPARE(image.size(), window->ClientArea()->size());
    QCOMPARE(image.pixelColor(2, image.height() - 2), LightGrey);
    QVERIFY(QFile::exists(logPath));
    if (converterMissing) {
      QCOMPARE(dialogs_.Messages.size(), 1);
      QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("nconvert.exe not found"));
      QCOMPARE(dialogs_.Messages[0].Title, QStringLiteral("Error"));
      QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::Information);
      QCOMPARE(window->statusLine->text(), bmp + " saved");
      return;
    }
    QVERIFY(dialogs_.Messages.isEmpty());
    QCOMPARE(window->statusLine->text(), bmp.left(bmp.size() - 3) + "png converted and saved");
    if (converter == recorder) {
      QFile args(recorder + ".args");
      QTRY_VERIFY(args.exists());
      QVERIFY(args.open(QIODevice::ReadOnly));
      QStringList expected;
      for (const std::string& arg : SnapshotConverterArguments(bmp.toStdString())) {
        expected.append(QString::fromStdString(arg));
      }
      QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), expected);
    }
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
