// The main window under the offscreen platform: layout, start-up, settings, navigation,
// channel selection and chart, Open with a scripted dialog, the load's busy state, exports,
// the about box and the window snapshot. Every test builds its own logs and window.

#include <functional>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "export/csv_export.h"
#include "export/snapshot.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "telemetry/value_format.h"
#include "tests/viewer/window_test_support.h"
#include "viewer/about_box.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_description.h"
#include "viewer/channel_grid.h"
#include "viewer/goto_dialog.h"
#include "viewer/main_window.h"
#include "viewer/record_strip.h"

using namespace kelvaron;
using kelvaron::testing::KissLogWriter;
using kelvaron::testing::WindowFixture;
namespace test = kelvaron::test;

namespace {

// The start-up colours the tests compare: LightGrey is the client area's background and every
// value box's base before a log is loaded; after a load the selected channel's box turns
// LightYellow and the other boxes White. Comparisons go through QColor::name(), so only the RGB
// part counts.
const QColor LightGrey(240, 240, 240);
const QColor White(255, 255, 255);
const QColor LightYellow(255, 255, 192);
// Reception-time frame text used by most logs here. The window keeps the part up to and including
// "UTC" as a record's time text: openWithChoice compares UtcText against it, and the chart labels
// its records "12:34". The fields after "UTC" are never checked.
constexpr const char* TimeText = "2014/05/10 12:34:56.789 UTC;1;2;3";

// Scripted dialog answers. Choice hands back the given paths as if picked in the open dialog.
// Answer gives a bare outcome such as Cancel or TooLong with no paths. Tests append them to
// dialogs_.Answers before triggering Open.
OpenDialogAnswer Choice(const QStringList& paths) {
  return {OpenDialogAnswer::Outcome::Choice, paths};
}
OpenDialogAnswer Answer(OpenDialogAnswer::Outcome outcome) {
  return {outcome, {}};
}

// The window with probes on its loads: the counter after each log's refresh, the window's
// state at every slice read, and a hook at the first turn of the loop during a load (the start
// of its first log).
class ProbeWindow : public MainWindow {
 public:
  // Each probe is a lambda on a ViewerSession signal, so it runs inside the load. The tests can
  // then see the window mid-load rather than only after Open returns.
  explicit ProbeWindow(MainWindowOptions options) : MainWindow(std::move(options)) {
    // One entry per finished log. For logs of 2, 3 and 4 records loaded in one Open, this yields
    // "#1 / 2", "#1 / 5" and "#1 / 9", because the total grows while the position stays at 1.
    connect(&Session(), &ViewerSession::FileLoaded, this,
            [this] { CountersAfterRefresh.append(Strip().CounterText()); });
    connect(&Session(), &ViewerSession::FileStarting, this, [this] {
      // std::exchange clears the hook before calling it. The hook therefore runs once only, even
      // if it re-enters the window (triggering Open, closing it) and a later log fires
      // FileStarting again.
      if (OnFirstYield) std::exchange(OnFirstYield, nullptr)();
    });
    connect(&Session(), &ViewerSession::LoadProgress, this, [this] {
      // Busy is true only when an override cursor exists and it is the wait cursor. Without the
      // null check, calling shape() with no override cursor would dereference null.
      const QCursor* cursor = QGuiApplication::overrideCursor();
      // Each slice overwrites the previous state, so after the load LastLoadState describes the
      // last slice read. With two logs that slice belongs to the second log, which is why
      // busyAndRefusedDuringLoad expects the second path in Status.
      LastLoadState = LoadState{Actions().Open->isEnabled(),
                                Actions().WriteCsv->isEnabled(),
                                Actions().WriteTlm->isEnabled(),
                                Strip().SnapshotButton()->isEnabled(),
                                Strip().Navigator()->isEnabled(),
                                Grid().OptionButton(7)->isEnabled(),
                                cursor != nullptr && cursor->shape() == Qt::WaitCursor,
                                Strip().StatusText()};
    });
  }

  // Snapshot of the controls a load disables or leaves usable. Open, the CSV and TLM exports and
  // the snapshot button must be off, while the navigator and a channel option stay on. Busy
  // records the wait cursor, and Status holds the status text at that moment.
  struct LoadState {
    bool OpenEnabled, CsvEnabled, TlmEnabled, SnapshotEnabled, NavigatorEnabled, OptionEnabled;
    bool Busy;
    QString Status;
  };
  QStringList CountersAfterRefresh;
  std::optional<LoadState> LastLoadState;  // taken at the latest slice of a load
  // Called at the first FileStarting of a load, which is the start of its first log. Tests use it
  // to issue commands or close the window while the load is running.
  std::function<void()> OnFirstYield;
};

// Returns the box's base colour as #rrggbb, so it can be compared with the constants' name()
// whatever the alpha channel holds.
QString Base(const QLineEdit* box) {
  return box->palette().color(QPalette::Base).name();
}

// Whether the box shows all of its text: after painting, its first character sits at the
// left edge of the text area and its last at the right edge, so nothing has scrolled away.
bool ShowsWholeText(QLineEdit* box) {
  box->grab();  // lays the text out as it is painted
  // Samples one pixel in from each edge at mid height. Position 0 at the left and text().size() at
  // the right mean neither end has scrolled out of view. For "#10000 / 10000" the right sample
  // must map to position 14.
  const QRect area = box->contentsRect();
  const int y = area.center().y();
  return box->cursorPositionAt(QPoint(area.left() + 1, y)) == 0 &&
         box->cursorPositionAt(QPoint(area.right() - 1, y)) == box->text().size();
}

}  // namespace

// The class is a QObject so that QtTest runs its private slots as test functions. WindowFixture,
// inherited as protected, supplies dir_, dialogs_ and helpers such as Open, WaitIdle and
// VerifyShows.
class MainWindowTest : public QObject, protected WindowFixture {
  Q_OBJECT

 private:
  // A log of `records` mission frames after one reception-time frame; seeds start at `seed`.
  QString WriteLog(const QString& name, int records, int seed = 0, const char* time = TimeText,
                   std::uint8_t unitMark = 0) {
    KissLogWriter log;
    // A null time skips the reception-time frame, so the log's records carry whatever time text an
    // earlier log of the same Open left (see c.kss in openWithChoice).
    if (time != nullptr) log.TimeFrame(time);
    // Frame i gets seed + i, so each record differs from the one before. The unit mark decides the
    // unit label: the tests expect 0 to show "UNIT A" and 255 to show "UNIT B".
    for (int i = 0; i < records; ++i) log.DataFrame(seed + i, unitMark);
    return WriteTestLog(log, name);
  }
  std::unique_ptr<ProbeWindow> MakeWindow(const QString& converter = QStringLiteral("/bin/true")) {
    // The program folder is the temporary dir_, so a conf.ini written there by a test is the one
    // read. The default converter /bin/true starts and exits at once, so a snapshot's conversion
    // step completes without doing anything.
    return std::make_unique<ProbeWindow>(MainWindowOptions{dir_->path(), &dialogs_, converter});
  }

  // Every control where the window's design puts it, the client area at its full size and
  // the grid without scroll bars.
  static void VerifyDesignedLayout(const MainWindow& window) {
    // One logical DPI converts every twip rectangle, horizontal and vertical alike, so the same
    // dpi value must be passed to each ToPixels call below.
    const double dpi = window.ClientArea()->logicalDpiX();
    QCOMPARE(window.ClientArea()->size(),
             QSize(TwipsToPixels(ClientWidthTwips, dpi), TwipsToPixels(ClientHeightTwips, dpi)));
    QVERIFY(!window.IsCompact());
    QCOMPARE(window.Grid().ScrollArea()->geometry(), ToPixels({0, 0, ClientWidthTwips, 9960}, dpi));
    // In the designed layout the grid never scrolls. smallScreens checks the opposite in compact
    // mode, where the vertical bar gets a positive maximum.
    QCOMPARE(window.Grid().ScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(window.Grid().ScrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The largest viewport equals the panel, so the whole panel fits without scrolling.
    QCOMPARE(window.Grid().ScrollArea()->maximumViewportSize(), window.Grid().Panel()->size());
    // The viewport's size is checked only on a shown window. gridLayout calls this helper on a
    // window that was never shown.
    if (window.isVisible())
      QCOMPARE(window.Grid().ScrollArea()->viewport()->size(), window.Grid().Panel()->size());
    QCOMPARE(window.Grid().Panel()->pos(), QPoint(0, 0));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      // The grid accessors take std::size_t while the loop counts in int, hence the cast for each
      // channel.
      const auto i = static_cast<std::size_t>(channel);
      const ChannelRowRects rects = ChannelRowRectsOf(channel);
      // Each of the four controls of a row must sit exactly at its designed twip rectangle,
      // converted with the same dpi.
      QCOMPARE(window.Grid().OptionButton(i)->geometry(), ToPixels(rects.Option, dpi));
      QCOMPARE(window.Grid().NameLabel(i)->geometry(), ToPixels(rects.Name, dpi));
      QCOMPARE(window.Grid().ValueBox(i)->geometry(), ToPixels(rects.Value, dpi));
      QCOMPARE(window.Grid().UnitLabel(i)->geometry(), ToPixels(rects.Unit, dpi));
    }
    QCOMPARE(window.Grid().TimeLabel()->geometry(), ToPixels(TimeLabelRect, dpi));
    QCOMPARE(window.Chart().Frame()->geometry(), ToPixels(ChartFrameRect, dpi));
    // Plot and bars box are children of the chart frame, so their geometries are relative to the
    // frame, not to the client area.
    QCOMPARE(window.Chart().Plot()->parentWidget(), window.Chart().Frame());
    QCOMPARE(window.Chart().Plot()->geometry(), ToPixels(ChartRect, dpi));
    QCOMPARE(window.Chart().BarsBox()->parentWidget(), window.Chart().Frame());
    QCOMPARE(window.Chart().BarsBox()->geometry(), ToPixels(BarsBoxRect, dpi));
    QCOMPARE(window.Strip().SnapshotButton()->geometry(), ToPixels(SnapshotButtonRect, dpi));
    QCOMPARE(window.Strip().StatusLine()->geometry(), ToPixels(StatusLineRect, dpi));
    QCOMPARE(window.Strip().UnitLabel()->geometry(), ToPixels(UnitLabelRect, dpi));
    QCOMPARE(window.Strip().Counter()->geometry(), ToPixels(RecordCounterRect, dpi));
    QCOMPARE(window.Strip().Navigator()->geometry(), ToPixels(RecordScrollRect, dpi));
  }

 private slots:
  // Runs before every test function. A failed Renew fails the test, so no test starts on the
  // previous test's folder or dialog script.
  void init() { QVERIFY(Renew()); }

  void startUpState() {
    auto window = MakeWindow();
    // Only the title's prefix is fixed. What follows the opening parenthesis is not compared.
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("KELVARON Telemetry Decoder (")));
    const double dpi = window->ClientArea()->logicalDpiX();
    QCOMPARE(window->ClientArea()->size(),
             QSize(TwipsToPixels(ClientWidthTwips, dpi), TwipsToPixels(ClientHeightTwips, dpi)));
    QCOMPARE(window->ClientArea()->palette().color(QPalette::Window), LightGrey);
    // The window has no maximize button.
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      QVERIFY(window->Grid().ValueBox(i)->text().isEmpty());
      QVERIFY(window->Grid().ValueBox(i)->isReadOnly());
      QCOMPARE(Base(window->Grid().ValueBox(i)), LightGrey.name());
      QVERIFY(!window->Grid().OptionButton(i)->isChecked());
    }
    QVERIFY(window->Chart().Frame()->title().isEmpty());
    QVERIFY(window->Grid().TimeLabel()->text().isEmpty());
    QVERIFY(window->Strip().UnitLabel()->text().isEmpty());
    QVERIFY(window->Strip().Counter()->text().isEmpty());
    QVERIFY(window->Strip().StatusLine()->text().isEmpty());
    QVERIFY(!window->Strip().Navigator()->isEnabled());
    // With nothing loaded the navigator is disabled but already at 1, the first record number, so
    // the first Open starts there.
    QCOMPARE(window->Strip().Navigator()->minimum(), 1);
    QCOMPARE(window->Strip().Navigator()->value(), 1);
    QVERIFY(window->Chart().BarsBox()->isChecked());
    QCOMPARE(window->Chart().BarsBox()->text(), QStringLiteral("B"));
    QCOMPARE(window->Strip().SnapshotButton()->text(), QStringLiteral("S"));
    QVERIFY(window->Strip().SnapshotButton()->isVisibleTo(window.get()));
    QCOMPARE(window->Loader().RecordCount(), 0);
    QCOMPARE(window->View().SelectedChannel(), 0);
    // Without a conf.ini the image path is the program folder with a trailing slash, so a file
    // name can be appended directly.
    QCOMPARE(window->ImagePath(), dir_->path() + "/");
    // Snapshots are drawn on a canvas the size of the client area. snapshot() later checks the
    // written BMP against that size.
    QCOMPARE(window->SnapshotCanvas().size(), window->ClientArea()->size());
    QCOMPARE(window->Chart().Plot()->toolTip(), QStringLiteral("graphical value"));
    QCOMPARE(window->Chart().Plot()->RowCount(), 0);

    QStringList bar;
    for (QAction* action : window->menuBar()->actions()) bar.append(action->text());
    QCOMPARE(bar, (QStringList{"File", "TLM File", "Info"}));
    // Separators are dropped so only the commands and their order are compared.
    QList<QAction*> fileItems;
    for (QAction* action : window->Actions().File->actions()) {
      if (!action->isSeparator()) fileItems.append(action);
    }
    QCOMPARE(fileItems, (QList<QAction*>{window->Actions().Open, window->Actions().GoTo,
                                         window->Actions().Connect, window->Actions().Disconnect,
                                         window->Actions().Follow, window->Actions().DropDuplicates,
                                         window->Actions().Exit}));
    QCOMPARE(window->Actions().Connect->text(), QStringLiteral("Connect\u2026"));
    QCOMPARE(window->Actions().Disconnect->text(), QStringLiteral("Disconnect"));
    QCOMPARE(window->Actions().Follow->text(), QStringLiteral("Follow Last Log"));
    QCOMPARE(window->Actions().DropDuplicates->text(), QStringLiteral("Drop Duplicate Frames"));
    QVERIFY(window->Actions().Follow->isCheckable() && !window->Actions().Follow->isChecked());
    QVERIFY(window->Actions().DropDuplicates->isCheckable() &&
            !window->Actions().DropDuplicates->isChecked());
    QVERIFY(!window->Actions().Disconnect->isEnabled());
    QCOMPARE(window->Actions().Open->text(), QStringLiteral("Open"));
    QCOMPARE(window->Actions().GoTo->text(), QStringLiteral("Go to Record\u2026"));
    QCOMPARE(window->Actions().Exit->text(), QStringLiteral("Exit"));
    // The TLM File menu is compared whole, so it must hold exactly these four commands in this
    // order, with no separator.
    QCOMPARE(window->Actions().Tlm->actions(),
             (QList<QAction*>{window->Actions().WriteCsv, window->Actions().WriteTlm,
                              window->Actions().WriteTable, window->Actions().SaveChart}));
    QCOMPARE(window->Actions().WriteCsv->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(window->Actions().WriteTlm->text(), QStringLiteral("Write TLM File"));
    QCOMPARE(window->Actions().WriteTable->text(), QStringLiteral("Write Table (CSV with Time)"));
    QCOMPARE(window->Actions().SaveChart->text(), QStringLiteral("Save Chart As…"));
    // Info is a command on the menu bar itself and opens no submenu.
    QCOMPARE(window->Actions().Info->menu(), nullptr);  // a command of its own
    // The shortcuts, which the menus show beside the commands.
    QCOMPARE(window->Actions().Open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(window->Actions().GoTo->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    QCOMPARE(window->Actions().Exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(window->Actions().Info->shortcut(), QKeySequence(QStringLiteral("F1")));
  }

  void gridLayout() {
    auto window = MakeWindow();
    VerifyDesignedLayout(*window);
    const double dpi = window->ClientArea()->logicalDpiX();
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      QCOMPARE(window->Grid().NameLabel(i)->text(), QString::fromLatin1(ChannelTable[i].Name));
      QCOMPARE(window->Grid().UnitLabel(i)->text(), QString::fromLatin1(ChannelTable[i].Unit));
    }
    // Column 4's last row is free for the time label: no control starts in it (those of
    // the row above reach a little into it, as every row's taller boxes do).
    const QRect freeCell = ToPixels({10200, 120 + 240 * 39, 3135, 255}, dpi);
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      for (const QWidget* control : std::initializer_list<const QWidget*>{
               window->Grid().OptionButton(i), window->Grid().NameLabel(i),
               window->Grid().ValueBox(i), window->Grid().UnitLabel(i)}) {
        QVERIFY2(!freeCell.contains(control->geometry().topLeft()),
                 qPrintable(control->objectName()));
      }
    }
  }

  void applyChannelCaptions() {
    auto window = MakeWindow();
    // Garbles two captions, then checks that ApplyChannelCaptions rewrites them from ChannelTable.
    // That includes clearing a unit that the table leaves empty (channel 1).
    window->Grid().UnitLabel(1)->setText(QStringLiteral("junk"));
    window->Grid().NameLabel(40)->setText(QStringLiteral("junk"));
    window->Grid().ApplyChannelCaptions();
    QVERIFY(window->Grid().UnitLabel(1)->text().isEmpty());
    QCOMPARE(window->Grid().NameLabel(40)->text(), QString::fromLatin1(ChannelTable[40].Name));
    // Channel 19's unit is "%", the unit that appears in the default chart title "SYSTEM_OS_PRCT
    // (%)".
    QCOMPARE(window->Grid().UnitLabel(19)->text(), QStringLiteral("%"));
  }

  void settingsApplied_data() {
    QTest::addColumn<QByteArray>("conf");    // null: no conf.ini
    QTest::addColumn<QString>("imagePath");  // "{dir}" stands for the program's folder
    QTest::addColumn<bool>("buttonShown");
    // A null QByteArray writes no conf.ini at all, while an empty one writes an empty file. The
    // isNull check in settingsApplied tells the two apart.
    QTest::newRow("no conf.ini") << QByteArray() << "{dir}/" << true;
    QTest::newRow("empty file") << QByteArray("") << "{dir}/" << true;
    QTest::newRow("comments only") << QByteArray("# IMAGE_PATH=/x/\r\n\r\n") << "{dir}/" << true;
    // Key and value are read regardless of case, with spaces around "=" and at the end of the line
    // ignored.
    QTest::newRow("yes in any case") << QByteArray("screenshot = Yes  \r\n") << "{dir}/" << true;
    QTest::newRow("no") << QByteArray("SCREENSHOT=NO\r\n") << "{dir}/" << false;
    // An empty SCREENSHOT value hides the button just as NO does. Only rows without a SCREENSHOT
    // line keep it.
    QTest::newRow("nothing after =") << QByteArray("SCREENSHOT=\r\n") << "{dir}/" << false;
    // Keys in any case; the value keeps its case, as paths here are case-sensitive.
    QTest::newRow("image path key in lower case")
        << QByteArray("image_path = /tmp/Shots/\r\n") << "/tmp/Shots/" << true;
    QTest::newRow("lone LF line ends")
        << QByteArray("IMAGE_PATH=/tmp/lf/\nSCREENSHOT=NO\n") << "/tmp/lf/" << false;
    // When a key repeats, the last line's value is used.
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
    // replace() edits the fetched copy in place, turning "{dir}/" into the temporary folder with
    // its slash.
    QCOMPARE(window->ImagePath(), imagePath.replace(QStringLiteral("{dir}"), dir_->path()));
    QCOMPARE(window->Strip().SnapshotButton()->isVisibleTo(window.get()), buttonShown);

    // Without the button there is no snapshot, and the button stays away.
    window->SetImagePath(dir_->path() + "/");
    window->SaveWindowSnapshot();
    QCOMPARE(window->Strip().SnapshotButton()->isVisibleTo(window.get()), buttonShown);
    // With no log loaded the name after the "kelvaron_" prefix is empty. Saving the snapshot only
    // creates this file when the button is shown.
    QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("kelvaron_.bmp"))), buttonShown);
  }

  // An installed program's folder is not the user's to write: ~/.config/kelvaron/conf.ini is
  // read after the program's, and the keys it sets win.
  void userSettingsWin() {
    QDir(dir_->path()).mkpath(QStringLiteral("user"));
    const QString userFolder = dir_->filePath(QStringLiteral("user"));
    QFile program(dir_->filePath(QStringLiteral("conf.ini")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("IMAGE_PATH=/program/\r\nSCREENSHOT=NO\r\n");
    program.close();
    QFile user(userFolder + QStringLiteral("/conf.ini"));
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write("IMAGE_PATH=/user/\n");
    user.close();

    // UserConfigFolder points into the temporary folder, so the user's real ~/.config is never
    // read by this test.
    MainWindowOptions options{dir_->path(), &dialogs_, QStringLiteral("/bin/true")};
    options.UserConfigFolder = userFolder;
    // A plain MainWindow is enough here: no load runs and no probe is needed.
    MainWindow window(options);
    QCOMPARE(window.ImagePath(), QStringLiteral("/user/"));
    // The user file sets only IMAGE_PATH, so the program file's SCREENSHOT=NO still applies. The
    // two files are merged key by key rather than the user file replacing the program's.
    QVERIFY(!window.Strip().SnapshotButton()->isVisibleTo(
        &window));  // the program's SCREENSHOT=NO holds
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
    // Moved to 30 of 50, then an Open of 10 records: the position is clamped to the new last
    // record, giving "#10 / 10".
    QTest::newRow("range shrinks")
        << QList<int>{50} << 30 << QList<int>{10} << 10 << QStringList{"#10 / 10"};
    // When the new range still holds the old position (30 of 40), the position stays where it was.
    QTest::newRow("range grows") << QList<int>{50} << 30 << QList<int>{40} << 30
                                 << QStringList{"#30 / 40"};
    // Two logs in one Open refresh the counter after each: 7 records, then 7 + 5 = 12, with the
    // position kept at 1.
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
    // Seeds step by 100 per log and start at 1000 or 2000 per Open, so the records of the two
    // Opens differ and VerifyShows cannot pass on stale values.
    auto openLogs = [&](const QList<int>& counts, const QString& prefix, int seed) {
      QStringList paths;
      for (int i = 0; i < counts.size(); ++i) {
        paths.append(WriteLog(prefix + QString::number(i) + ".kss", counts[i], seed + 100 * i));
      }
      Open(*window, paths);
    };
    if (!firstOpen.isEmpty()) {
      openLogs(firstOpen, QStringLiteral("first"), 1000);
      // Moving and then selecting channel 7 sets state that the second Open must overwrite.
      window->Strip().Navigator()->setValue(moveTo);
      QCOMPARE(window->Strip().Counter()->text(),
               QStringLiteral("#%1 / %2").arg(moveTo).arg(window->Loader().RecordCount()));
      window->Grid().OptionButton(7)->click();
    }
    window->CountersAfterRefresh.clear();
    openLogs(secondOpen, QStringLiteral("second"), 2000);

    QVERIFY(window->Strip().Navigator()->isEnabled());
    QCOMPARE(window->Strip().Navigator()->value(), position);
    QCOMPARE(window->CountersAfterRefresh, counters);
    QCOMPARE(window->Strip().Counter()->text(), counters.last());
    // Every row expects channel 19 selected after the second Open, including the row where channel
    // 7 was picked before it.
    QCOMPARE(window->View().SelectedChannel(), 19);
    QVERIFY(window->Grid().OptionButton(19)->isChecked());
    QVERIFY(!window->Grid().OptionButton(7)->isChecked());
    VerifyShows(*window, position);

    // Stepping shows the next record and never leaves the store's range.
    window->Strip().Navigator()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The expected step result. Range shrinks gives min(11, 10) = 10. Range grows gives min(31,
    // 40) = 31. Zero records gives min(2, max(1, 0)) = 1, so the navigator never leaves record 1.
    const int next = std::min(position + 1, std::max(1, window->Loader().RecordCount()));
    QCOMPARE(window->Strip().Navigator()->value(), next);
    VerifyShows(*window, next);
  }

  void selectionColoursAndCaptions() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 3)});
    // After Open the chart shows channel 19, with the unit in parentheses.
    QCOMPARE(window->Chart().Frame()->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    QCOMPARE(Base(window->Grid().ValueBox(19)), LightYellow.name());

    QTest::mouseClick(window->Grid().OptionButton(7), Qt::LeftButton);
    QCOMPARE(window->View().SelectedChannel(), 7);
    QVERIFY(window->Grid().OptionButton(7)->isChecked());
    QVERIFY(!window->Grid().OptionButton(19)->isChecked());
    QCOMPARE(Base(window->Grid().ValueBox(7)), LightYellow.name());
    QCOMPARE(Base(window->Grid().ValueBox(19)), White.name());
    // The options act as radio buttons: clicking the selected one again keeps it checked instead
    // of toggling it off.
    QTest::mouseClick(window->Grid().OptionButton(7),
                      Qt::LeftButton);  // a second click keeps it set
    QVERIFY(window->Grid().OptionButton(7)->isChecked());

    window->View().SelectChannel(1);
    // Channel 1 has no unit, so its title is the bare name without parentheses.
    QCOMPARE(window->Chart().Frame()->title(), QStringLiteral("SYSTEM_PIC_RESET_FLAGS"));
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      window->View().SelectChannel(channel);
      const QString name = QString::fromLatin1(ChannelTable[i].Name);
      const QString unit = QString::fromLatin1(ChannelTable[i].Unit);
      QCOMPARE(window->Chart().Frame()->title(), unit.isEmpty() ? name : name + " (" + unit + ")");
      // RowValue and Records() share the same record number. The chart's row 2 must hold record
      // 2's value of whichever channel is selected.
      QCOMPARE(window->Chart().Plot()->RowValue(2), window->Loader().Records()[2].Values[i]);
    }
    // After the loop only the last selected channel's box may be yellow. Any leftover highlight
    // would push the count above one.
    int yellow = 0;
    for (const QLineEdit* box : ValueBoxes(*window))
      yellow += Base(box) == LightYellow.name() ? 1 : 0;
    QCOMPARE(yellow, 1);
  }

  void chartRowsLabelsAndForm() {
    KissLogWriter log;
    // Records 1 and 2 have no time text, so their chart labels fall back to the record number.
    log.DataFrame(1).DataFrame(2);  // before any reception time: labelled by number
    log.TimeFrame(TimeText).DataFrame(3).DataFrame(4);
    // A later time frame relabels the records that follow it. The label is the hour and minute of
    // the time text ("12:35").
    log.TimeFrame("12:35:00.000 UTC;1").DataFrame(5);
    log.TimeFrame("late UTC;1").DataFrame(6);  // "UTC" too near the start
    log.TimeFrame("no time;1").DataFrame(7);   // no "UTC": an empty time text
    const QString path = dir_->filePath(QStringLiteral("times.kss"));
    QVERIFY(log.WriteTo(path));

    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {path});
    ChannelChart* chart = window->Chart().Plot();
    QCOMPARE(chart->RowCount(), 7);
    // Records 6 and 7 get numeric labels again, because their time frames give no usable time
    // text.
    const QStringList labels{"1", "2", "12:34", "12:34", "12:35", "6", "7"};
    for (int n = 1; n <= 7; ++n) {
      QCOMPARE(chart->RowLabel(n), labels[n - 1]);
      QCOMPARE(chart->RowValue(n), window->Loader().Records()[n].Values[19]);
    }
    // The default form is bars, drawn as impulses with series setting 1. Unchecking the box
    // switches to a line with setting 100, without changing the rows or the title.
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);
    QCOMPARE(chart->SeriesSetting(), 1.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsImpulse);

    QTest::mouseClick(window->Chart().BarsBox(), Qt::LeftButton, {},
                      QPoint(4, window->Chart().BarsBox()->height() / 2));
    QVERIFY(!window->Chart().BarsBox()->isChecked());
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Line);
    QCOMPARE(chart->SeriesSetting(), 100.0F);
    QCOMPARE(chart->Series()->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(chart->RowCount(), 7);
    QCOMPARE(window->Chart().Frame()->title(), QStringLiteral("SYSTEM_OS_PRCT (%)"));
    window->Chart().BarsBox()->click();
    QCOMPARE(chart->ChartForm(), ChannelChart::Form::Bars);

    // The tooltip names the record under the pointer; zoom and pan stay within the rows.
    chart->replot();
    const QPoint at(qRound(chart->xAxis->coordToPixel(3)), chart->axisRect()->center().y());
    const QString tip = chart->RowToolTipAt(at);
    QVERIFY2(tip.contains(QStringLiteral("Record 3")), qPrintable(tip));
    // The tooltip carries the record's full time text, not the short axis label.
    QVERIFY2(tip.contains(QStringLiteral("2014/05/10 12:34:56.789 UTC")), qPrintable(tip));
    chart->xAxis->setRange(2.0, 4.0);
    QCOMPARE(chart->xAxis->range().lower, 2.0);
    // Pans and zooms are clamped to the rows. With 7 rows the range is limited to 0.5 .. 7.5, a
    // half-record margin on each side, so a lower bound of -50 becomes 0.5 and ResetView ends at
    // 7.5.
    chart->xAxis->setRange(-50.0, 3.0);
    QCOMPARE(chart->xAxis->range().lower, 0.5);
    chart->ResetView();
    QCOMPARE(chart->xAxis->range().upper, 7.5);
  }

  void emptyChartBeforeAnyLog() {
    auto window = MakeWindow();
    // Before any load the bars box still switches the form to a line, but no rows, selection or
    // title appear.
    window->Chart().BarsBox()->click();
    QCOMPARE(window->View().SelectedChannel(), 0);
    QCOMPARE(window->Chart().Plot()->RowCount(), 0);
    QCOMPARE(window->Chart().Plot()->ChartForm(), ChannelChart::Form::Line);
    QVERIFY(window->Chart().Frame()->title().isEmpty());
  }

  void openWithChoice() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10),
                            WriteLog(QStringLiteral("c.kss"), 4, 20, nullptr, 255)};
    // The counts 2, 3 and 4 give 9 records in one Open through one dialog, with the counter
    // refreshed after each log.
    Open(*window, paths);
    QCOMPARE(dialogs_.Asked, 1);
    QCOMPARE(window->Session().ChosenFiles(), paths);
    QCOMPARE(window->Loader().RecordCount(), 9);
    QCOMPARE(window->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5", "#1 / 9"}));
    QCOMPARE(QString::fromStdString(window->Loader().CurrentFile()), paths.last());
    // After the load the current file and the status line both name the last log of the list.
    QCOMPARE(window->Strip().StatusLine()->text(), paths.last());
    // Record 1 on display comes from a.kss, whose frames carry unit A.
    QCOMPARE(window->Strip().UnitLabel()->text(), QStringLiteral("UNIT A"));
    // c.kss has no time frame of its own: its records keep the time text b.kss left.
    QCOMPARE(window->Loader().Records()[9].UtcText, std::string("2014/05/10 12:34:56.789 UTC"));
    QVERIFY(window->Actions().Open->isEnabled());
    // The load's override cursor is gone once Open returns.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // The dialog's Cancel changes nothing: the records, the channel and the record on display
  // stay, and no log is read again (the logs are gone meanwhile).
  void openCancelChangesNothing() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    Open(*window, paths);
    window->Strip().Navigator()->setValue(4);
    // SYSTEM_PL_V, chosen as a channel different from the default 19.
    constexpr int Chosen = ChannelIndex(Channel::SYSTEM_PL_V);
    window->Grid().OptionButton(Chosen)->click();
    window->CountersAfterRefresh.clear();
    const QString status = window->Strip().StatusText();
    // The logs are deleted before the cancelled Open, so any reread would fail or change the
    // count. RecordCount staying 5 shows nothing was read.
    for (const QString& path : paths) QVERIFY(QFile::remove(path));

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->Actions().Open->trigger();
    // The count includes the first Open's dialog, so 2 means the cancelled Open asked exactly
    // once.
    QCOMPARE(dialogs_.Asked, 2);
    QVERIFY(!window->Session().Busy());
    QCOMPARE(window->Session().ChosenFiles(), paths);
    QCOMPARE(window->Loader().RecordCount(), 5);
    QVERIFY(window->CountersAfterRefresh.isEmpty());
    QCOMPARE(window->View().SelectedChannel(), Chosen);
    QCOMPARE(window->Chart().Caption(), QStringLiteral("SYSTEM_PL_V (V)"));
    QCOMPARE(window->Strip().Navigator()->value(), 4);
    QCOMPARE(window->Strip().CounterText(), QStringLiteral("#4 / 5"));
    QCOMPARE(window->Strip().StatusText(), status);
    VerifyShows(*window, 4);
  }

  // While the open dialog is up the window keeps showing the record it showed.
  void recordStaysWhileTheOpenDialogIsUp() {
    auto window = MakeWindow();
    Open(*window, {WriteLog(QStringLiteral("a.kss"), 5)});
    window->Strip().Navigator()->setValue(3);
    QStringList shownWhileAsked;
    // Runs while the dialog is asking, capturing every value box, the time label and the counter
    // at that moment.
    dialogs_.WhileAsking = [&] {
      for (const QLineEdit* box : ValueBoxes(*window)) shownWhileAsked.append(box->text());
      shownWhileAsked.append(window->Grid().TimeLabel()->text());
      shownWhileAsked.append(window->Strip().CounterText());
    };
    QStringList shown;
    for (const QLineEdit* box : ValueBoxes(*window)) shown.append(box->text());
    shown.append(window->Grid().TimeLabel()->text());
    // The expected counter is written out, so a counter changed before the dialog would not slip
    // through by being copied.
    shown.append(QStringLiteral("#3 / 5"));
    // Guards against comparing empty boxes, which would match even if the record had been cleared.
    QVERIFY(!shown.first().isEmpty());
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->Actions().Open->trigger();
    QCOMPARE(shownWhileAsked, shown);
    VerifyShows(*window, 3);
  }

  void openCancelFirstLoadsNothing() {
    auto window = MakeWindow();
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->Actions().Open->trigger();
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(window->Session().ChosenFiles().isEmpty());
    QCOMPARE(window->Loader().RecordCount(), 0);
    QVERIFY(!window->Strip().Navigator()->isEnabled());
    QVERIFY(window->CountersAfterRefresh.isEmpty());
    for (const QLineEdit* box : ValueBoxes(*window)) QVERIFY(box->text().isEmpty());
  }

  void openTooLongLoadsNothing() {
    auto window = MakeWindow();
    const QString path = WriteLog(QStringLiteral("a.kss"), 2);
    Open(*window, {path});
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::TooLong));
    window->Actions().Open->trigger();
    // A list refused as too long raises one message box, titled like the window and without an
    // icon.
    QCOMPARE(dialogs_.Messages.size(), 1);
    QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
    QCOMPARE(dialogs_.Messages[0].Title, window->windowTitle());
    QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::NoIcon);
    // Refused like a cancel: the records on display stay.
    QCOMPARE(window->Loader().RecordCount(), 2);
    VerifyShows(*window, 1);
    QCOMPARE(window->Session().ChosenFiles(), QStringList{path});
    QCOMPARE(window->Strip().Counter()->text(), QStringLiteral("#1 / 2"));

    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    // The Cancel after the refusal shows that the refused list did not replace the chosen files.
    window->Actions().Open->trigger();  // the previous list is still there
    QCOMPARE(window->Loader().RecordCount(), 2);
    QCOMPARE(window->Session().ChosenFiles(), QStringList{path});
  }

  void commandLineAndMissingLogs() {
    auto window = MakeWindow();
    const QString missing = dir_->filePath(QStringLiteral("missing.kss"));
    // Logs listed on the command line load without asking. A missing file stays in the chosen list
    // and still gets its own refresh, so three refreshes occur for two readable logs.
    window->OpenListedLogs(
        {WriteLog(QStringLiteral("a.kss"), 2), missing, WriteLog(QStringLiteral("b.kss"), 3, 10)});
    WaitIdle(*window);
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(window->Session().ChosenFiles().size(), 3);
    QCOMPARE(window->Loader().RecordCount(), 5);
    QCOMPARE(window->CountersAfterRefresh.size(), 3);
    // The "cannot read" report for the missing file is still on the status line after b.kss has
    // loaded.
    QVERIFY2(
        window->Strip().StatusLine()->text().startsWith(QStringLiteral("cannot read ") + missing),
        qPrintable(window->Strip().StatusLine()->text()));
  }

  void busyAndRefusedDuringLoad() {
    auto window = MakeWindow();
    const QString first = WriteLog(QStringLiteral("a.kss"), 20);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 50);
    // Tries, while the first log is loading, a new Open, a CSV export, a snapshot and a listed-log
    // load. None may act: the dialog count stays 1, no a.csv or kelvaron_a.bmp appears, and the
    // count is 40 (20 + 20), not more.
    window->OnFirstYield = [&] {
      // Commands that would disturb the load are refused while it runs.
      window->Actions().Open->trigger();
      window->Actions().WriteCsv->trigger();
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
    // During a load the navigator and the channel options stay usable, while Open, the exports and
    // the snapshot are disabled.
    QVERIFY(state.NavigatorEnabled);
    QVERIFY(state.OptionEnabled);
    QVERIFY(state.Busy);
    QCOMPARE(state.Status, second);

    // Once the load ends, every command disabled during it is enabled again.
    QVERIFY(window->Actions().Open->isEnabled());
    QVERIFY(window->Actions().WriteCsv->isEnabled());
    QVERIFY(window->Actions().WriteTlm->isEnabled());
    QVERIFY(window->Strip().SnapshotButton()->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void closingDuringLoadStopsIt() {
    auto window = MakeWindow();
    window->show();
    // The first log is large enough that closing at its start leaves it unfinished, so fewer than
    // 200 records arrive.
    const QString first = WriteLog(QStringLiteral("a.kss"), 200);
    const QString second = WriteLog(QStringLiteral("b.kss"), 20, 500);
    window->OnFirstYield = [&] { window->close(); };
    Open(*window, {first, second});
    QVERIFY(window->Loader().RecordCount() < 200);
    // One refresh only: the interrupted first log still refreshes, and the second log never
    // starts.
    QCOMPARE(window->CountersAfterRefresh.size(), 1);  // the second log is never started
    QVERIFY(window->Actions().Open->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void droppedLogsLoadAsOneOpen() {
    auto window = MakeWindow();
    const QStringList paths{WriteLog(QStringLiteral("a.kss"), 2),
                            WriteLog(QStringLiteral("b.kss"), 3, 10)};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    // The drag-enter must be accepted, or the drop would never be delivered in real use.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Dropped files load as one Open without a dialog, refreshing after each log (2, then 5
    // records).
    WaitIdle(*window);
    QCOMPARE(dialogs_.Asked, 0);
    QCOMPARE(window->Session().ChosenFiles(), paths);
    QCOMPARE(window->Loader().RecordCount(), 5);
    QCOMPARE(window->CountersAfterRefresh, (QStringList{"#1 / 2", "#1 / 5"}));
  }

  void fullStoreIsReported() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Three frames more than the store holds. The store keeps its Size records and the status line
    // reports the 3 left out.
    Open(*window, {WriteLog(QStringLiteral("big.kss"), RecordStore::Size + 3)});
    QCOMPARE(window->Loader().RecordCount(), RecordStore::Size);
    QCOMPARE(window->Strip().Navigator()->maximum(), RecordStore::Size);
    QVERIFY2(window->Strip().StatusLine()->text().contains(QStringLiteral("3 frames left out")),
             qPrintable(window->Strip().StatusLine()->text()));
    // The counter shows whole up to the store's size.
    for (const int position : {1, 999, 10000}) {
      window->Strip().Navigator()->setValue(position);
      // The literal 10000 is the store's size, which the navigator's maximum was just compared
      // with.
      QCOMPARE(window->Strip().Counter()->text(), QStringLiteral("#%1 / 10000").arg(position));
      QVERIFY2(ShowsWholeText(window->Strip().Counter()),
               qPrintable(window->Strip().Counter()->text()));
    }
  }

  void valueBoxesShowTheirWholeText() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 12)});
    const QString face = window->font().family();
    int shrunk = 0;
    // Walks all 12 records and every channel. Each value must be visible in full in its box, keep
    // the window's font family and appear in the box's tooltip.
    for (int n = 1; n <= 12; ++n) {
      window->Strip().Navigator()->setValue(n);
      for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = window->Grid().ValueBox(channel);
        QVERIFY(!box->text().isEmpty());
        QVERIFY2(
            ShowsWholeText(box),
            qPrintable(
                QStringLiteral("record %1 channel %2: %3").arg(n).arg(channel).arg(box->text())));
        QCOMPARE(box->font().family(), face);
        QVERIFY2(box->toolTip().contains(box->text()), qPrintable(box->toolTip()));
        // Counts boxes whose point size is below the window's, which shows the font was shrunk to
        // fit a long value.
        shrunk += box->font().pointSizeF() < window->font().pointSizeF() ? 1 : 0;
      }
    }
    QVERIFY(shrunk > 0);  // the records hold ten-digit values, which need a smaller size
    // A short text goes back to the window's size.
    window->Grid().ValueBox(18)->setText(QStringLiteral("1"));
    QCOMPARE(window->Grid().ValueBox(18)->font().pointSizeF(), window->font().pointSizeF());
  }

  void openWithoutRecordsShowsNoStaleRecord() {
    auto window = MakeWindow();
    // A first Open with unit mark 255 fills the boxes, time label and unit, so the empty second
    // Open has something to clear.
    Open(*window, {WriteLog(QStringLiteral("full.kss"), 3, 0, TimeText, 255)});
    QVERIFY(!window->Grid().ValueBox(0)->text().isEmpty());
    const QString empty = WriteLog(QStringLiteral("empty.kss"), 0);
    // A log with no time frame and no records, so the "no record found" report must name both
    // empty logs.
    const QString other = WriteLog(QStringLiteral("other.kss"), 0, 0, nullptr);
    Open(*window, {empty, other});
    QCOMPARE(window->Loader().RecordCount(), 0);
    // With zero records the counter still reads "#1 / 0": the position stays 1 and the total is 0.
    QCOMPARE(window->Strip().Counter()->text(), QStringLiteral("#1 / 0"));
    for (const QLineEdit* box : ValueBoxes(*window)) QVERIFY(box->text().isEmpty());
    QVERIFY(window->Grid().TimeLabel()->text().isEmpty());
    QVERIFY(window->Strip().UnitLabel()->text().isEmpty());
    const QString status = window->Strip().StatusLine()->text();
    QVERIFY2(status.startsWith(QStringLiteral("no record found in ")), qPrintable(status));
    QVERIFY2(status.contains(empty) && status.contains(other), qPrintable(status));

    // A TLM report with no record is refused on the status line, and no .tlm file is created for
    // either log.
    window->Actions().WriteTlm->trigger();
    QCOMPARE(window->Strip().StatusLine()->text(), QStringLiteral("no record to report"));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("other.tlm"))));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("empty.tlm"))));
  }

  void unitFollowsTheRecordShown() {
    KissLogWriter log;
    // Units alternate A, B, A, B. The third frame uses the default mark 0, so it shows unit A.
    log.TimeFrame(TimeText).DataFrame(1, 0).DataFrame(2, 255).DataFrame(3).DataFrame(4, 255);
    const QString path = dir_->filePath(QStringLiteral("units.kss"));
    QVERIFY(log.WriteTo(path));
    auto window = MakeWindow();
    Open(*window, {path});
    const QStringList units{"UNIT A", "UNIT B", "UNIT A", "UNIT B"};
    // Going back to record 1 at the end leaves unit A shown, which is the unit the report's first
    // line then names.
    for (const int n : {1, 2, 3, 4, 1}) {
      window->Strip().Navigator()->setValue(n);
      QCOMPARE(window->Strip().UnitLabel()->text(), units[n - 1]);
    }
    window->Actions().WriteTlm->trigger();
    QFile report(dir_->filePath(QStringLiteral("units.tlm")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readLine().startsWith("KELVARON UNIT A Telemetry Decoder"));
  }

  // Exports never replace an input of the run: a SatNOGS export opened before a log whose
  // export would take its name stays as it is, and the status line says why.
  void exportsNeverReplaceAnInput_data() {
    QTest::addColumn<QString>("input");  // a SatNOGS export, opened first
    QTest::addColumn<QString>("log");    // a KISS log opened after it; empty: none
    QTest::addColumn<int>("command");    // 0 CSV, 1 table, 2 report
    // A CSV export of x.csv alone would be named x.csv, the input itself.
    QTest::newRow("CSV named after the export itself") << "x.csv"
                                                       << "" << 0;
    // In the other rows the export is named after the last log (pass.kss) and would take the
    // SatNOGS input's name.
    QTest::newRow("CSV beside the last log") << "pass.csv"
                                             << "pass.kss" << 0;
    QTest::newRow("table beside the last log") << "pass_table.csv"
                                               << "pass.kss" << 1;
    QTest::newRow("report beside the last log") << "pass.tlm"
                                                << "pass.kss" << 2;
  }
  void exportsNeverReplaceAnInput() {
    QFETCH(QString, input);
    QFETCH(QString, log);
    QFETCH(int, command);
    // Writing the line twice gives the SatNOGS input two records, hence 2 or 2 + 3 = 5 below.
    const std::string line =
        test::SatnogsLine("2024-03-09 21:04:05", test::MissionAx25(test::UnitAndFill(0, 1)));
    const QString exportPath = dir_->filePath(input);
    {
      QFile file(exportPath);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray::fromStdString(line + line));
    }
    QFile before(exportPath);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    QStringList paths{exportPath};
    if (!log.isEmpty()) paths.append(WriteLog(log, 3));
    auto window = MakeWindow();
    Open(*window, paths);
    QCOMPARE(window->Loader().RecordCount(), log.isEmpty() ? 2 : 5);

    QAction* actions[] = {window->Actions().WriteCsv, window->Actions().WriteTable,
                          window->Actions().WriteTlm};
    // command indexes this array: 0 CSV, 1 table, 2 report.
    actions[command]->trigger();
    QCOMPARE(window->Strip().StatusText(),
             exportPath + " would replace an input of this run; choose another name");
    QFile after(exportPath);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    // The folder holds only the inputs afterwards, with hidden files included, so neither a
    // replacement nor a stray file was written.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), paths.size());
  }

  // A load that takes long shows its progress; Escape cancels it and the window shows what it
  // showed before: records, channel and overlay, record on display, zoom and status line.
  void cancelledOpenLeavesTheWindowAsItWas() {
    MainWindowOptions options{dir_->path(), &dialogs_, QStringLiteral("/bin/true")};
    // An empty delay makes the progress bar appear at once rather than only for long loads.
    options.Live.ProgressDelay = {};
    ProbeWindow window(options);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString small = WriteLog(QStringLiteral("small.kss"), 8);
    KissLogWriter large;
    large.TimeFrame(TimeText);
    // 40000 frames, more than the store holds, so the load runs through enough slices to be
    // cancelled at the third.
    for (int i = 0; i < 40000; ++i) large.DataFrame(i);
    const QString big = WriteTestLog(large, QStringLiteral("big.kss"));
    Open(window, {small});
    // Sets up state the cancelled Open must restore: channel 3, overlay 40, record 6 and a zoom of
    // 3.5 .. 7.5.
    window.Grid().OptionButton(3)->click();
    window.View().SetOverlaidChannel(40);
    window.Strip().Navigator()->setValue(6);
    window.Chart().Plot()->xAxis->setRange(3.5, 7.5);
    const QString status = window.Strip().StatusText();
    window.CountersAfterRefresh.clear();

    int slices = 0;
    connect(&window.Session(), &ViewerSession::LoadProgress, &window, [&] {
      // Acts on the third slice only. The progress bar must be visible without overlapping the
      // status line, which names the log being read, and then Escape cancels.
      if (++slices != 3) return;
      QVERIFY(window.Strip().ProgressBar()->isVisible());
      QVERIFY(!window.Strip().StatusLine()->geometry().intersects(
          window.Strip().ProgressBar()->geometry()));
      QCOMPARE(window.Strip().StatusText(), big);
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    dialogs_.Answers.append(Choice({big}));
    window.Actions().Open->trigger();
    WaitIdle(window);
    // Exactly three slices: after Escape no further slice is read.
    QCOMPARE(slices, 3);
    QVERIFY(window.CountersAfterRefresh.isEmpty());
    QCOMPARE(window.Session().ChosenFiles(), QStringList{small});
    QCOMPARE(window.Loader().RecordCount(), 8);
    QCOMPARE(window.View().SelectedChannel(), 3);
    QCOMPARE(window.View().OverlaidChannel(), std::optional<int>(40));
    QVERIFY(window.Chart().Plot()->HasOverlay());
    QCOMPARE(window.Chart().Plot()->RowCount(), 8);
    QCOMPARE(window.Chart().Plot()->xAxis->range().lower, 3.5);
    QCOMPARE(window.Chart().Plot()->xAxis->range().upper, 7.5);
    QCOMPARE(window.Strip().CounterText(), QStringLiteral("#6 / 8"));
    VerifyShows(window, 6);
    QCOMPARE(Base(window.Grid().ValueBox(3)), LightYellow.name());
    QCOMPARE(Base(window.Grid().ValueBox(19)), White.name());
    QCOMPARE(window.Strip().StatusText(), status);
    QVERIFY(!window.Strip().ProgressBar()->isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(window.Actions().Open->isEnabled());
    // After the cancel, Open is enabled again and the cancel command is disabled.
    QVERIFY(!window.Actions().CancelLoad->isEnabled());

    // Unhindered, the same Open shows its records.
    Open(window, {big});
    // Loaded without a cancel, the same log fills the store to its size.
    QCOMPARE(window.Loader().RecordCount(), RecordStore::Size);
    QCOMPARE(window.Session().ChosenFiles(), QStringList{big});
  }

  void exports() {
    auto window = MakeWindow();
    // Before any log is loaded, both CSV exports report "no input file" instead of writing.
    window->Actions().WriteCsv->trigger();
    QCOMPARE(window->Strip().StatusLine()->text(), QStringLiteral("no input file"));

    window->Actions().WriteTable->trigger();
    QCOMPARE(window->Strip().StatusLine()->text(), QStringLiteral("no input file"));

    const QString path = WriteLog(QStringLiteral("pass1.kss"), 3, 0, TimeText, 255);
    Open(*window, {path});
    window->Actions().WriteCsv->trigger();
    const QString csv = dir_->filePath(QStringLiteral("pass1.csv"));
    QCOMPARE(window->Strip().StatusLine()->text(), csv + " has been written");
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    // The CSV file holds exactly what FormatCsv gives for the 3 loaded records with the window's
    // decimal separator.
    QCOMPARE(csvFile.readAll().toStdString(),
             FormatCsv(window->Loader().Records(), 3, window->DecimalSeparator()));

    window->Actions().WriteTable->trigger();
    const QString table = dir_->filePath(QStringLiteral("pass1_table.csv"));
    QCOMPARE(window->Strip().StatusLine()->text(), table + " has been written");
    QFile tableFile(table);
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    const QByteArray tableBytes = tableFile.readAll();
    QCOMPARE(tableBytes.toStdString(), FormatTableCsv(window->Loader().Records(), 3));
    QVERIFY(tableBytes.startsWith("record,utc,unit,SYSTEM_OS_TIME,"));
    // The table writes the time in ISO form and the unit of mark 255, "UNIT B", on record 1's row.
    QVERIFY(tableBytes.contains("\r\n1,2014-05-10T12:34:56.789Z,UNIT B,"));

    // The report is taken at record 2 and built from the texts the value boxes show there.
    window->Strip().Navigator()->setValue(2);
    window->Actions().WriteTlm->trigger();
    const QString tlm = dir_->filePath(QStringLiteral("pass1.tlm"));
    QCOMPARE(window->Strip().StatusLine()->text(), tlm + " has been written");
    ValueTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      texts[static_cast<std::size_t>(channel)] =
          window->Grid().ValueBox(channel)->text().toStdString();
    }
    QFile report(tlm);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll().toStdString(), FormatTlmReport("UNIT B", texts));
  }

  void keyboardCommands() {
    auto window = MakeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QString log = WriteLog(QStringLiteral("pass1.kss"), 5);
    dialogs_.Answers.append(Choice({log}));
    // Ctrl+O opens through the scripted dialog like the menu command does.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    WaitIdle(*window);
    QCOMPARE(dialogs_.Asked, 1);
    QCOMPARE(window->Loader().RecordCount(), 5);

    dialogs_.RecordAnswers.append(QStringLiteral("4"));
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    // The Go to prompt starts with the record on display, here 1.
    QCOMPARE(dialogs_.RecordPrompts, QStringList{"1"});  // it starts with the record shown
    QCOMPARE(window->Strip().Navigator()->value(), 4);

    QTest::keyClick(window.get(), Qt::Key_F1);
    QPointer<AboutBox> about = window->About();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QTest::keyClick(about.data(), Qt::Key_Escape);
    // Escape closes the about box and the box is then deleted, so the QPointer becomes null.
    QTRY_VERIFY(about.isNull());  // closed and gone

    // The main window is activated again so that Ctrl+Q reaches it after the about box had focus.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy exits(window->Actions().Exit, &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(exits.size(), 1);
    QVERIFY(!window->isVisible());
  }

  void navigatorKeys() {
    auto window = MakeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(window->Strip().Navigator()->focusPolicy(), Qt::StrongFocus);
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 30)});
    // After Open the navigator holds focus, so arrow and page keys work at once.
    QCOMPARE(QApplication::focusWidget(), window->Strip().Navigator());  // ready for the keys
    QCOMPARE(window->Strip().Navigator()->pageStep(), 1);  // a track click still moves one record
    const struct {
      Qt::Key Key;
      int Position;
    } steps[] = {{Qt::Key_Right, 2},     {Qt::Key_Down, 3},      {Qt::Key_Left, 2},
                 {Qt::Key_Up, 1},        {Qt::Key_Left, 1},      {Qt::Key_PageDown, 11},
                 {Qt::Key_PageDown, 21}, {Qt::Key_PageDown, 30}, {Qt::Key_Right, 30},
                 {Qt::Key_PageUp, 20},   {Qt::Key_Home, 1},      {Qt::Key_PageUp, 1},
                 {Qt::Key_End, 30}};
    for (const auto& step : steps) {
      QTest::keyClick(window->Strip().Navigator(), step.Key);
      QCOMPARE(window->Strip().Navigator()->value(), step.Position);
      QCOMPARE(window->Strip().Counter()->text(), QStringLiteral("#%1 / 30").arg(step.Position));
    }
    VerifyShows(*window, 30);
  }

  void tabGoesThroughTheGridColumnByColumn() {
    auto window = MakeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 3)});
    QList<QWidget*> expected;
    // The expected order runs column by column, top to bottom, option before value box. ChannelAt
    // gives no channel for free cells such as column 4's last row.
    for (int column = 1; column <= GridColumnCount; ++column) {
      for (int row = 0; row < GridRowCount; ++row) {
        if (const std::optional<int> channel = ChannelAt(column, row)) {
          expected.append(window->Grid().OptionButton(*channel));
          expected.append(window->Grid().ValueBox(*channel));
        }
      }
    }
    expected.append({window->Chart().TimeAxisBox(), window->Chart().BarsBox(),
                     window->Strip().SnapshotButton(), window->Strip().Navigator()});
    // After the navigator, Tab wraps to the first option of column 1.
    expected.append(expected.front());  // round again to the top of column 1

    // Starting on the navigator makes the first Tab land on the front of the list.
    window->Strip().Navigator()->setFocus();
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  void tooltipsDescribeEveryChannel() {
    auto window = MakeWindow();
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 2)});
    for (int channel = 0; channel < ChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      const QString description = ChannelDescription(channel);
      // Each description begins with the channel's name and a newline. The value box's tooltip
      // puts its current text before the description.
      QVERIFY(description.startsWith(QString::fromLatin1(ChannelTable[i].Name) + "\n"));
      QCOMPARE(window->Grid().NameLabel(i)->toolTip(), description);
      QCOMPARE(window->Grid().OptionButton(i)->toolTip(), description);
      QCOMPARE(window->Grid().ValueBox(i)->toolTip(),
               window->Grid().ValueBox(i)->text() + "\n" + description);
    }
  }

  void goToRecord_data() {
    QTest::addColumn<QString>("typed");  // empty: the dialog is cancelled
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("status");  // the start of the status line; empty: unchanged
    QTest::newRow("record number") << "3" << 3 << "";
    QTest::newRow("reception time") << "2014-05-10T12:00:36Z" << 4 << "";
    QTest::newRow("time of day") << "12:00:05" << 1 << "";
    QTest::newRow("beyond the records")
        << "9" << 5 << "no record 9: the records are numbered 1 to 5";
    QTest::newRow("neither") << "soon" << 5 << "not a record number or a reception time: soon";
    QTest::newRow("cancelled") << "" << 5 << "";
  }
  void goToRecord() {
    QFETCH(QString, typed);
    QFETCH(int, position);
    QFETCH(QString, status);
    KissLogWriter log;
    for (int i = 0; i < 5; ++i) {
      // Records 1 to 5 get times 12:00:10, :20, :30, :40 and :50 (10 + i * 10 seconds).
      log.TimeFrame("2014/05/10 12:00:" + std::to_string(10 + i * 10) + ".000 UTC;1");
      log.DataFrame(i);
    }
    const QString path = dir_->filePath(QStringLiteral("times.kss"));
    QVERIFY(log.WriteTo(path));
    auto window = MakeWindow();
    Open(*window, {path});
    // Starting at 5 makes the prompt read "5" and gives the rows that fail or cancel a position to
    // keep.
    window->Strip().Navigator()->setValue(5);
    const QString before = window->Strip().StatusLine()->text();
    // An empty typed text queues no answer, which the data column treats as a cancelled dialog.
    if (!typed.isEmpty()) dialogs_.RecordAnswers.append(typed);
    window->Actions().GoTo->trigger();
    QCOMPARE(dialogs_.RecordPrompts, QStringList{"5"});
    QCOMPARE(window->Strip().Navigator()->value(), position);
    VerifyShows(*window, position);
    if (status.isEmpty()) {
      QCOMPARE(window->Strip().StatusLine()->text(), before);
    } else {
      QVERIFY2(window->Strip().StatusLine()->text().startsWith(status),
               qPrintable(window->Strip().StatusLine()->text()));
    }
  }

  void goToDialogAsks() {
    // The dialog itself: it starts with the record shown, selected, and gives back what was
    // typed, or nothing on a cancel.
    QString initial;
    bool selected = false;
    auto answer = [&](const QString& typed, bool accept) {
      // The single shot runs inside the modal dialog's event loop, after Ask has opened it. typed
      // and accept are copied because answer's parameters are gone by then, while initial and
      // selected outlive it.
      QTimer::singleShot(0, [&, typed, accept] {
        auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        initial = dialog->input->text();
        // The whole start text is selected, so typed keys replace it instead of appending to it.
        selected = dialog->input->selectedText() == initial;
        QTest::keyClicks(dialog->input, typed);
        if (accept) {
          dialog->accept();
        } else {
          dialog->reject();
        }
      });
    };
    answer(QStringLiteral("12:00"), true);
    QCOMPARE(GoToDialog::Ask(nullptr, QStringLiteral("42")), std::optional<QString>("12:00"));
    QCOMPARE(initial, QStringLiteral("42"));
    QVERIFY(selected);  // typing replaces it
    answer(QStringLiteral("7"), false);
    // A rejected dialog gives std::nullopt, even though text was typed.
    QCOMPARE(GoToDialog::Ask(nullptr, QStringLiteral("1")), std::nullopt);
  }

  void goToWithoutRecords() {
    auto window = MakeWindow();
    window->Actions().GoTo->trigger();
    // With nothing loaded, Go to asks nothing and reports on the status line.
    QVERIFY(dialogs_.RecordPrompts.isEmpty());  // nothing to ask for
    QCOMPARE(window->Strip().StatusLine()->text(), QStringLiteral("no record loaded"));
  }

  void smallScreens_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1366 x 768 laptop") << QSize(1366, 728) << true;
    QTest::newRow("1920 x 1080 at 125 %") << QSize(1536, 824) << true;
    QTest::newRow("very low screen") << QSize(1024, 400) << true;
    QTest::newRow("1280 x 1024") << QSize(1280, 1024) << false;
    QTest::newRow("large screen") << QSize(2560, 1400) << false;
  }
  void smallScreens() {
    QFETCH(QSize, available);
    QFETCH(bool, compact);
    auto window = MakeWindow();
    window->show();  // on the small offscreen screen
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Open(*window, {WriteLog(QStringLiteral("pass1.kss"), 3)});
    // Fitting to a large area first puts the window in its designed layout, so each row measures
    // the switch from there.
    window->FitToAvailableArea(QSize(2560, 1400));
    window->FitToAvailableArea(available);
    QApplication::processEvents();
    QCOMPARE(window->IsCompact(), compact);
    if (!compact) {
      VerifyDesignedLayout(*window);
      return;
    }
    // The window with its frame fits, unless the screen is too low even for a few grid rows.
    if (available.height() >= 600) QVERIFY(window->frameGeometry().height() <= available.height());
    QVERIFY(window->height() < TwipsToPixels(ClientHeightTwips, window->logicalDpiX()));
    // The chart, the navigator and the status line lie whole in the client area, below the
    // grid's scroll area, which scrolls through every row.
    const QRect client = window->ClientArea()->rect();
    const QRect grid = window->Grid().ScrollArea()->geometry();
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             window->Chart().Frame(), window->Strip().Navigator(), window->Strip().StatusLine(),
             window->Strip().Counter(), window->Strip().UnitLabel(),
             window->Strip().SnapshotButton()}) {
      QVERIFY2(client.contains(control->geometry()), qPrintable(control->objectName()));
      QVERIFY2(control->geometry().top() >= grid.bottom(), qPrintable(control->objectName()));
    }
    // The chart-to-navigator block keeps its designed height in compact mode: it moves below the
    // grid as a whole without shrinking.
    QCOMPARE(window->Strip().Navigator()->geometry().bottom() -
                 window->Chart().Frame()->geometry().top(),
             ToPixels(RecordScrollRect, window->logicalDpiX()).bottom() -
                 ToPixels(ChartFrameRect, window->logicalDpiX()).top());
    QScrollBar* bar = window->Grid().ScrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(window->Grid().ScrollArea()->viewport()->width(),
             window->Grid().Panel()->width());  // no cut
    // Tab scrolls the grid to the control it reaches: column 1's last row, then the top of
    // column 2.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Two Tabs, option then value box, lead from channel 116 to channel 117, column 1's last row.
    // Two more lead to channel 19 at the top of column 2, and the scroll bar follows to its
    // maximum and back to 0.
    window->Grid().OptionButton(116)->setFocus();
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->Grid().OptionButton(117));  // column 1, last row
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->Grid().OptionButton(19));  // column 2, first row
    QCOMPARE(bar->value(), 0);
    QCOMPARE(window->SnapshotCanvas().size(), window->ClientArea()->size());

    // Fitting back to a large area restores the designed layout, fixed scroll bars included.
    window->FitToAvailableArea(QSize(2560, 1400));  // moved to a large screen
    QApplication::processEvents();
    VerifyDesignedLayout(*window);
  }

  void openStartsInTheLastLogsFolder() {
    auto window = MakeWindow();
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("first")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("second")));
    Open(*window, {WriteLog(QStringLiteral("first/a.kss"), 2)});
    // Logs from the command line also set the folder the next Open starts in.
    window->OpenListedLogs({WriteLog(QStringLiteral("second/b.kss"), 2)});
    WaitIdle(*window);
    dialogs_.Answers.append(Answer(OpenDialogAnswer::Outcome::Cancel));
    window->Actions().Open->trigger();
    // The first Open starts where the dialog likes; the command line's logs count as well.
    QCOMPARE(dialogs_.StartFolders, (QStringList{QString(), dir_->filePath("second")}));
    dialogs_.Answers.append(Choice({dir_->filePath("first/a.kss")}));
    window->Actions().Open->trigger();
    WaitIdle(*window);
    // After choosing first/a.kss, the next Open starts in "first".
    window->Actions().Open->trigger();
    QCOMPARE(dialogs_.StartFolders.last(), dir_->filePath("first"));
  }

  void aboutBoxIsSingle() {
    auto window = MakeWindow();
    window->show();
    window->Actions().Info->trigger();
    QPointer<AboutBox> first = window->About();
    QVERIFY(first);
    // A second Info command brings up the same box; no second visible box is created.
    window->Actions().Info->trigger();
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
    // The box is not modal, so the main window stays enabled beside it.
    QVERIFY(window->isEnabled());  // the main window stays usable beside it

    first->close();
    QTRY_VERIFY(first.isNull());
    // After closing, the box is deleted, and the next Info builds a new one whose label shows
    // VersionText().
    window->Actions().Info->trigger();  // loaded afresh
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
    window->SetImagePath(dir_->path() + "/");

    QTest::mouseClick(window->Strip().SnapshotButton(), Qt::LeftButton);
    QCOMPARE(window->Strip().StatusLine()->text(),
             "cannot write " + log + ": it is one of the loaded logs");
    QVERIFY(window->Chart().BarsBox()->isVisible());
    QVERIFY(window->Strip().SnapshotButton()->isVisible());
    QFile after(log);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QVERIFY(dialogs_.Messages.isEmpty());
  }

  void snapshot_data() {
    // converter: "{recorder}" a script that keeps its arguments, "{plain file}" a file that
    // is there but cannot be run, "{plain file on PATH}" the same found by its bare name.
    QTest::addColumn<QString>("converter");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("imageFolder");  // below the test folder
    QTest::addColumn<QString>("bmpName");      // empty: no BMP is written
    QTest::addColumn<QString>("message");      // the start of the message box; empty: none
    // A log already named "kelvaron_pass1" keeps a single prefix. "shots dir/" puts a space in the
    // path handed to the converter.
    QTest::newRow("converter runs, prefix not doubled") << "{recorder}"
                                                        << "kelvaron_pass1.kss"
                                                        << "shots dir/"
                                                        << "kelvaron_pass1.bmp"
                                                        << "";
    QTest::newRow("harmless converter") << "/bin/true"
                                        << "pass1.kss"
                                        << "shots/"
                                        << "kelvaron_pass1.bmp"
                                        << "";
    // A log without an extension still yields "kelvaron_pass1.bmp".
    QTest::newRow("log without extension") << "/bin/true"
                                           << "pass1"
                                           << "shots/"
                                           << "kelvaron_pass1.bmp"
                                           << "";
    // A missing converter leaves the BMP in place and reports in a message box. The expected text
    // names "nconvert" even for a full path.
    QTest::newRow("converter missing") << "/nonexistent/nconvert"
                                       << "pass1.kss"
                                       << "shots/"
                                       << "kelvaron_pass1.bmp"
                                       << "nconvert not found";
    QTest::newRow("converter missing from the search path")
        << "kelvaron-no-such-converter"
        << "pass1.kss"
        << "shots/"
        << "kelvaron_pass1.bmp"
        << "kelvaron-no-such-converter not found";
    // "not runnable" rows expect a cause after the colon; the "not found" rows expect the exact
    // text.
    QTest::newRow("converter there but not runnable") << "{plain file}"
                                                      << "pass1.kss"
                                                      << "shots/"
                                                      << "kelvaron_pass1.bmp"
                                                      << "nconvert could not be started: ";
    QTest::newRow("converter on the search path but not runnable")
        << "{plain file on PATH}"
        << "pass1.kss"
        << "shots/"
        << "kelvaron_pass1.bmp"
        << "nconvert could not be started: ";
    // No folder is created for this row, so writing the BMP fails and only the status line reports
    // it.
    QTest::newRow("snapshot folder missing") << "/bin/true"
                                             << "pass1.kss"
                                             << "missing/"
                                             << ""
                                             << "";
  }
  void snapshot() {
    QFETCH(QString, converter);
    QFETCH(QString, log);
    QFETCH(QString, imageFolder);
    QFETCH(QString, bmpName);
    QFETCH(QString, message);

    const QString recorder = dir_->filePath(QStringLiteral("recorder.sh"));
    {
      QFile script(recorder);
      QVERIFY(script.open(QIODevice::WriteOnly));
      // The script writes its arguments one per line to a temporary file, then renames it, so the
      // .args file appears only when complete.
      script.write(
          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (converter == QStringLiteral("{recorder}")) converter = recorder;
    const QByteArray searchPath = qgetenv("PATH");
    // Restores PATH on every exit from the function, including an early return from a failed
    // QVERIFY.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", searchPath); });
    if (converter.startsWith(QStringLiteral("{plain file"))) {
      QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("bin")));
      const QString plainPath = dir_->filePath(QStringLiteral("bin/nconvert"));
      QFile plain(plainPath);
      QVERIFY(plain.open(QIODevice::WriteOnly));
      plain.write("not a program\n");
      // Readable and writable but not executable, so starting it fails while the file exists.
      plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      if (converter == QStringLiteral("{plain file}")) {
        converter = plainPath;
      } else {
        // Prepends the test's bin folder, so the bare name "nconvert" resolves to the plain file.
        qputenv("PATH",
                QFile::encodeName(dir_->filePath(QStringLiteral("bin"))) + ':' + searchPath);
        converter = QStringLiteral("nconvert");
      }
    }
    auto window = MakeWindow(converter);
    if (imageFolder != QStringLiteral("missing/")) QVERIFY(QDir(dir_->path()).mkpath(imageFolder));
    window->SetImagePath(dir_->filePath(imageFolder));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString logPath = WriteLog(log, 3);
    Open(*window, {logPath});

    QTest::mouseClick(window->Strip().SnapshotButton(), Qt::LeftButton);
    QVERIFY(window->Chart().BarsBox()->isVisible());
    QVERIFY(window->Strip().SnapshotButton()->isVisible());
    // Snapshots never change the current file.
    QCOMPARE(QString::fromStdString(window->Loader().CurrentFile()), logPath);  // unchanged

    if (bmpName.isEmpty()) {
      const QString bmp = window->ImagePath() + "kelvaron_pass1.bmp";
      QVERIFY2(window->Strip().StatusLine()->text().startsWith("cannot write " + bmp + ": "),
               qPrintable(window->Strip().StatusLine()->text()));
      QVERIFY(!QFile::exists(bmp));
      QVERIFY(dialogs_.Messages.isEmpty());
      return;
    }
    const QString bmp = window->ImagePath() + bmpName;
    const QImage image(bmp, "BMP");
    QVERIFY2(!image.isNull(), qPrintable(bmp));
    QCOMPARE(image.size(), window->ClientArea()->size());
    // A pixel near the bottom-left corner has the client area's LightGrey, so the image is a
    // capture of the client area.
    QCOMPARE(image.pixelColor(2, image.height() - 2), LightGrey);
    QVERIFY(QFile::exists(logPath));
    if (!message.isEmpty()) {
      QCOMPARE(dialogs_.Messages.size(), 1);
      QVERIFY2(dialogs_.Messages[0].Text.startsWith(message),
               qPrintable(dialogs_.Messages[0].Text));
      // A cause follows only a failed start.
      if (message.endsWith(QStringLiteral(": "))) {
        QVERIFY(dialogs_.Messages[0].Text.size() > message.size());
      } else {
        QCOMPARE(dialogs_.Messages[0].Text, message);
      }
      QCOMPARE(dialogs_.Messages[0].Title, QStringLiteral("Error"));
      QCOMPARE(dialogs_.Messages[0].Icon, QMessageBox::Information);
      // When conversion fails, the status line still reports the BMP as saved.
      QCOMPARE(window->Strip().StatusLine()->text(), bmp + " saved");
      return;
    }
    QVERIFY(dialogs_.Messages.isEmpty());
    QCOMPARE(window->Strip().StatusLine()->text(),
             bmp.left(bmp.size() - 3) + "png converted and saved");
    if (converter == recorder) {
      QFile args(recorder + ".args");
      // The converter may finish after the click returns, so the check polls until the renamed
      // args file exists.
      QTRY_VERIFY(args.exists());
      QVERIFY(args.open(QIODevice::ReadOnly));
      QStringList expected;
      for (const std::string& arg : SnapshotConverterArguments(bmp.toStdString())) {
        expected.append(QString::fromStdString(arg));
      }
      // SkipEmptyParts drops the empty piece after the final newline, leaving exactly the recorded
      // arguments.
      QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), expected);
    }
  }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
