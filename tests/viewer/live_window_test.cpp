// The window's live sources under the offscreen platform: a session with a KISS TCP server that
// the test itself runs on 127.0.0.1 (a port the system chooses), and the follow of a growing
// log. Frames come from the core's writers; every wait is bounded.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QAction>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "export/csv_export.h"
#include "loader/log_files.h"
#include "telemetry/record_selection.h"
#include "telemetry/value_format.h"
#include "tests/viewer/window_test_support.h"
#include "viewer/channel_chart.h"
#include "viewer/main_window.h"
#include "viewer/viewer_session.h"

using namespace kelvaron;
using kelvaron::testing::KissLogWriter;
using kelvaron::testing::WindowFixture;

namespace {

constexpr int WaitMs = 10000;

// The bytes of data frames seed, seed + 1, ... as a modem sends them: no reception times.
std::vector<std::uint8_t> Frames(int seed, int count) {
  KissLogWriter frames;
  for (int i = 0; i < count; ++i)
    frames.DataFrame(seed + i, static_cast<std::uint8_t>(i % 2 * 255));
  return frames.Bytes();
}

// A KISS TCP server on 127.0.0.1 in the test's own thread: the window's loop runs it too.
class LoopbackServer {
 public:
  bool Listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
  quint16 Port() const { return port_ != 0 ? port_ : server_.serverPort(); }
  QString PortText() const { return QString::number(Port()); }
  bool WaitForClient() {
    port_ = server_.serverPort();
    if (!QTest::qWaitFor([this] { return server_.hasPendingConnections(); }, WaitMs)) return false;
    client_ = server_.nextPendingConnection();
    return client_ != nullptr;
  }
  bool Send(const std::vector<std::uint8_t>& bytes, bool bytewise = false) {
    if (client_ == nullptr) return false;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qint64>(bytes.size());
    if (!bytewise) {
      if (client_->write(data, size) != size) return false;
      return QTest::qWaitFor([this] { return client_->bytesToWrite() == 0; }, WaitMs);
    }
    // One byte at a time, each on its way before the next, so the window reads them apart.
    for (qint64 i = 0; i < size; ++i) {
      if (client_->write(data + i, 1) != 1 || !client_->waitForBytesWritten(WaitMs)) return false;
      QCoreApplication::processEvents();
    }
    return true;
  }
  // The server goes away: the client is cut off and nobody listens.
  void Close() {
    if (client_ != nullptr) client_->abort();
    server_.close();
  }

 private:
  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  quint16 port_ = 0;
};

// The records a log gives when it is opened afterwards.
struct Reopened {
  int Count = 0;
  std::vector<TelemetryRecord> Records;
};
Reopened Reopen(const QString& path) {
  LoadRun loader;
  loader.BeginOpen();
  LoadLogFile(loader, path.toStdString());
  Reopened out;
  out.Count = loader.RecordCount();
  for (int n = 1; n <= out.Count; ++n) out.Records.push_back(loader.Records()[n]);
  return out;
}

}  // namespace

class LiveWindowTest : public QObject, protected WindowFixture {
  Q_OBJECT

  std::unique_ptr<MainWindow> MakeWindow(const std::function<void(LiveTimings&)>& adjust = {}) {
    MainWindowOptions options{dir_->path(), &dialogs_, QStringLiteral("/bin/true")};
    options.Live.FirstRetryPause = std::chrono::milliseconds(100);
    options.Live.MaxRetryPause = std::chrono::milliseconds(400);
    options.Live.FollowPollInterval = std::chrono::milliseconds(20);
    if (adjust) adjust(options.Live);
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    return window;
  }
  QString RecordLog(const QString& name = QStringLiteral("pass.kss")) const {
    return dir_->filePath(name);
  }
  // Connects through "File > Connect..." and waits for the server to see the client.
  bool Connect(MainWindow& window, LoopbackServer& server, const QString& log) {
    dialogs_.Connections.append(
        ConnectionRequest{QStringLiteral("127.0.0.1"), server.PortText(), log});
    window.Actions().Connect->trigger();
    return server.WaitForClient();
  }
  static QString Counter(int position, int count) {
    return QStringLiteral("#%1 / %2").arg(position).arg(count);
  }
  // The log re-opens to the records the window holds.
  static void VerifyLogHoldsShownRecords(const MainWindow& window, const QString& log) {
    const Reopened again = Reopen(log);
    QCOMPARE(again.Count, window.Loader().RecordCount());
    for (int n = 1; n <= again.Count; ++n) {
      const TelemetryRecord& shown = window.Loader().Records()[n];
      const TelemetryRecord& read = again.Records[static_cast<std::size_t>(n - 1)];
      QCOMPARE(read.UtcText, shown.UtcText);
      QCOMPARE(read.UnitText, shown.UnitText);
      QVERIFY(read.Values == shown.Values);
    }
  }

 private slots:
  void init() { QVERIFY(Renew()); }

  void connectShowsFramesSentByteByByte() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusLine()->text().startsWith(
                                 "connected to 127.0.0.1:" + server.PortText() + "; "),
                             WaitMs);
    QVERIFY(window->Actions().Disconnect->isEnabled());
    QCOMPARE(window->Strip().Counter()->text(), Counter(1, 0));

    QVERIFY(server.Send(Frames(1, 3), true));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(3, 3), WaitMs);
    QCOMPARE(window->Strip().Navigator()->maximum(), 3);
    QVERIFY(window->Strip().Navigator()->isEnabled());
    QCOMPARE(window->Chart().Plot()->RowCount(), 3);
    QCOMPARE(window->Chart().Plot()->MarkedRow(), 3);
    VerifyShows(*window, 3);
    QCOMPARE(window->Strip().UnitLabel()->text(), QStringLiteral("UNIT A"));
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusLine()->text().contains(
                                 "3 frames received, 3 records, 0 duplicates, 0 left out"),
                             WaitMs);
    QVERIFY2(window->Strip().StatusLine()->text().endsWith("record log " + RecordLog()),
             qPrintable(window->Strip().StatusLine()->text()));

    window->Actions().Disconnect->trigger();
    QVERIFY(!window->Actions().Disconnect->isEnabled());
    QVERIFY2(window->Strip().StatusLine()->text().startsWith("disconnected from 127.0.0.1:"),
             qPrintable(window->Strip().StatusLine()->text()));
    VerifyLogHoldsShownRecords(*window, RecordLog());

    // A second session appends to the record log and starts with the records it holds: the
    // window shows the whole log.
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(10, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(5, 5), WaitMs);
    window->Actions().Disconnect->trigger();
    QCOMPARE(Reopen(RecordLog()).Count, 5);
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  void viewFollowsOnlyTheLastRecordAndKeepsChannelAndZoom() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 4)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(4, 4), WaitMs);

    window->Grid().OptionButton(5)->click();
    window->View().SetOverlaidChannel(7);
    window->Strip().Navigator()->setValue(2);
    window->Chart().Plot()->xAxis->setRange(1.5, 3.5);
    QVERIFY(server.Send(Frames(5, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(2, 7), WaitMs);
    VerifyShows(*window, 2);
    QCOMPARE(window->Strip().Navigator()->maximum(), 7);
    QCOMPARE(window->View().SelectedChannel(), 5);
    QCOMPARE(window->View().OverlaidChannel(), std::optional<int>(7));
    QCOMPARE(window->Chart().Plot()->RowCount(), 7);
    QVERIFY(window->Chart().Plot()->HasOverlay());
    QCOMPARE(window->Chart().Plot()->OverlaySeries()->dataCount(), 7);
    QCOMPARE(window->Chart().Plot()->RowValue(7), window->Loader().Records()[7].Values[5]);
    QCOMPARE(window->Chart().Plot()->xAxis->range().lower, 1.5);
    QCOMPARE(window->Chart().Plot()->xAxis->range().upper, 3.5);

    // Back on the last record, the view moves on with the records again.
    window->Strip().Navigator()->setValue(7);
    window->Chart().Plot()->ResetView();
    QVERIFY(server.Send(Frames(8, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(9, 9), WaitMs);
    VerifyShows(*window, 9);
    QCOMPARE(window->Chart().Plot()->MarkedRow(), 9);
    QCOMPARE(window->Chart().Plot()->xAxis->range().upper, 9.5);  // every row in view

    // Over reception time the new records take their places on the time axis.
    QVERIFY(window->Chart().TimeAxisBox()->isEnabled());
    window->Chart().TimeAxisBox()->click();
    QVERIFY(window->Chart().Plot()->ShowsTime());
    QVERIFY(server.Send(Frames(10, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(11, 11), WaitMs);
    QVERIFY(window->Chart().Plot()->ShowsTime());
    QCOMPARE(window->Chart().Plot()->RowCount(), 11);
    QCOMPARE(window->Chart().Plot()->RowKey(11),
             ChartTimeOf(window->Loader().Records()[11].UtcText));
    QVERIFY(window->Chart().Plot()->xAxis->range().contains(window->Chart().Plot()->RowKey(11)));
  }

  void serverGoneAndBack() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    const quint16 port = server.Port();
    QVERIFY(server.Send(Frames(1, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(2, 2), WaitMs);
    // Half a frame, then the server is gone: the half is dropped.
    std::vector<std::uint8_t> half = Frames(3, 1);
    half.resize(half.size() / 2);
    QVERIFY(server.Send(half));
    server.Close();
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusLine()->text().startsWith(
                                 "connection to 127.0.0.1:" + QString::number(port) + " lost: "),
                             WaitMs);
    QVERIFY2(window->Strip().StatusLine()->text().contains(
                 QRegularExpression("retrying (in \\d+ s|now)")),
             qPrintable(window->Strip().StatusLine()->text()));
    QVERIFY(window->Actions().Disconnect->isEnabled());

    LoopbackServer back;
    QVERIFY(back.Listen(port));
    QVERIFY(back.WaitForClient());
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusLine()->text().startsWith("connected to "),
                             WaitMs);
    QVERIFY(back.Send(Frames(4, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(4, 4), WaitMs);
    QCOMPARE(window->Loader().Records()[3].Values, Reopen(RecordLog()).Records.at(2).Values);
    window->Actions().Disconnect->trigger();
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  void serverNotThereYet() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    const QString port = server.PortText();
    server.Close();  // nobody listens on the port now
    auto window = MakeWindow();
    QCOMPARE(window->ConnectTo("127.0.0.1:" + port, RecordLog()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusLine()->text().startsWith(
                                 "no connection to 127.0.0.1:" + port + ": "),
                             WaitMs);
    QVERIFY2(window->Strip().StatusLine()->text().contains(
                 QRegularExpression("retrying (in \\d+ s|now)")),
             qPrintable(window->Strip().StatusLine()->text()));
    QVERIFY(window->Session().Connected());  // the session goes on trying
    QVERIFY(QFileInfo::exists(RecordLog()));
    window->Actions().Disconnect->trigger();
    QVERIFY(!window->Session().Connected());
  }

  void burstOfAThousandFrames() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QSignalSpy repaints(&window->Session(), &ViewerSession::RecordsArrived);
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 1000)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(1000, 1000), WaitMs);
    QCOMPARE(window->Chart().Plot()->RowCount(), 1000);
    VerifyShows(*window, 1000);
    // Repaints are coalesced: far fewer than records.
    QVERIFY2(repaints.size() < 200, qPrintable(QString::number(repaints.size())));
    window->Actions().Disconnect->trigger();
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  void duplicates_data() {
    QTest::addColumn<bool>("drop");
    QTest::newRow("kept") << false;
    QTest::newRow("dropped") << true;
  }
  void duplicates() {
    QFETCH(bool, drop);
    // A, A, B: the second A is a duplicate.
    std::vector<std::uint8_t> bytes = Frames(1, 1);
    const std::vector<std::uint8_t> more = Frames(1, 2);
    bytes.insert(bytes.end(), more.begin(), more.end());
    auto window = MakeWindow();
    window->Actions().DropDuplicates->setChecked(drop);
    const int records = drop ? 2 : 3;
    const QString counts = QStringLiteral("%1 records, 1 duplicates%2, 0 left out")
                               .arg(records)
                               .arg(drop ? QStringLiteral(" dropped") : QString());

    LoopbackServer server;
    QVERIFY(server.Listen());
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(records, records), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        window->Strip().StatusLine()->text().contains("3 frames received, " + counts), WaitMs);
    window->Actions().Disconnect->trigger();

    // An Open of the record log (which holds every frame) and a follow of it apply the same rule.
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {RecordLog()}});
    window->Actions().Open->trigger();
    WaitIdle(*window);
    QCOMPARE(window->Loader().RecordCount(), records);
    window->Actions().Follow->setChecked(true);
    QVERIFY(window->Session().Following());
    WaitIdle(*window);
    QCOMPARE(window->Strip().Counter()->text(), Counter(records, records));
    QVERIFY2(window->Strip().StatusLine()->text().contains(counts),
             qPrintable(window->Strip().StatusLine()->text()));
  }

  void followsALogThroughTruncation() {
    const QString log = dir_->filePath(QStringLiteral("growing.kss"));
    KissLogWriter first;
    first.TimeFrame("2026/12/13 04:00:00.000 UTC").DataFrame(1).DataFrame(2).DataFrame(3);
    QVERIFY(first.WriteTo(log));
    auto window = MakeWindow();
    // Ticked before any log is open, it follows the next one opened.
    window->Actions().Follow->setChecked(true);
    QVERIFY(window->Strip().StatusLine()->text().startsWith("no log opened yet"));
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {log}});
    window->Actions().Open->trigger();
    WaitIdle(*window);
    QVERIFY(window->Session().Following());
    QCOMPARE(window->Strip().Counter()->text(), Counter(3, 3));
    QVERIFY2(window->Strip().StatusLine()->text().startsWith("following " + log + "; 3 records"),
             qPrintable(window->Strip().StatusLine()->text()));

    // The log grows, the last frame in two writes.
    KissLogWriter more;
    more.DataFrame(4).DataFrame(5);
    const std::vector<std::uint8_t>& bytes = more.Bytes();
    const auto cut = static_cast<qint64>(bytes.size() - 20);
    QFile file(log);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), cut), cut);
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(4, 4), WaitMs);
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()) + cut, 20), qint64(20));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(5, 5), WaitMs);
    VerifyShows(*window, 5);
    QCOMPARE(window->Chart().Plot()->RowCount(), 5);
    QCOMPARE(window->Grid().TimeLabel()->text(), QStringLiteral("2026/12/13 04:00:00.000 UTC"));

    // Truncated and written anew: the records start over, with a word in the status line.
    window->Grid().OptionButton(3)->click();
    KissLogWriter anew;
    anew.DataFrame(9);
    QVERIFY(anew.WriteTo(log));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(1, 1), WaitMs);
    QVERIFY2(window->Strip().StatusLine()->text().contains(
                 log + " was truncated; read again from the start"),
             qPrintable(window->Strip().StatusLine()->text()));
    QCOMPARE(window->Chart().Plot()->RowCount(), 1);
    QCOMPARE(window->View().SelectedChannel(), 3);
    VerifyShows(*window, 1);

    window->Actions().Follow->setChecked(false);
    QVERIFY(!window->Session().Following());
    QVERIFY(window->Strip().StatusLine()->text().startsWith("stopped following " + log));
  }

  void noFramesFoundIsSaid() {
    const QString junk = dir_->filePath(QStringLiteral("junk.kss"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a log at all\n");
    file.close();
    auto window = MakeWindow();
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {junk}});
    window->Actions().Open->trigger();
    WaitIdle(*window);
    QVERIFY2(window->Strip().StatusLine()->text().contains("no frames found in " + junk),
             qPrintable(window->Strip().StatusLine()->text()));
    window->Actions().Follow->setChecked(true);
    QTRY_VERIFY2_WITH_TIMEOUT(
        window->Strip().StatusLine()->text().contains("no frames found in " + junk),
        qPrintable(window->Strip().StatusLine()->text()), WaitMs);
  }

  void exportsDuringASessionAreNamedAfterTheRecordLog() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(3, 3), WaitMs);
    window->Actions().WriteCsv->trigger();
    const QString csv = dir_->filePath(QStringLiteral("pass.csv"));
    QCOMPARE(window->Strip().StatusLine()->text(), csv + " has been written");
    QVERIFY(QFile::exists(csv));
    // The message stays while frames go on arriving.
    QVERIFY(server.Send(Frames(4, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(5, 5), WaitMs);
    QTest::qWait(3 * ViewerSession::RepaintIntervalMs);
    QCOMPARE(window->Strip().StatusLine()->text(), csv + " has been written");
    window->Strip().SnapshotButton()->click();
    QVERIFY(QFile::exists(dir_->filePath(QStringLiteral("kelvaron_pass.bmp"))));
    QCOMPARE(Reopen(RecordLog()).Count, 5);  // the record log is never overwritten
  }

  void connectDialogOffersAndRemembers() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString expected = data.path() + "/kelvaron/live-" +
                             QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) + ".kss";
    QCOMPARE(DefaultRecordLogPath(), expected);
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    dialogs_.Connections.append(std::nullopt);  // a cancel changes nothing
    window->Actions().Connect->trigger();
    QVERIFY(!window->Session().Connected());
    QCOMPARE(dialogs_.Offered.size(), 1);
    QCOMPARE(dialogs_.Offered[0].Host, QStringLiteral("127.0.0.1"));
    QCOMPARE(dialogs_.Offered[0].Port, QStringLiteral("8001"));
    QCOMPARE(dialogs_.Offered[0].RecordLog, expected);

    // The default log's folder is made.
    dialogs_.Connections.append(ConnectionRequest{"127.0.0.1", server.PortText(), expected});
    window->Actions().Connect->trigger();
    QVERIFY(server.WaitForClient());
    QVERIFY(QFileInfo::exists(expected));
    window->Actions().Disconnect->trigger();
    window->Actions().Connect->trigger();
    QCOMPARE(dialogs_.Offered.last().Port, server.PortText());
    QCOMPARE(dialogs_.Offered.last().RecordLog, expected);

    // A record log that cannot be opened: no session, and the status line says why.
    dialogs_.Connections.append(ConnectionRequest{"127.0.0.1", server.PortText(), dir_->path()});
    window->Actions().Connect->trigger();
    QVERIFY(!window->Session().Connected());
    QVERIFY2(window->Strip().StatusLine()->text().startsWith("cannot write " + dir_->path() + ": "),
             qPrintable(window->Strip().StatusLine()->text()));
    // A port that is no port.
    QVERIFY(!window->ConnectTo(QStringLiteral("127.0.0.1"), RecordLog()).isEmpty());
    QVERIFY(!window->Session().Connected());
    qunsetenv("XDG_DATA_HOME");
  }

  void recordLogFailureIsShownAndTheSessionGoesOn() {
    if (!QFileInfo(QStringLiteral("/dev/full")).exists()) QSKIP("no /dev/full");
    // The record log is a regular file, then replaced by a link to a device that is always full.
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(1, 1), WaitMs);
    QVERIFY(QFile::remove(RecordLog()));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), RecordLog()));
    QVERIFY(server.Send(Frames(2, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(3, 3), WaitMs);
    QVERIFY2(window->Strip().StatusLine()->text().contains("cannot write " + RecordLog()),
             qPrintable(window->Strip().StatusLine()->text()));
    QVERIFY(window->Session().Connected());
  }

  void exitDuringASessionCompletesTheRecordLog() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 5)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().Counter()->text(), Counter(5, 5), WaitMs);
    std::vector<std::uint8_t> half = Frames(6, 1);
    half.resize(half.size() / 2);
    QVERIFY(server.Send(half));
    QTest::qWait(50);
    window->Actions().Exit->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!window->Session().Connected());
    VerifyLogHoldsShownRecords(*window, RecordLog());
    // The log ends on a whole frame: a frame appended later reads as it should.
    QFile file(RecordLog());
    QVERIFY(file.open(QIODevice::Append));
    KissLogWriter later;
    later.DataFrame(20);
    file.write(reinterpret_cast<const char*>(later.Bytes().data()),
               static_cast<qint64>(later.Bytes().size()));
    file.close();
    QCOMPARE(Reopen(RecordLog()).Count, 6);
  }

  // ---- A session behind the window ----

  // Ctrl+O, then Cancel in the dialog, during a live session: nothing changes, and the session
  // goes on receiving; the grid, the chart, the counter and the exports agree.
  void openDialogCancelKeepsTheSession() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 5)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(5, 5), WaitMs);

    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Cancel, {}});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs_.Asked, 1);
    QVERIFY(window->Session().Connected());
    VerifyShows(*window, 5);
    QCOMPARE(window->Chart().Plot()->RowCount(), 5);
    QTest::keyClick(window->Strip().Navigator(), Qt::Key_Left);
    QCOMPARE(window->Strip().CounterText(), Counter(4, 5));
    VerifyShows(*window, 4);

    window->Actions().WriteCsv->trigger();
    const QString csv = dir_->filePath(QStringLiteral("pass.csv"));
    QCOMPARE(window->Strip().StatusText(), csv + " has been written");
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().count('\n'), 1 + 5);

    QVERIFY(server.Send(Frames(6, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(4, 7), WaitMs);
    QCOMPARE(window->Chart().Plot()->RowCount(), 7);
    window->Actions().Disconnect->trigger();
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  // The start of a follow of a large log is read slice by slice: the loop turns meanwhile and
  // the records come in the end. A follow keeps the newest 10000 records: the navigator, the
  // counter and the chart reach the records it holds.
  void followOfALargeLogLeavesTheLoopTurning() {
    constexpr int Records = 20000;
    KissLogWriter large;
    large.TimeFrame("2026/12/13 04:00:00.000 UTC");
    for (int i = 0; i < Records; ++i) large.DataFrame(i);
    const QString log = dir_->filePath(QStringLiteral("large.kss"));
    QVERIFY(large.WriteTo(log));
    QVERIFY(QFileInfo(log).size() > 4 * 1024 * 1024);  // several slices
    auto window = MakeWindow();
    int turns = 0;
    QTimer pulse;
    connect(&pulse, &QTimer::timeout, [&turns] { ++turns; });
    pulse.start(0);

    window->FollowLogs({log});
    QVERIFY(window->Session().Busy());
    QVERIFY(window->Loader().RecordCount() < Records);
    WaitIdle(*window);
    QVERIFY2(turns > 2, qPrintable(QString::number(turns)));
    QVERIFY(window->Session().Following());
    QCOMPARE(window->Loader().RecordCount(), Records);
    const int first = Records - RecordStore::Size + 1;
    QCOMPARE(window->Loader().FirstRecord(), first);
    QCOMPARE(window->Strip().Navigator()->minimum(), first);
    QCOMPARE(window->Strip().Navigator()->maximum(), Records);
    QCOMPARE(window->Strip().CounterText(), Counter(Records, Records));
    VerifyShows(*window, Records);
    QCOMPARE(window->Chart().Plot()->RowCount(), RecordStore::Size);
    QCOMPARE(window->Chart().Plot()->FirstRow(), first);
    QCOMPARE(window->Chart().Plot()->RowValue(Records),
             window->Loader().Records()[Records].Values[19]);
    window->Strip().Navigator()->setValue(1);  // below the oldest record held
    QCOMPARE(window->Strip().Navigator()->value(), first);
    VerifyShows(*window, first);
  }

  // A live session of more frames than the store holds: the numbers go on, the oldest leave,
  // and the navigator, the counter, the record on display, the chart and Go to follow.
  void sessionBeyondTheStoreKeepsTheNewest() {
    constexpr int Sent = RecordStore::Size + 3;
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, Sent)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(Sent, Sent), WaitMs);
    QCOMPARE(window->Loader().FirstRecord(), 4);
    QCOMPARE(window->Strip().Navigator()->minimum(), 4);
    QCOMPARE(window->Strip().Navigator()->maximum(), Sent);
    QCOMPARE(window->Strip().Navigator()->value(), Sent);
    VerifyShows(*window, Sent);
    ChannelChart* chart = window->Chart().Plot();
    QCOMPARE(chart->RowCount(), RecordStore::Size);
    QCOMPARE(chart->FirstRow(), 4);
    QCOMPARE(chart->LastRow(), Sent);
    QCOMPARE(chart->MarkedRow(), Sent);
    QCOMPARE(chart->RowValue(Sent), window->Loader().Records()[Sent].Values[19]);
    QCOMPARE(chart->RowValue(4), window->Loader().Records()[4].Values[19]);

    dialogs_.RecordAnswers = {QStringLiteral("2"), QStringLiteral("5")};
    window->Actions().GoTo->trigger();
    QCOMPARE(window->Strip().StatusText(),
             QStringLiteral("no record 2: the records are numbered 4 to %1").arg(Sent));
    window->Actions().GoTo->trigger();
    QCOMPARE(window->Strip().Navigator()->value(), 5);
    QCOMPARE(window->Strip().CounterText(), Counter(5, Sent));
    VerifyShows(*window, 5);
    QCOMPARE(chart->MarkedRow(), 5);
    window->Actions().Disconnect->trigger();
    // The exports hold the records held, the newest among them.
    window->Actions().WriteCsv->trigger();
    QFile csv(dir_->filePath(QStringLiteral("pass.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray lines = csv.readAll();
    QCOMPARE(lines.count('\n'), 1 + RecordStore::Size);
    QVERIFY(lines.toStdString() == FormatCsv(window->Loader().Records(), RecordRange(4, Sent),
                                             window->DecimalSeparator()));
  }

  // An Open during a live session loads into a run of its own while the session goes on
  // behind it; once the logs are read the session ends, its record log complete.
  void openEndsTheSessionOnceTheLogsAreRead() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 4)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(4, 4), WaitMs);
    KissLogWriter other;
    other.TimeFrame("2014/05/10 12:00:00.000 UTC").DataFrame(50).DataFrame(51);
    const QString log = WriteTestLog(other, QStringLiteral("other.kss"));
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {log}});
    window->Actions().Open->trigger();
    QVERIFY(window->Session().Busy());
    QVERIFY(window->Session().Connected());  // until the logs are read
    WaitIdle(*window);
    QVERIFY(!window->Session().Connected());
    QVERIFY(!window->Actions().Disconnect->isEnabled());
    QCOMPARE(window->Loader().RecordCount(), 2);
    QCOMPARE(window->Strip().CounterText(), Counter(2, 2));
    QCOMPARE(Reopen(RecordLog()).Count, 4);
  }

  // A load that takes long shows its progress and a cancel button; Escape or the button
  // cancels it, and the window is as it was: the records, the channel and the overlay, the
  // record on display, the zoom, the status line, and the session, which went on meanwhile.
  void cancelledLoadLeavesTheWindowAsItWas_data() {
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<bool>("follow");
    QTest::newRow("Open, Escape") << false << false;
    QTest::newRow("Open, button") << true << false;
    QTest::newRow("follow, Escape") << false << true;
  }
  void cancelledLoadLeavesTheWindowAsItWas() {
    QFETCH(bool, byButton);
    QFETCH(bool, follow);
    KissLogWriter large;
    large.TimeFrame("2026/12/13 04:00:00.000 UTC");
    for (int i = 0; i < 40000; ++i) large.DataFrame(i);
    const QString log = WriteTestLog(large, QStringLiteral("large.kss"));
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow([](LiveTimings& timings) { timings.ProgressDelay = {}; });
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Open(*window, {log});  // the log Follow Last Log follows
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 6)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(6, 6), WaitMs);
    window->Grid().OptionButton(5)->click();
    window->View().SetOverlaidChannel(7);
    window->Strip().Navigator()->setValue(3);
    window->Chart().Plot()->xAxis->setRange(1.5, 4.5);
    QTRY_VERIFY_WITH_TIMEOUT(window->Strip().StatusText().startsWith("connected to "), WaitMs);
    const QString status = window->Strip().StatusText();

    bool progressSeen = false;
    int slices = 0;
    connect(&window->Session(), &ViewerSession::ProgressShown, window.get(),
            [&](bool shown) { progressSeen = progressSeen || shown; });
    // Cancelled a few slices in, as a user would while the bar moves.
    const auto cancel = [&] {
      if (++slices != 3 || !window->Session().Busy()) return;
      QVERIFY(window->Strip().ProgressBar()->isVisible());
      QVERIFY(window->Strip().CancelButton()->isVisible());
      QVERIFY(window->Strip().ProgressBar()->value() > 0);
      if (byButton) {
        QTest::mouseClick(window->Strip().CancelButton(), Qt::LeftButton);
      } else {
        QTest::keyClick(window.get(), Qt::Key_Escape);
      }
    };
    connect(&window->Session(), &ViewerSession::LoadProgress, window.get(), cancel);
    if (follow) {
      window->Actions().Follow->setChecked(true);
    } else {
      dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {log}});
      window->Actions().Open->trigger();
    }
    QVERIFY(window->Session().Busy());
    QVERIFY(!window->Actions().Open->isEnabled());
    WaitIdle(*window);
    QVERIFY(progressSeen);
    QVERIFY(slices >= 3);
    QVERIFY(!window->Strip().ProgressBar()->isVisible());
    QVERIFY(!window->Strip().CancelButton()->isVisible());
    QVERIFY(window->Actions().Open->isEnabled());
    QVERIFY(window->Session().Connected());
    QVERIFY(!window->Session().Following());
    QCOMPARE(window->Loader().RecordCount(), 6);
    QCOMPARE(window->View().SelectedChannel(), 5);
    QCOMPARE(window->View().OverlaidChannel(), std::optional<int>(7));
    QVERIFY(window->Grid().OptionButton(5)->isChecked());
    QVERIFY(window->Grid().OptionButton(7)->isChecked());
    QCOMPARE(window->Chart().Caption(),
             QString::fromLatin1(ChannelTable[5].Name) +
                 (ChannelTable[5].Unit.empty()
                      ? QString()
                      : " (" + QString::fromLatin1(ChannelTable[5].Unit) + ")"));
    QCOMPARE(window->Strip().CounterText(), Counter(3, 6));
    VerifyShows(*window, 3);
    QCOMPARE(window->Chart().Plot()->RowCount(), 6);
    QVERIFY(window->Chart().Plot()->HasOverlay());
    QCOMPARE(window->Chart().Plot()->xAxis->range().lower, 1.5);
    QCOMPARE(window->Chart().Plot()->xAxis->range().upper, 4.5);
    QCOMPARE(window->Strip().StatusText(), status);

    // The session went on, and the view with it.
    QVERIFY(server.Send(Frames(7, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->Strip().CounterText(), Counter(3, 8), WaitMs);
    QCOMPARE(window->Chart().Plot()->RowCount(), 8);
    window->Actions().Disconnect->trigger();
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  // Name lookups go on off the window's loop: with a resolver that never answers, the loop
  // keeps turning, and Disconnect and closing the window act at once.
  void lookupThatNeverAnswers() {
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto silent = [release](const std::string& /*host*/, const std::string& /*port*/) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!*release && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return Resolution{{}, "no answer"};
    };
    const auto releaseAtEnd = qScopeGuard([release] { *release = true; });
    auto window = MakeWindow([&silent](LiveTimings& timings) { timings.Lookup = silent; });
    int ticks = 0;
    QTimer pulse;
    connect(&pulse, &QTimer::timeout, [&ticks] { ++ticks; });
    pulse.start(50);

    QCOMPARE(window->ConnectTo(QStringLiteral("stationpi:8001"), RecordLog()), QString());
    QVERIFY2(window->Strip().StatusText().startsWith("connecting to stationpi:8001"),
             qPrintable(window->Strip().StatusText()));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 2000);  // the loop turns while the name is looked up
    QVERIFY(window->Session().Connected());
    QElapsedTimer clock;
    clock.start();
    window->Actions().Disconnect->trigger();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!window->Session().Connected());

    QCOMPARE(window->ConnectTo(QStringLiteral("stationpi:8001"), RecordLog()), QString());
    const int before = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, 2000);
    clock.restart();
    window->close();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!window->Session().Connected());
    QVERIFY(!window->isVisible());
  }
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
