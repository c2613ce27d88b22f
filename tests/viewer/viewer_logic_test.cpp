// The viewer's pure rules: where each channel sits, twips to pixels, chart row labels, the
// open dialog's answer length and the decimal separator.

#include <set>
#include <utility>

#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/test_logs.h"
#include "viewer/channel_description.h"
#include "viewer/channel_grid.h"
#include "viewer/goto_dialog.h"
#include "viewer/listed_logs.h"
#include "viewer/viewer_dialogs.h"

using namespace kelvaron;

// Each slot with a _data twin runs once per row that the twin adds, reading the row's columns
// through QFETCH or QTEST; the slots without a twin run once.
class ViewerLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void channelPlace_data();
  void channelPlace();
  void everyCellOnce();
  void rowRects_data();
  void rowRects();
  void twipsToPixels_data();
  void twipsToPixels();
  void chartRowLabel_data();
  void chartRowLabel();
  void openAnswer_data();
  void openAnswer();
  void decimalSeparator_data();
  void decimalSeparator();
  void channelDescription_data();
  void channelDescription();
  void goTo_data();
  void goTo();
  void goToWithinTheRecordsHeld_data();
  void goToWithinTheRecordsHeld();
  void listedLogsLoadAsTheCommandLineLoads();
};

// Spot checks along each column, including channels whose places break numeric order: in column 1,
// channel 18 sits at row 18 but channel 52 follows at row 19, and in column 2 channels 96, 98, 95,
// 97, 99 and 94 fill rows 15 to 20.
void ViewerLogicTest::channelPlace_data() {
  QTest::addColumn<int>("channel");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("row");
  const struct {
    int Channel, Column, Row;
  } cases[] = {
      {0, 1, 0},    {18, 1, 18},  {52, 1, 19},  {54, 1, 21},  {62, 1, 22},  {64, 1, 24},
      {103, 1, 25}, {117, 1, 39}, {19, 2, 0},   {33, 2, 14},  {96, 2, 15},  {98, 2, 16},
      {95, 2, 17},  {97, 2, 18},  {99, 2, 19},  {94, 2, 20},  {61, 2, 21},  {65, 2, 22},
      {67, 2, 24},  {118, 2, 25}, {132, 2, 39}, {34, 3, 0},   {51, 3, 17},  {55, 3, 18},
      {60, 3, 23},  {68, 3, 24},  {70, 3, 26},  {133, 3, 27}, {145, 3, 39}, {71, 4, 0},
      {93, 4, 22},  {100, 4, 23}, {102, 4, 25}, {148, 4, 26}, {158, 4, 36}, {146, 4, 37},
      {147, 4, 38},
  };
  for (const auto& c : cases) {
    QTest::addRow("channel %d", c.Channel) << c.Channel << c.Column << c.Row;
  }
}

// Checks the mapping both ways: the place table gives the channel's cell, and ChannelAt gives the
// channel back for that cell.
void ViewerLogicTest::channelPlace() {
  QFETCH(int, channel);
  QFETCH(int, column);
  QFETCH(int, row);
  const GridPlace place = ChannelGridPlaces()[static_cast<std::size_t>(channel)];
  QCOMPARE(place.Column, column);
  QCOMPARE(place.Row, row);
  QCOMPARE(ChannelAt(column, row), std::optional<int>(channel));
}

// Walks every entry of the place table once, so it catches places out of range and two channels in
// one cell, and counts cells per column.
void ViewerLogicTest::everyCellOnce() {
  std::set<std::pair<int, int>> cells;
  // Zero-initialised and indexed by Column - 1, because columns count from 1 and rows from 0.
  int perColumn[GridColumnCount] = {};
  for (const GridPlace& place : ChannelGridPlaces()) {
    QVERIFY(place.Column >= 1 && place.Column <= GridColumnCount);
    QVERIFY(place.Row >= 0 && place.Row < GridRowCount);
    // insert reports false in second when the pair is already in the set, so the second channel to
    // claim a cell fails here.
    QVERIFY2(cells.insert({place.Column, place.Row}).second, "two channels share a cell");
    ++perColumn[place.Column - 1];
  }
  // 40 + 40 + 40 + 39 = 159 places, which leaves exactly one cell of the four columns empty:
  // column 4, row 39.
  QCOMPARE(perColumn[0], 40);
  QCOMPARE(perColumn[1], 40);
  QCOMPARE(perColumn[2], 40);
  QCOMPARE(perColumn[3], 39);
  QCOMPARE(ChannelAt(4, 39), std::nullopt);  // the time label's corner
}

// Rows follow the place table: x grows by 3360 twips per column and y by 240 per row from 120. For
// example, channel 65 in column 2, row 22 has y = 120 + 22 * 240 = 5400, and channel 147 in column
// 4, row 38 has x = 120 + 3 * 3360 = 10200 and y = 9240.
void ViewerLogicTest::rowRects_data() {
  QTest::addColumn<int>("channel");
  QTest::addColumn<QRect>("option");
  QTest::addColumn<QRect>("name");
  QTest::addColumn<QRect>("value");
  QTest::addColumn<QRect>("unit");
  // x, y, width, height in twips.
  QTest::newRow("0: column 1, row 0")
      << 0 << QRect(120, 120, 255, 255) << QRect(480, 120, 1455, 255) << QRect(2040, 120, 735, 285)
      << QRect(2880, 120, 375, 255);
  // Column 2 repeats column 1's layout shifted right by 3360 twips, with the same widths and
  // heights.
  QTest::newRow("19: column 2, row 0")
      << 19 << QRect(3480, 120, 255, 255) << QRect(3840, 120, 1455, 255)
      << QRect(5400, 120, 735, 285) << QRect(6240, 120, 375, 255);
  // Only the name box changes for these channels: 1335 twips wide instead of 1455, with the value
  // and unit boxes left where they are.
  QTest::newRow("65: narrow name")
      << 65 << QRect(3480, 5400, 255, 255) << QRect(3840, 5400, 1335, 255)
      << QRect(5400, 5400, 735, 285) << QRect(6240, 5400, 375, 255);
  QTest::newRow("68: narrow name")
      << 68 << QRect(6840, 5880, 255, 255) << QRect(7200, 5880, 1335, 255)
      << QRect(8760, 5880, 735, 285) << QRect(9600, 5880, 375, 255);
  QTest::newRow("147: column 4, row 38")
      << 147 << QRect(10200, 9240, 255, 255) << QRect(10560, 9240, 1455, 255)
      << QRect(12120, 9240, 735, 285) << QRect(12960, 9240, 375, 255);
}

// Copies the TwipsRect into a QRect so that QTEST can compare it with the QRect columns of the
// row.
void ViewerLogicTest::rowRects() {
  QFETCH(int, channel);
  auto asRect = [](const TwipsRect& r) { return QRect(r.X, r.Y, r.Width, r.Height); };
  const ChannelRowRects rects = ChannelRowRectsOf(channel);
  QTEST(asRect(rects.Option), "option");
  QTEST(asRect(rects.Name), "name");
  QTEST(asRect(rects.Value), "value");
  QTEST(asRect(rects.Unit), "unit");
}

// The rows fit the usual 1440 twips per inch: 240 twips are 240 * 96 / 1440 = 16 pixels at 96 dpi
// and 20 at 120 dpi. The client width gives 905 pixels at 96 dpi and 1358 at 144 dpi, one and a
// half times 905 with the half pixel going up.
void ViewerLogicTest::twipsToPixels_data() {
  QTest::addColumn<int>("twips");
  QTest::addColumn<double>("dpi");
  QTest::addColumn<int>("pixels");
  QTest::newRow("client width at 96 dpi") << ClientWidthTwips << 96.0 << 905;
  QTest::newRow("client height at 96 dpi") << ClientHeightTwips << 96.0 << 956;
  QTest::newRow("row pitch at 96 dpi") << 240 << 96.0 << 16;
  QTest::newRow("client width at 144 dpi") << ClientWidthTwips << 144.0 << 1358;
  QTest::newRow("row pitch at 120 dpi") << 240 << 120.0 << 20;
}

void ViewerLogicTest::twipsToPixels() {
  QFETCH(int, twips);
  QFETCH(double, dpi);
  QTEST(TwipsToPixels(twips, dpi), "pixels");
}

void ViewerLogicTest::chartRowLabel_data() {
  QTest::addColumn<QString>("utcText");
  QTest::addColumn<int>("record");
  QTest::addColumn<QString>("label");
  QTest::newRow("no time text") << "" << 7 << "7";
  QTest::newRow("date and time") << "2014/05/10 12:34:56.789 UTC" << 1 << "12:34";
  QTest::newRow("time alone, UTC at position 14") << "12:34:56.789 UTC" << 2 << "12:34";
  QTest::newRow("UTC at position 13") << "2:34:56.789 UTC" << 3 << "3";
  QTest::newRow("no UTC at all") << "2014/05/10 12:34:56.789" << 4 << "4";
  QTest::newRow("lower-case utc") << "2014/05/10 12:34:56.789 utc" << 5 << "5";
  QTest::newRow("first UTC counts") << "2014/05/10 23:59:00.000 UTC UTC" << 6 << "23:59";
  QTest::newRow("record 10000") << "" << 10000 << "10000";
}

// Crosses to std::string and back because ChartRowLabel takes and returns standard strings.
void ViewerLogicTest::chartRowLabel() {
  QFETCH(QString, utcText);
  QFETCH(int, record);
  QTEST(QString::fromStdString(ChartRowLabel(utcText.toStdString(), record)), "label");
}

// The expected length counts the folder once, then each name with one separator before it: "/logs"
// plus "a.kss", "bb.kss" and "ccc.kss" gives 5 + 6 + 7 + 8 = 26. A single path counts whole, so
// "/logs/pass1.kss" gives 15.
void ViewerLogicTest::openAnswer_data() {
  QTest::addColumn<QStringList>("paths");
  QTest::addColumn<int>("length");
  QTest::addColumn<int>("outcome");
  const auto choice = static_cast<int>(OpenDialogAnswer::Outcome::Choice);
  const auto tooLong = static_cast<int>(OpenDialogAnswer::Outcome::TooLong);
  const auto cancel = static_cast<int>(OpenDialogAnswer::Outcome::Cancel);
  QTest::newRow("nothing chosen") << QStringList{} << 0 << cancel;
  QTest::newRow("one path") << QStringList{"/logs/pass1.kss"} << 15 << choice;
  // "/logs" + NUL "a.kss" + NUL "bb.kss" + NUL "ccc.kss"
  QTest::newRow("three names") << QStringList{"/logs/a.kss", "/logs/bb.kss", "/logs/ccc.kss"}
                               << 5 + 6 + 7 + 8 << choice;
  // With the 2041-character folder, names "a" and "bb" give 2041 + 2 + 3 = 2046. "bbbb" reaches
  // 2048, which is still a Choice, and "bbbbb" gives 2049, which is TooLong.
  const QString folder = "/" + QString(2047 - 7, 'f');  // 2041 characters
  QTest::newRow("under the limit") << QStringList{folder + "/a", folder + "/bb"} << 2046 << choice;
  QTest::newRow("exactly the limit")
      << QStringList{folder + "/a", folder + "/bbbb"} << 2048 << choice;
  QTest::newRow("one over the limit")
      << QStringList{folder + "/a", folder + "/bbbbb"} << 2049 << tooLong;
  // A single path of 2049 characters exceeds the same limit with no folder split.
  QTest::newRow("one long path") << QStringList{"/" + QString(2048, 'p')} << 2049 << tooLong;
  QStringList many;
  // Each name "passNNN.kss" has 11 characters, so 300 of them give 5 + 300 * 12 = 3605, well over
  // the limit.
  for (int i = 0; i < 300; ++i)
    many.append(QStringLiteral("/logs/pass%1.kss").arg(i, 3, 10, QChar('0')));
  QTest::newRow("300 logs in one folder") << many << 5 + 300 * (1 + 11) << tooLong;
}

// Besides the length and the outcome, checks that a Choice hands back the paths unchanged and that
// Cancel or TooLong hand back no paths.
void ViewerLogicTest::openAnswer() {
  QFETCH(QStringList, paths);
  QTEST(static_cast<int>(OpenAnswerLength(paths)), "length");
  const OpenDialogAnswer answer = ClassifyOpenAnswer(paths);
  QTEST(static_cast<int>(answer.Result), "outcome");
  if (answer.Result == OpenDialogAnswer::Outcome::Choice) QCOMPARE(answer.Paths, paths);
  if (answer.Result != OpenDialogAnswer::Outcome::Choice) QVERIFY(answer.Paths.isEmpty());
}

// The result is one char. The rows expect '.' whenever the locale's text is not a single Latin-1
// character, as with U+066B or an empty string.
void ViewerLogicTest::decimalSeparator_data() {
  QTest::addColumn<QString>("decimalPoint");
  QTest::addColumn<int>("separator");
  QTest::newRow("point") << "." << int('.');
  QTest::newRow("comma") << "," << int(',');
  QTest::newRow("Arabic separator, not Latin-1") << QString(QChar(0x066B)) << int('.');
  QTest::newRow("empty") << "" << int('.');
}

void ViewerLogicTest::decimalSeparator() {
  QFETCH(QString, decimalPoint);
  QTEST(int(DecimalSeparatorOf(decimalPoint)), "separator");
}

// The text has four lines: the channel's name, its unit, the byte range or bit it is read from,
// and how the raw value becomes the shown one. A channel number past the table gives an empty
// string.
void ViewerLogicTest::channelDescription_data() {
  QTest::addColumn<int>("channel");
  QTest::addColumn<QString>("description");
  QTest::newRow("scaled, four bytes") << 0
                                      << "SYSTEM_OS_TIME\n"
                                         "unit: h\n"
                                         "source: bytes 19 to 22 of the information field, "
                                         "unsigned 32-bit big-endian\n"
                                         "value: 5.42535e-07 x raw, shown with two decimals";
  QTest::newRow("whole field without unit")
      << 1
      << "SYSTEM_PIC_RESET_FLAGS\n"
         "unit: none\n"
         "source: bytes 23 to 24 of the information field, unsigned 16-bit big-endian\n"
         "value: raw, shown as a whole number";
  QTest::newRow("flag bit") << 5
                            << "SYSTEM_PIC_RESET_SLEEP\n"
                               "unit: none\n"
                               "source: bit 3 of bytes 23 to 24 of the information field, "
                               "unsigned 16-bit big-endian\n"
                               "value: the bit, 0 or 1";
  QTest::newRow("one byte") << 19
                            << "SYSTEM_OS_PRCT\n"
                               "unit: %\n"
                               "source: byte 29 of the information field, unsigned 8-bit\n"
                               "value: raw, shown as a whole number";
  QTest::newRow("signed with offset")
      << 26
      << "SYSTEM_SA1_TEMP\n"
         "unit: C\n"
         "source: bytes 39 to 40 of the information field, signed 16-bit big-endian\n"
         "value: 0.546208008 x raw - 273, shown with two decimals";
  QTest::newRow("outside the table") << ChannelCount << "";
}

void ViewerLogicTest::channelDescription() {
  QFETCH(int, channel);
  QTEST(ChannelDescription(channel), "description");
}

// Worked choices against the store built in goTo. 12:00:04.999 lies 4.999 s after record 3 and
// 5.001 s before record 4, so record 3 wins. 12:00:40 is 30 s from record 4 and 20 s from record
// 5, so record 5 wins. 23:59 on 10 May is nearer 09:00 the next day than 12:01, so record 6 wins.
// A time before every record gives the earliest timed record, 3.
void ViewerLogicTest::goTo_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("recordCount");
  QTest::addColumn<int>("shown");
  QTest::addColumn<int>("record");       // 0: none
  QTest::addColumn<QString>("problem");  // the start of the problem text
  // The records of the store below: 1 and 2 without a time, then 12:00:00, 12:00:10,
  // 12:01:00 on 10 May and 09:00:00 on 11 May.
  QTest::newRow("record number") << "4" << 6 << 1 << 4 << "";
  QTest::newRow("blanks around it") << "  6 " << 6 << 1 << 6 << "";
  QTest::newRow("number too high") << "7" << 6 << 1 << 0 << "no record 7: the records are";
  QTest::newRow("number zero") << "0" << 6 << 1 << 0 << "no record 0";
  QTest::newRow("nothing loaded") << "1" << 0 << 1 << 0 << "no record loaded";
  QTest::newRow("ISO time, exact") << "2014-05-10T12:00:10Z" << 6 << 1 << 4 << "";
  QTest::newRow("ISO time with fraction") << "2014-05-10T12:00:04.999Z" << 6 << 1 << 3 << "";
  QTest::newRow("equally near: the earlier") << "2014-05-10 12:00:05" << 6 << 1 << 3 << "";
  QTest::newRow("log form") << "2014/05/10 12:00:40 UTC" << 6 << 1 << 5 << "";
  QTest::newRow("minutes only") << "2014-05-10 23:59" << 6 << 1 << 6 << "";
  QTest::newRow("before all records") << "2000-01-01T00:00:00Z" << 6 << 1 << 3 << "";
  // A time of day takes its date from the shown record: shown record 4 is on 10 May, and 12:00:58
  // there is 2 s from record 5. Shown record 6 is on 11 May, so 08:00 resolves to record 6.
  QTest::newRow("time of day, on the day shown") << "12:00:58" << 6 << 4 << 5 << "";
  QTest::newRow("time of day on the next day") << "08:00" << 6 << 6 << 6 << "";
  QTest::newRow("time of day, shown record has no time")
      << "12:00" << 6 << 1 << 0 << "not a record number or a reception time";
  QTest::newRow("not a time") << "noon" << 6 << 1 << 0
                              << "not a record number or a reception time: noon";
  QTest::newRow("bad date") << "2014-02-30 12:00" << 6 << 1 << 0 << "not a record number";
  // With a count of 2, only records 1 and 2 are in range, and neither has a time.
  QTest::newRow("no record has a time")
      << "2014-05-10 12:00" << 2 << 1 << 0 << "no record has a reception time";
}

void ViewerLogicTest::goTo() {
  QFETCH(QString, text);
  QFETCH(int, recordCount);
  QFETCH(int, shown);
  QFETCH(int, record);
  QFETCH(QString, problem);
  // Records are indexed from 1; records 1 and 2 get an empty time text.
  RecordStore records;
  const char* times[] = {"",
                         "",
                         "2014/05/10 12:00:00.000 UTC",
                         "2014/05/10 12:00:10.000 UTC",
                         "2014/05/10 12:01:00.000 UTC",
                         "2014/05/11 09:00:00.000 UTC"};
  for (int n = 1; n <= 6; ++n) records[n].UtcText = times[n - 1];
  // Record 7's time equals the "equally near" row's 12:00:05 exactly, so it would win that row if
  // ResolveGoTo looked past recordCount.
  records[7].UtcText = "2014/05/10 12:00:05.000 UTC";  // beyond the count: never chosen
  const GoToTarget target = ResolveGoTo(text, records, recordCount, shown);
  // value_or(0) turns "no record" into the column's 0.
  QCOMPARE(target.Record.value_or(0), record);
  // An empty problem column means none is expected; otherwise only the beginning of the text is
  // compared, so the rest of the message can change.
  if (problem.isEmpty()) {
    QVERIFY2(target.Problem.isEmpty(), qPrintable(target.Problem));
  } else {
    QVERIFY2(target.Problem.startsWith(problem), qPrintable(target.Problem));
  }
}

// A store that keeps the newest holds records first to last only: numbers and times outside
// them are not reached.
void ViewerLogicTest::goToWithinTheRecordsHeld_data() {
  // Unlike goTo, the whole problem text is compared here.
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("record");       // 0: none
  QTest::addColumn<QString>("problem");  // the whole problem text
  const QString numbered = QStringLiteral(": the records are numbered 10005 to 20004");
  QTest::newRow("the first held") << "10005" << 10005 << "";
  QTest::newRow("the last held") << "20004" << 20004 << "";
  QTest::newRow("one that left") << "10004" << 0 << "no record 10004" + numbered;
  QTest::newRow("a slot's number") << "3" << 0 << "no record 3" + numbered;
  // Every held record's time is 12:00:xx except record 10005's 11:30, so 11:00 resolves to the
  // first held record.
  QTest::newRow("nearest time among those held") << "2014-05-10 11:00" << 10005 << "";
}

// After 2 * Size + 4 appends, the rows expect records 10005 to 20004 to be held, which fits a Size
// of 10000, with the first 10004 records gone.
void ViewerLogicTest::goToWithinTheRecordsHeld() {
  QFETCH(QString, text);
  QFETCH(int, record);
  QFETCH(QString, problem);
  RecordStore records;
  records.Restart(true);
  for (int n = 1; n <= 2 * RecordStore::Size + 4; ++n) {
    // Seconds cycle through 10 to 49 (10 + n % 40), so every record falls within the 12:00 minute.
    records.Append()->UtcText = "2014/05/10 12:00:" + std::to_string(10 + n % 40) + ".000 UTC";
  }
  records[10005].UtcText = "2014/05/10 11:30:00.000 UTC";
  // This call passes the held range First()..Last() and 10006 as the shown record, rather than a
  // count.
  const GoToTarget target = ResolveGoTo(text, records, records.First(), records.Last(), 10006);
  QCOMPARE(target.Record.value_or(0), record);
  QCOMPARE(target.Problem, problem);
}

// The logs of an Open read a slice at a time give the records, counts and notices that
// LoadListedFiles gives reading them at once.
void ViewerLogicTest::listedLogsLoadAsTheCommandLineLoads() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // One time frame, then 9000 mission frames whose unit byte alternates between 0 and 255 and
  // whose fill byte is i cut to eight bits, so it repeats every 256 frames.
  test::KissLog a;
  a.Time("2014/05/10 10:00:00.000 UTC;1");
  for (int i = 0; i < 9000; ++i)
    a.Mission(
        test::UnitAndFill(static_cast<std::uint8_t>(i % 2 * 255), static_cast<std::uint8_t>(i)));
  // No time frame of its own, so its records depend on the state the loader kept from log a.
  test::KissLog b;  // data frames first: they take the time the first log left
  for (int i = 0; i < 3000; ++i) b.Mission(test::UnitAndFill(0, static_cast<std::uint8_t>(i + 7)));
  const std::string first = dir.filePath(QStringLiteral("a.kss")).toStdString();
  const std::string second = dir.filePath(QStringLiteral("b.kss")).toStdString();
  a.WriteTo(first);
  b.WriteTo(second);
  // The missing file sits between the two logs, so both loaders must report its failure and still
  // go on to read log b.
  const std::vector<std::string> list{
      first, dir.filePath(QStringLiteral("missing.kss")).toStdString(), second};

  // The reference result: the same list read in one call into a run of its own.
  LoadRun atOnce;
  atOnce.BeginOpen();
  const std::vector<LoadResult> expected = LoadListedFiles(atOnce, list);

  // Records each callback so the test can check the order of starts, the number of slices and the
  // results handed out.
  struct Notices : ListedLogsObserver {
    std::vector<std::string> Started;
    int Slices = 0;
    std::vector<LoadResult> Done;
    void OnFileStarting(const std::string& path) override { Started.push_back(path); }
    void OnSliceRead() override { ++Slices; }
    void OnFileDone(const LoadResult& result) override { Done.push_back(result); }
  } notices;
  LoadRun sliced;
  sliced.BeginOpen();
  ListedLogs logs(sliced, list, &notices);
  // The total equals the bytes of the two written logs, so the missing file adds nothing to it.
  QCOMPARE(logs.BytesTotal(), static_cast<std::uint64_t>(a.Data().size() + b.Data().size()));
  int turns = 0;
  // Drives the loader by hand: it does one turn per Service call, until NextTimer reports no turn
  // left.
  while (logs.NextTimer()) {
    logs.Service(LiveClock::now());
    ++turns;
  }
  QVERIFY(logs.Done());
  QCOMPARE(notices.Started, list);
  QVERIFY(notices.Slices >= 3);     // the first log is more than a slice
  QVERIFY(turns > notices.Slices);  // each log's start is a turn of its own
  QCOMPARE(logs.BytesRead(), logs.BytesTotal());
  QCOMPARE(sliced.RecordCount(), atOnce.RecordCount());
  QCOMPARE(sliced.DroppedFrames(), atOnce.DroppedFrames());
  QCOMPARE(sliced.CurrentFile(), atOnce.CurrentFile());
  QCOMPARE(sliced.UnitText(), atOnce.UnitText());
  // Records are compared one by one from 1 to the count, both the time text and all channel
  // values.
  for (int n = 1; n <= atOnce.RecordCount(); ++n) {
    QCOMPARE(sliced.Records()[n].UtcText, atOnce.Records()[n].UtcText);
    QVERIFY(sliced.Records()[n].Values == atOnce.Records()[n].Values);
  }
  // Both the loader's results and the observer's copies must match the reference, one per listed
  // path in the same order, including the missing file's entry.
  QCOMPARE(logs.Results().size(), expected.size());
  QCOMPARE(notices.Done.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(logs.Results()[i].Path, expected[i].Path);
    QCOMPARE(logs.Results()[i].Opened, expected[i].Opened);
    QCOMPARE(logs.Results()[i].Error, expected[i].Error);
    QCOMPARE(logs.Results()[i].RecordsAdded, expected[i].RecordsAdded);
    QCOMPARE(logs.Results()[i].FramesDropped, expected[i].FramesDropped);
    QCOMPARE(logs.Results()[i].BytesRead, expected[i].BytesRead);
  }

  // A stop ends the log being read and starts none after it.
  LoadRun stopped;
  stopped.BeginOpen();
  // No observer here: the loader is given nullptr and must run without callbacks.
  ListedLogs halted(stopped, list, nullptr);
  halted.Service(LiveClock::now());  // the first log's start
  halted.RequestStop();
  while (halted.NextTimer()) halted.Service(LiveClock::now());
  // Only the first log has a result. Fewer than 9000 records, its count of mission frames, shows
  // that it was cut off partway.
  QCOMPARE(halted.Results().size(), std::size_t{1});
  QVERIFY(stopped.RecordCount() < 9000);
}

QTEST_GUILESS_MAIN(ViewerLogicTest)
#include "viewer_logic_test.moc"
