// The window's live sources under the offscreen platform: a session with a KISS TCP server that
// the test itself runs on 127.0.0.1 (a port the system chooses), and the follow of a growing
// log. Frames come from the core's writers; every wait is bounded.

#include <optional>

#include <QAction>
#include <QHostAddress>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "loader/log_files.h"
#include "telemetry/value_format.h"
#include "tests/viewer/window_test_support.h"
#include "viewer/channel_chart.h"
#include "viewer/live_controller.h"
#include "viewer/main_window.h"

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

  std::unique_ptr<MainWindow> MakeWindow() {
    MainWindowOptions options{dir_->path(), &dialogs_, QStringLiteral("/bin/true")};
    options.Live.FirstRetryPause = std::chrono::milliseconds(100);
    options.Live.MaxRetryPause = std::chrono::milliseconds(400);
    options.Live.FollowPollInterval = std::chrono::milliseconds(20);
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
    window.connectAction->trigger();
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
    QTRY_VERIFY_WITH_TIMEOUT(
        window->statusLine->text().startsWith("connected to 127.0.0.1:" + server.PortText() + "; "),
        WaitMs);
    QVERIFY(window->disconnectAction->isEnabled());
    QCOMPARE(window->recordCounter->text(), Counter(1, 0));

    QVERIFY(server.Send(Frames(1, 3), true));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(3, 3), WaitMs);
    QCOMPARE(window->recordScroll->maximum(), 3);
    QVERIFY(window->recordScroll->isEnabled());
    QCOMPARE(window->chart->RowCount(), 3);
    QCOMPARE(window->chart->MarkedRow(), 3);
    VerifyShows(*window, 3);
    QCOMPARE(window->unitLabel->text(), QStringLiteral("UNIT A"));
    QTRY_VERIFY_WITH_TIMEOUT(window->statusLine->text().contains(
                                 "3 frames received, 3 records, 0 duplicates, 0 left out"),
                             WaitMs);
    QVERIFY2(window->statusLine->text().endsWith("record log " + RecordLog()),
             qPrintable(window->statusLine->text()));

    window->disconnectAction->trigger();
    QVERIFY(!window->disconnectAction->isEnabled());
    QVERIFY2(window->statusLine->text().startsWith("disconnected from 127.0.0.1:"),
             qPrintable(window->statusLine->text()));
    VerifyLogHoldsShownRecords(*window, RecordLog());

    // A second session appends to the record log and starts with the records it holds: the
    // window shows the whole log.
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(10, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(5, 5), WaitMs);
    window->disconnectAction->trigger();
    QCOMPARE(Reopen(RecordLog()).Count, 5);
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  void viewFollowsOnlyTheLastRecordAndKeepsChannelAndZoom() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 4)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(4, 4), WaitMs);

    window->channelOptions[5]->click();
    window->SetOverlaidChannel(7);
    window->recordScroll->setValue(2);
    window->chart->xAxis->setRange(1.5, 3.5);
    QVERIFY(server.Send(Frames(5, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(2, 7), WaitMs);
    VerifyShows(*window, 2);
    QCOMPARE(window->recordScroll->maximum(), 7);
    QCOMPARE(window->SelectedChannel, 5);
    QCOMPARE(window->OverlaidChannel, std::optional<int>(7));
    QCOMPARE(window->chart->RowCount(), 7);
    QVERIFY(window->chart->HasOverlay());
    QCOMPARE(window->chart->OverlaySeries()->dataCount(), 7);
    QCOMPARE(window->chart->RowValue(7), window->Loader().Records()[7].Values[5]);
    QCOMPARE(window->chart->xAxis->range().lower, 1.5);
    QCOMPARE(window->chart->xAxis->range().upper, 3.5);

    // Back on the last record, the view moves on with the records again.
    window->recordScroll->setValue(7);
    window->chart->ResetView();
    QVERIFY(server.Send(Frames(8, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(9, 9), WaitMs);
    VerifyShows(*window, 9);
    QCOMPARE(window->chart->MarkedRow(), 9);
    QCOMPARE(window->chart->xAxis->range().upper, 9.5);  // every row in view

    // Over reception time the new records take their places on the time axis.
    QVERIFY(window->timeAxisBox->isEnabled());
    window->timeAxisBox->click();
    QVERIFY(window->chart->ShowsTime());
    QVERIFY(server.Send(Frames(10, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(11, 11), WaitMs);
    QVERIFY(window->chart->ShowsTime());
    QCOMPARE(window->chart->RowCount(), 11);
    QCOMPARE(window->chart->RowKey(11), ChartTimeOf(window->Loader().Records()[11].UtcText));
    QVERIFY(window->chart->xAxis->range().contains(window->chart->RowKey(11)));
  }

  void serverGoneAndBack() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    const quint16 port = server.Port();
    QVERIFY(server.Send(Frames(1, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(2, 2), WaitMs);
    // Half a frame, then the server is gone: the half is dropped.
    std::vector<std::uint8_t> half = Frames(3, 1);
    half.resize(half.size() / 2);
    QVERIFY(server.Send(half));
    server.Close();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusLine->text().startsWith(
                                 "connection to 127.0.0.1:" + QString::number(port) + " lost: "),
                             WaitMs);
    QVERIFY2(window->statusLine->text().contains(QRegularExpression("retrying (in \\d+ s|now)")),
             qPrintable(window->statusLine->text()));
    QVERIFY(window->disconnectAction->isEnabled());

    LoopbackServer back;
    QVERIFY(back.Listen(port));
    QVERIFY(back.WaitForClient());
    QTRY_VERIFY_WITH_TIMEOUT(window->statusLine->text().startsWith("connected to "), WaitMs);
    QVERIFY(back.Send(Frames(4, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(4, 4), WaitMs);
    QCOMPARE(window->Loader().Records()[3].Values, Reopen(RecordLog()).Records.at(2).Values);
    window->disconnectAction->trigger();
    VerifyLogHoldsShownRecords(*window, RecordLog());
  }

  void serverNotThereYet() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    const QString port = server.PortText();
    server.Close();  // nobody listens on the port now
    auto window = MakeWindow();
    QCOMPARE(window->ConnectTo("127.0.0.1:" + port, RecordLog()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(
        window->statusLine->text().startsWith("no connection to 127.0.0.1:" + port + ": "), WaitMs);
    QVERIFY2(window->statusLine->text().contains(QRegularExpression("retrying (in \\d+ s|now)")),
             qPrintable(window->statusLine->text()));
    QVERIFY(window->Live().Connected());  // the session goes on trying
    QVERIFY(QFileInfo::exists(RecordLog()));
    window->disconnectAction->trigger();
    QVERIFY(!window->Live().Connected());
  }

  void burstOfAThousandFrames() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QSignalSpy repaints(&window->Live(), &LiveController::RecordsShown);
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 1000)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(1000, 1000), WaitMs);
    QCOMPARE(window->chart->RowCount(), 1000);
    VerifyShows(*window, 1000);
    // Repaints are coalesced: far fewer than records.
    QVERIFY2(repaints.size() < 200, qPrintable(QString::number(repaints.size())));
    window->disconnectAction->trigger();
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
    window->dropDuplicatesAction->setChecked(drop);
    const int records = drop ? 2 : 3;
    const QString counts = QStringLiteral("%1 records, 1 duplicates%2, 0 left out")
                               .arg(records)
                               .arg(drop ? QStringLiteral(" dropped") : QString());

    LoopbackServer server;
    QVERIFY(server.Listen());
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(records, records), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->statusLine->text().contains("3 frames received, " + counts),
                             WaitMs);
    window->disconnectAction->trigger();

    // An Open of the record log (which holds every frame) and a follow of it apply the same rule.
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {RecordLog()}});
    window->openAction->trigger();
    QCOMPARE(window->Loader().RecordCount(), records);
    window->followAction->setChecked(true);
    QVERIFY(window->Live().Following());
    QCOMPARE(window->recordCounter->text(), Counter(records, records));
    QVERIFY2(window->statusLine->text().contains(counts), qPrintable(window->statusLine->text()));
  }

  void followsALogThroughTruncation() {
    const QString log = dir_->filePath(QStringLiteral("growing.kss"));
    KissLogWriter first;
    first.TimeFrame("2026/12/13 04:00:00.000 UTC").DataFrame(1).DataFrame(2).DataFrame(3);
    QVERIFY(first.WriteTo(log));
    auto window = MakeWindow();
    // Ticked before any log is open, it follows the next one opened.
    window->followAction->setChecked(true);
    QVERIFY(window->statusLine->text().startsWith("no log opened yet"));
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {log}});
    window->openAction->trigger();
    QVERIFY(window->Live().Following());
    QCOMPARE(window->recordCounter->text(), Counter(3, 3));
    QVERIFY2(window->statusLine->text().startsWith("following " + log + "; 3 records"),
             qPrintable(window->statusLine->text()));

    // The log grows, the last frame in two writes.
    KissLogWriter more;
    more.DataFrame(4).DataFrame(5);
    const std::vector<std::uint8_t>& bytes = more.Bytes();
    const auto cut = static_cast<qint64>(bytes.size() - 20);
    QFile file(log);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), cut), cut);
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(4, 4), WaitMs);
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()) + cut, 20), qint64(20));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(5, 5), WaitMs);
    VerifyShows(*window, 5);
    QCOMPARE(window->chart->RowCount(), 5);
    QCOMPARE(window->timeLabel->text(), QStringLiteral("2026/12/13 04:00:00.000 UTC"));

    // Truncated and written anew: the records start over, with a word in the status line.
    window->channelOptions[3]->click();
    KissLogWriter anew;
    anew.DataFrame(9);
    QVERIFY(anew.WriteTo(log));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(1, 1), WaitMs);
    QVERIFY2(window->statusLine->text().contains(log + " was truncated; read again from the start"),
             qPrintable(window->statusLine->text()));
    QCOMPARE(window->chart->RowCount(), 1);
    QCOMPARE(window->SelectedChannel, 3);
    VerifyShows(*window, 1);

    window->followAction->setChecked(false);
    QVERIFY(!window->Live().Following());
    QVERIFY(window->statusLine->text().startsWith("stopped following " + log));
  }

  void noFramesFoundIsSaid() {
    const QString junk = dir_->filePath(QStringLiteral("junk.kss"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a log at all\n");
    file.close();
    auto window = MakeWindow();
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, {junk}});
    window->openAction->trigger();
    QVERIFY2(window->statusLine->text().contains("no frames found in " + junk),
             qPrintable(window->statusLine->text()));
    window->followAction->setChecked(true);
    QTRY_VERIFY2_WITH_TIMEOUT(window->statusLine->text().contains("no frames found in " + junk),
                              qPrintable(window->statusLine->text()), WaitMs);
  }

  void exportsDuringASessionAreNamedAfterTheRecordLog() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(3, 3), WaitMs);
    window->writeCsvAction->trigger();
    const QString csv = dir_->filePath(QStringLiteral("pass.csv"));
    QCOMPARE(window->statusLine->text(), csv + " has been written");
    QVERIFY(QFile::exists(csv));
    // The message stays while frames go on arriving.
    QVERIFY(server.Send(Frames(4, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(5, 5), WaitMs);
    QTest::qWait(3 * LiveController::RepaintIntervalMs);
    QCOMPARE(window->statusLine->text(), csv + " has been written");
    window->snapshotButton->click();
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
    window->connectAction->trigger();
    QVERIFY(!window->Live().Connected());
    QCOMPARE(dialogs_.Offered.size(), 1);
    QCOMPARE(dialogs_.Offered[0].Host, QStringLiteral("127.0.0.1"));
    QCOMPARE(dialogs_.Offered[0].Port, QStringLiteral("8001"));
    QCOMPARE(dialogs_.Offered[0].RecordLog, expected);

    // The default log's folder is made.
    dialogs_.Connections.append(ConnectionRequest{"127.0.0.1", server.PortText(), expected});
    window->connectAction->trigger();
    QVERIFY(server.WaitForClient());
    QVERIFY(QFileInfo::exists(expected));
    window->disconnectAction->trigger();
    window->connectAction->trigger();
    QCOMPARE(dialogs_.Offered.last().Port, server.PortText());
    QCOMPARE(dialogs_.Offered.last().RecordLog, expected);

    // A record log that cannot be opened: no session, and the status line says why.
    dialogs_.Connections.append(ConnectionRequest{"127.0.0.1", server.PortText(), dir_->path()});
    window->connectAction->trigger();
    QVERIFY(!window->Live().Connected());
    QVERIFY2(window->statusLine->text().startsWith("cannot write " + dir_->path() + ": "),
             qPrintable(window->statusLine->text()));
    // A port that is no port.
    QVERIFY(!window->ConnectTo(QStringLiteral("127.0.0.1"), RecordLog()).isEmpty());
    QVERIFY(!window->Live().Connected());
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
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(1, 1), WaitMs);
    QVERIFY(QFile::remove(RecordLog()));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), RecordLog()));
    QVERIFY(server.Send(Frames(2, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(3, 3), WaitMs);
    QVERIFY2(window->statusLine->text().contains("cannot write " + RecordLog()),
             qPrintable(window->statusLine->text()));
    QVERIFY(window->Live().Connected());
  }

  void exitDuringASessionCompletesTheRecordLog() {
    LoopbackServer server;
    QVERIFY(server.Listen());
    auto window = MakeWindow();
    QVERIFY(Connect(*window, server, RecordLog()));
    QVERIFY(server.Send(Frames(1, 5)));
    QTRY_COMPARE_WITH_TIMEOUT(window->recordCounter->text(), Counter(5, 5), WaitMs);
    std::vector<std::uint8_t> half = Frames(6, 1);
    half.resize(half.size() / 2);
    QVERIFY(server.Send(half));
    QTest::qWait(50);
    window->exitAction->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!window->Live().Connected());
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
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
