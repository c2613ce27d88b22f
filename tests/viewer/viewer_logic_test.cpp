// The viewer's pure rules: where each channel sits, twips to pixels, chart row labels, the
// open dialog's answer length and the decimal separator.

#include <set>
#include <utility>

#include <QtTest>

#include "viewer/channel_description.h"
#include "viewer/channel_grid.h"
#include "viewer/goto_dialog.h"
#include "viewer/viewer_dialogs.h"

using namespace kelvaron;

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
};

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

void ViewerLogicTest::channelPlace() {
  QFETCH(int, channel);
  QFETCH(int, column);
  QFETCH(int, row);
  const GridPlace place = ChannelGridPlaces()[static_cast<std::size_t>(channel)];
  QCOMPARE(place.Column, column);
  QCOMPARE(place.Row, row);
  QCOMPARE(ChannelAt(column, row), std::optional<int>(channel));
}

void ViewerLogicTest::everyCellOnce() {
  std::set<std::pair<int, int>> cells;
  int perColumn[GridColumnCount] = {};
  for (const GridPlace& place : ChannelGridPlaces()) {
    QVERIFY(place.Column >= 1 && place.Column <= GridColumnCount);
    QVERIFY(place.Row >= 0 && place.Row < GridRowCount);
    QVERIFY2(cells.insert({place.Column, place.Row}).second, "two channels share a cell");
    ++perColumn[place.Column - 1];
  }
  QCOMPARE(perColumn[0], 40);
  QCOMPARE(perColumn[1], 40);
  QCOMPARE(perColumn[2], 40);
  QCOMPARE(perColumn[3], 39);
  QCOMPARE(ChannelAt(4, 39), std::nullopt);  // the time label's corner
}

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
  QTest::newRow("19: column 2, row 0")
      << 19 << QRect(3480, 120, 255, 255) << QRect(3840, 120, 1455, 255)
      << QRect(5400, 120, 735, 285) << QRect(6240, 120, 375, 255);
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

void ViewerLogicTest::rowRects() {
  QFETCH(int, channel);
  auto asRect = [](const TwipsRect& r) { return QRect(r.X, r.Y, r.Width, r.Height); };
  const ChannelRowRects rects = ChannelRowRectsOf(channel);
  QTEST(asRect(rects.Option), "option");
  QTEST(asRect(rects.Name), "name");
  QTEST(asRect(rects.Value), "value");
  QTEST(asRect(rects.Unit), "unit");
}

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

void ViewerLogicTest::chartRowLabel() {
  QFETCH(QString, utcText);
  QFETCH(int, record);
  QTEST(QString::fromStdString(ChartRowLabel(utcText.toStdString(), record)), "label");
}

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
  const QString folder = "/" + QString(2047 - 7, 'f');  // 2041 characters
  QTest::newRow("under the limit") << QStringList{folder + "/a", folder + "/bb"} << 2046 << choice;
  QTest::newRow("exactly the limit")
      << QStringList{folder + "/a", folder + "/bbbb"} << 2048 << choice;
  QTest::newRow("one over the limit")
      << QStringList{folder + "/a", folder + "/bbbbb"} << 2049 << tooLong;
  QTest::newRow("one long path") << QStringList{"/" + QString(2048, 'p')} << 2049 << tooLong;
  QStringList many;
  for (int i = 0; i < 300; ++i)
    many.append(QStringLiteral("/logs/pass%1.kss").arg(i, 3, 10, QChar('0')));
  QTest::newRow("300 logs in one folder") << many << 5 + 300 * (1 + 11) << tooLong;
}

void ViewerLogicTest::openAnswer() {
  QFETCH(QStringList, paths);
  QTEST(static_cast<int>(OpenAnswerLength(paths)), "length");
  const OpenDialogAnswer answer = ClassifyOpenAnswer(paths);
  QTEST(static_cast<int>(answer.Result), "outcome");
  if (answer.Result == OpenDialogAnswer::Outcome::Choice) QCOMPARE(answer.Paths, paths);
  if (answer.Result != OpenDialogAnswer::Outcome::Choice) QVERIFY(answer.Paths.isEmpty());
}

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
  QTest::newRow("time of day, on the day shown") << "12:00:58" << 6 << 4 << 5 << "";
  QTest::newRow("time of day on the next day") << "08:00" << 6 << 6 << 6 << "";
  QTest::newRow("time of day, shown record has no time")
      << "12:00" << 6 << 1 << 0 << "not a record number or a reception time";
  QTest::newRow("not a time") << "noon" << 6 << 1 << 0
                              << "not a record number or a reception time: noon";
  QTest::newRow("bad date") << "2014-02-30 12:00" << 6 << 1 << 0 << "not a record number";
  QTest::newRow("no record has a time")
      << "2014-05-10 12:00" << 2 << 1 << 0 << "no record has a reception time";
}

void ViewerLogicTest::goTo() {
  QFETCH(QString, text);
  QFETCH(int, recordCount);
  QFETCH(int, shown);
  QFETCH(int, record);
  QFETCH(QString, problem);
  RecordStore records;
  const char* times[] = {"",
                         "",
                         "2014/05/10 12:00:00.000 UTC",
                         "2014/05/10 12:00:10.000 UTC",
                         "2014/05/10 12:01:00.000 UTC",
                         "2014/05/11 09:00:00.000 UTC"};
  for (int n = 1; n <= 6; ++n) records[n].UtcText = times[n - 1];
  records[7].UtcText = "2014/05/10 12:00:05.000 UTC";  // beyond the count: never chosen
  const GoToTarget target = ResolveGoTo(text, records, recordCount, shown);
  QCOMPARE(target.Record.value_or(0), record);
  if (problem.isEmpty()) {
    QVERIFY2(target.Problem.isEmpty(), qPrintable(target.Problem));
  } else {
    QVERIFY2(target.Problem.startsWith(problem), qPrintable(target.Problem));
  }
}

QTEST_GUILESS_MAIN(ViewerLogicTest)
#include "viewer_logic_test.moc"
