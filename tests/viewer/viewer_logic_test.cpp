// The viewer's pure rules: where each channel sits, twips to pixels, chart row labels, the
// open dialog's answer length and the decimal separator.

#include <set>
#include <utility>

#include <QtTest>

#include "viewer/channel_grid.h"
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

QTEST_GUILESS_MAIN(ViewerLogicTest)
#include "viewer_logic_test.moc"
