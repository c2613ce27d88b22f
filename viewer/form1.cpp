/*
 * The viewer's main window. It lays out a fixed-size panel of per-channel rows (option button,
 * name, value box and unit), a chart of the selected channel, a record scroll bar and a status
 * line, all placed from twips rectangles. Opening logs runs synchronously through loader_, which
 * has this window as its observer and calls back the On... methods to show progress, yield to
 * events and refresh after each file. The scroll bar's position is the record slot shown, and
 * SelectedChannel picks the chart. The loading_ flag keeps menus, drops and exports from starting
 * anything while a load runs. The window also writes CSV and TLM exports, and a BMP snapshot that
 * it hands to a converter program.
 */
#include "viewer/form1.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>

#include "config/settings.h"
#include "export/csv_export.h"
#include "export/snapshot.h"
#include "export/tlm_report.h"
#include "telemetry/value_format.h"
#include "viewer/channel_chart.h"
#include "viewer/info_box.h"

namespace kelvaron {
namespace {

// LightGrey is the window and unselected background, LightYellow marks the selected channel's
// value box, and White marks the others once a channel is selected.
const QColor LightGrey(240, 240, 240);
const QColor White(255, 255, 255);
const QColor LightYellow(255, 255, 192);
const QColor StatusGrey(128, 128, 128);
const QColor UnitBlue(0, 0, 255);

// Events are processed during a load at most this often, so the window stays responsive
// without spending the load's time on event processing after every frame.
constexpr qint64 YieldIntervalMs = 15;

// FromPath and ToPath go through Qt's local file-name encoding, so a path survives the trip
// between QString and the std::string the loader and exports take.
QString FromPath(const std::string& path) {
  return QFile::decodeName(path.c_str());
}
std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}
// The status line's words for an export's outcome.
QString ExportStatusText(const ExportResult& result) {
  // Written returns its own text, and WriteFailed falls out of the switch to the final "cannot
  // write" line, which also covers any outcome the switch does not name.
  switch (result.Outcome) {
    case ExportOutcome::Written:
      return FromPath(result.Path) + QStringLiteral(" has been written");
    case ExportOutcome::NoInputFile:
      return QStringLiteral("no input file");
    case ExportOutcome::NoRecord:
      return QStringLiteral("no record to report");
    case ExportOutcome::WriteFailed:
      break;
  }
  return QStringLiteral("cannot write %1: %2").arg(FromPath(result.Path), FromPath(result.Error));
}

// Latin-1 maps each byte to one character, so channel names and record texts are shown whatever
// bytes they hold.
QString FromText(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Any sans-serif face will do. The panel caption uses DejaVu Sans, whose bold underscore
// stays within the line's descent (Nimbus Sans's falls below it and is clipped there); the
// rest uses the narrower Nimbus Sans, so seven-digit values fit their boxes.
QFont SansSerif(double pointSize, bool bold, bool caption = false) {
  // The families are tried in order; the style hint picks some sans-serif face when none of them
  // is installed.
  QFont font;
  const QString first = caption ? QStringLiteral("DejaVu Sans") : QStringLiteral("Nimbus Sans");
  font.setFamilies(
      {first, QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace

Form1::Form1(Form1Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  // Dialogs may be supplied through the options; otherwise the window makes and owns its own, and
  // dialogs_ points at whichever is in use.
  if (options_.Dialogs == nullptr) {
    ownDialogs_ = std::make_unique<QtViewerDialogs>();
    dialogs_ = ownDialogs_.get();
  } else {
    dialogs_ = options_.Dialogs;
  }
  converterProgram_ =
      options_.ConverterProgram.isEmpty() ? FromText(SnapshotConverter) : options_.ConverterProgram;
  if (options_.ProgramFolder.isEmpty())
    options_.ProgramFolder = QCoreApplication::applicationDirPath();
  // The locale's decimal point is read once and used for shown values and the CSV export alike.
  decimalSeparator_ = DecimalSeparatorOf(QLocale::system().decimalPoint());
  loader_.SetObserver(this);
  // The colour cache starts as LightGrey for every box; SetValueBoxColour also compares each box's
  // palette, so the loop at the end of BuildWindow still sets any box whose palette differs.
  valueBoxColours_.fill(LightGrey.rgb());

  BuildWindow();
  BuildMenus();

  // Start-up order: captions, the snapshot folder's default, the settings, the canvas.
  ApplyChannelCaptions();
  // The default snapshot folder must be set before ReadSettingsFile, which may replace it.
  ImagePath = options_.ProgramFolder + QLatin1Char('/');
  ReadSettingsFile();
  SizeSnapshotCanvas();
}

Form1::~Form1() {
  // Detaching the observer means the loader no longer has a pointer to this window once it is
  // destroyed.
  loader_.SetObserver(nullptr);
}

QWidget* Form1::ClientArea() const {
  return centralWidget();
}

InfoBox* Form1::Info() const {
  return info_.data();
}

QRect Form1::Px(const TwipsRect& rect) const {
  // Every rectangle is in twips and is converted with the dpi_ read once in BuildWindow, so later
  // DPI changes do not move anything.
  return ToPixels(rect, dpi_);
}

void Form1::BuildWindow() {
  setWindowTitle(QString::fromLatin1(WindowCaption));
  // A fixed single border: minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);
  setWindowIcon(QIcon(DrawInfoPicture(QSize(64, 64))));

  auto* client = new QWidget(this);
  setCentralWidget(client);
  dpi_ = client->logicalDpiX();
  const QFont windowFont = SansSerif(8.25, false);
  setFont(windowFont);
  QPalette greyPalette = palette();
  greyPalette.setColor(QPalette::Window, LightGrey);
  greyPalette.setColor(QPalette::Base, LightGrey);
  setPalette(greyPalette);
  client->setAutoFillBackground(true);
  // The fixed client size, together with SetFixedSize on the main layout, keeps the window at
  // exactly the panel's size.
  client->setFixedSize(TwipsToPixels(ClientWidthTwips, dpi_),
                       TwipsToPixels(ClientHeightTwips, dpi_));
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Each channel gets four widgets, kept in arrays indexed by channel and named with the channel
  // as suffix.
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelRowRects rects = ChannelRowRectsOf(channel);
    auto* option = new QRadioButton(client);
    option->setObjectName(QStringLiteral("Option1_%1").arg(channel));
    option->setAutoExclusive(false);  // SelectChannel clears the others itself
    option->setGeometry(Px(rects.Option));
    connect(option, &QRadioButton::clicked, this, [this, channel] { Option1Click(channel); });
    Option1[static_cast<std::size_t>(channel)] = option;

    auto* name = new QLabel(client);
    name->setObjectName(QStringLiteral("Label1_%1").arg(channel));
    name->setGeometry(Px(rects.Name));
    Label1[static_cast<std::size_t>(channel)] = name;

    auto* value = new QLineEdit(client);
    value->setObjectName(QStringLiteral("Text1_%1").arg(channel));
    value->setReadOnly(true);
    // The value boxes are read-only but can still take focus by click, so their text can be
    // selected and copied.
    value->setFocusPolicy(Qt::ClickFocus);
    value->setGeometry(Px(rects.Value));
    value->setTextMargins(0, 0, 0, 0);
    Text1[static_cast<std::size_t>(channel)] = value;

    auto* unit = new QLabel(client);
    unit->setObjectName(QStringLiteral("Label2_%1").arg(channel));
    unit->setGeometry(Px(rects.Unit));
    Label2[static_cast<std::size_t>(channel)] = unit;
  }

  Label3 = new QLabel(client);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(SansSerif(8.25, true));
  Label3->setGeometry(Px(Label3Rect));

  Frame1 = new QGroupBox(client);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setFont(SansSerif(9.75, true, true));
  Frame1->setGeometry(Px(Frame1Rect));
  // A visible frame line, with the caption set into it.
  Frame1->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #b4b4b4; border-radius: 2px; margin-top: 9px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 3px; }"));

  MSChart1 = new ChannelChart(Frame1);
  MSChart1->setObjectName(QStringLiteral("MSChart1"));
  MSChart1->setFont(windowFont);
  MSChart1->setGeometry(Px(MSChart1Rect));
  MSChart1->setToolTip(QStringLiteral("graphical value"));
  MSChart1->setBackground(LightGrey);
  // The axes took their fonts from the bold panel caption when they were made.
  for (QCPAxis* axis : {MSChart1->xAxis, MSChart1->yAxis}) {
    axis->setTickLabelFont(windowFont);
    axis->setLabelFont(windowFont);
  }

  Check1 = new QCheckBox(QStringLiteral("B"), Frame1);
  Check1->setObjectName(QStringLiteral("Check1"));
  Check1->setFont(windowFont);
  Check1->setGeometry(Px(Check1Rect));
  Check1->setChecked(true);
  Check1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));  // room for the "B"
  // raise puts the check box above the chart, its earlier sibling inside Frame1.
  Check1->raise();
  connect(Check1, &QCheckBox::clicked, this, &Form1::Check1Click);

  Command1 = new QPushButton(QStringLiteral("S"), client);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setGeometry(Px(Command1Rect));
  connect(Command1, &QPushButton::clicked, this, &Form1::SaveWindowSnapshot);

  Text4 = new QLineEdit(client);
  Text4->setObjectName(QStringLiteral("Text4"));
  Text4->setReadOnly(true);
  Text4->setFrame(false);
  Text4->setGeometry(Px(Text4Rect));
  QPalette statusPalette = Text4->palette();
  statusPalette.setColor(QPalette::Text, StatusGrey);
  Text4->setPalette(statusPalette);

  Label4 = new QLabel(client);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setFont(SansSerif(8.25, true));
  QPalette unitPalette = Label4->palette();
  unitPalette.setColor(QPalette::WindowText, UnitBlue);
  Label4->setPalette(unitPalette);
  Label4->setGeometry(Px(Label4Rect));

  Text2 = new QLineEdit(client);
  Text2->setObjectName(QStringLiteral("Text2"));
  Text2->setReadOnly(true);
  Text2->setFrame(false);
  Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette counterPalette = Text2->palette();
  counterPalette.setColor(QPalette::Text,
                          QApplication::palette("QMenu").color(QPalette::WindowText));
  Text2->setPalette(counterPalette);
  Text2->setGeometry(Px(Text2Rect));

  HScroll1 = new QScrollBar(Qt::Horizontal, client);
  HScroll1->setObjectName(QStringLiteral("HScroll1"));
  HScroll1->setGeometry(Px(HScroll1Rect));
  // Until a load finishes the range is 1..1 and the bar is disabled; positions are record slot
  // numbers, which start at 1.
  HScroll1->setRange(1, 1);
  HScroll1->setValue(1);
  HScroll1->setSingleStep(1);
  HScroll1->setPageStep(1);
  // Without tracking, valueChanged fires only when the thumb is released, so a drag does not
  // redraw every record it passes.
  HScroll1->setTracking(false);  // a dragged thumb counts when it is released
  HScroll1->setEnabled(false);
  connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1Change);

  for (int channel = 0; channel < ChannelCount; ++channel) SetValueBoxColour(channel, LightGrey);
}

void Form1::BuildMenus() {
  MnuFile = menuBar()->addMenu(tr("File"));
  MenuFileOpen = MnuFile->addAction(tr("Open"), this, &Form1::MenuFileOpenClick);
  MenuFileExit = MnuFile->addAction(tr("Exit"), this, &Form1::MenuFileExitClick);
  MnuSettings = menuBar()->addMenu(tr("TLM File"));
  WriteCSVFile = MnuSettings->addAction(tr("Write CSV File"), this, &Form1::WriteCSVFileClick);
  WriteTLMFile = MnuSettings->addAction(tr("Write TLM File"), this, &Form1::WriteTLMFileClick);
  MnuInfo = menuBar()->addAction(tr("Info"), this, &Form1::MnuInfoClick);
}

void Form1::ApplyChannelCaptions() {
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    Label1[static_cast<std::size_t>(channel)]->setText(FromText(info.Name));
    // The full name when the label is too narrow for it.
    Label1[static_cast<std::size_t>(channel)]->setToolTip(FromText(info.Name));
  }
  for (int channel = 0; channel < ChannelCount; ++channel) {
    Label2[static_cast<std::size_t>(channel)]->setText(
        FromText(ChannelTable[static_cast<std::size_t>(channel)].Unit));
  }
}

// conf.ini lives in the program folder; a setting it lacks leaves the current value, so the
// button's visibility changes only when the file names it.
void Form1::ReadSettingsFile() {
  const Settings settings =
      ReadSettingsFileAt(std::filesystem::path(ToPath(options_.ProgramFolder + "/conf.ini")));
  if (settings.ImagePath) ImagePath = QString::fromLocal8Bit(*settings.ImagePath);
  if (settings.ShowSnapshotButton) {
    snapshotOffered_ = *settings.ShowSnapshotButton;
    Command1->setVisible(snapshotOffered_);
  }
}

// The canvas is replaced only when the client size changes, and a new canvas starts filled with
// the window's grey.
void Form1::SizeSnapshotCanvas() {
  const QSize size = ClientArea()->size();
  if (Picture2.size() == size) return;
  Picture2 = QImage(size, QImage::Format_RGB32);
  Picture2.fill(LightGrey);
}

void Form1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SizeSnapshotCanvas();
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centring happens on the first show only, so a window restored from minimised stays where the
  // user put it.
  if (centred_) return;
  centred_ = true;
  if (const QScreen* shown = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
  }
}

// ---- Record navigation and display --------------------------------------------------------

QString Form1::CounterText(int position) const {
  // For example, position 3 with 120 records loaded gives "#3 / 120".
  return QStringLiteral("#%1 / %2").arg(position).arg(loader_.RecordCount());
}

void Form1::ShowRecord(int n) {
  // A position that is not a valid store slot leaves the boxes as they were.
  if (!RecordStore::IsSlot(n)) return;
  const TelemetryRecord& record = loader_.Records()[n];
  for (int channel = 0; channel < ChannelCount; ++channel) {
    Text1[static_cast<std::size_t>(channel)]->setText(FromText(FormatChannelValue(
        channel, record.Values[static_cast<std::size_t>(channel)], decimalSeparator_)));
  }
  Label3->setText(FromText(record.UtcText));
}

void Form1::HScroll1Change(int position) {
  Text2->setText(CounterText(position));
  ShowRecord(position);
}

// Runs after each file of a load, so the bar, counter and chart follow the growing record count.
void Form1::RefreshAfterLoad() {
  HScroll1->setEnabled(true);
  SetBusyPointer(false);
  Text2->setText(CounterText(HScroll1->value()));
  // With no records the range stays 1..1, so the position stays 1 and slot 1 is shown.
  const int maximum = std::clamp(loader_.RecordCount(), 1, RecordStore::Size);
  HScroll1->setMaximum(maximum);  // a position beyond it moves back and raises the change
  // Each refresh selects this channel again, so an earlier choice of channel does not survive a
  // load.
  constexpr int Selected = ChannelIndex(Channel::SYSTEM_OS_PRCT);
  SelectChannel(Selected);
  Option1[Selected]->setChecked(true);
  // The explicit call also covers the case where the position did not move, so the record and
  // counter are always redrawn.
  HScroll1Change(HScroll1->value());
}

// ---- Channel selection and chart ----------------------------------------------------------

void Form1::SetValueBoxColour(int channel, const QColor& colour) {
  // Both the cached colour and the box's palette must already match before the palette write is
  // skipped.
  auto& current = valueBoxColours_[static_cast<std::size_t>(channel)];
  QLineEdit* box = Text1[static_cast<std::size_t>(channel)];
  if (current == colour.rgb() && box->palette().color(QPalette::Base) == colour) return;
  current = colour.rgb();
  QPalette boxPalette = box->palette();
  boxPalette.setColor(QPalette::Base, colour);
  box->setPalette(boxPalette);
}

// An index outside 0..ChannelCount-1, such as -1, turns every box White and clears every option,
// without a title change or a chart.
void Form1::SelectChannel(int i) {
  SelectedChannel = i;
  if (i >= 0 && i < ChannelCount) {
    const QString name = Label1[static_cast<std::size_t>(i)]->text();
    const QString unit = Label2[static_cast<std::size_t>(i)]->text();
    // The title is "name (unit)", or just the name when the unit is empty.
    Frame1->setTitle(unit.isEmpty() ? name : name + QStringLiteral(" (") + unit + QLatin1Char(')'));
  }
  for (int j = 0; j < ChannelCount; ++j) {
    if (j == i) continue;
    SetValueBoxColour(j, White);
    Option1[static_cast<std::size_t>(j)]->setChecked(false);
  }
  if (i < 0 || i >= ChannelCount) return;
  SetValueBoxColour(i, LightYellow);
  DrawChannelChart(i);
}

void Form1::DrawChannelChart(int k) {
  if (k < 0 || k >= ChannelCount) return;
  const bool bars = Check1->isChecked();
  const int count = loader_.RecordCount();
  std::vector<double> values(static_cast<std::size_t>(count));
  QStringList labels;
  QStringList times;
  labels.reserve(count);
  times.reserve(count);
  const RecordStore& records = loader_.Records();
  // Store slots start at 1 while the chart rows start at 0, hence n - 1; every row also gets a
  // label built from its time and number.
  for (int n = 1; n <= count; ++n) {
    const TelemetryRecord& record = records[n];
    values[static_cast<std::size_t>(n - 1)] = record.Values[static_cast<std::size_t>(k)];
    labels.append(FromText(ChartRowLabel(record.UtcText, n)));
    times.append(FromText(record.UtcText));
  }
  // The second argument is 1.0 for bars and 100.0 for a line.
  MSChart1->SetRows(bars ? ChannelChart::Form::Bars : ChannelChart::Form::Line,
                    bars ? 1.0F : 100.0F, std::move(values), std::move(labels), std::move(times));
}

void Form1::Option1Click(int channel) {
  // With auto-exclusivity off, a click on the checked button would clear it, so it is checked
  // again here.
  Option1[static_cast<std::size_t>(channel)]->setChecked(true);  // a click never clears it
  SelectChannel(channel);
}

void Form1::Check1Click() {
  DrawChannelChart(SelectedChannel);
}

// ---- Opening logs -------------------------------------------------------------------------

void Form1::BeginOpen() {
  // Captions are restored and the value boxes emptied before the loader is reset, so no stale
  // values remain during the next load.
  ApplyChannelCaptions();
  for (QLineEdit* box : Text1) box->clear();
  loader_.BeginOpen();
}

void Form1::MenuFileOpenClick() {
  if (loading_) return;  // a running load is never disturbed
  BeginOpen();
  // BeginOpen has already run, so even a cancelled dialog reloads the previous List3, while
  // TooLong and Failure leave the window cleared and load nothing.
  const OpenDialogAnswer answer = dialogs_->AskForLogs(this);
  switch (answer.Result) {
    case OpenDialogAnswer::Outcome::Choice:
      List3 = answer.Paths;
      break;
    case OpenDialogAnswer::Outcome::Cancel:
      break;  // the previous list is loaded again
    case OpenDialogAnswer::Outcome::TooLong:
      dialogs_->ShowMessage(this, QString::fromUtf8(TooManyFilesText), windowTitle(),
                            QMessageBox::NoIcon);
      return;
    case OpenDialogAnswer::Outcome::Failure:
      return;
  }
  LoadListedFiles();
}

void Form1::OpenListedLogs(const QStringList& paths) {
  // A drop or a command-line list is ignored while loading or when it is empty; paths are made
  // absolute before they replace List3.
  if (loading_ || paths.isEmpty()) return;
  BeginOpen();
  List3.clear();
  for (const QString& path : paths) List3.append(QFileInfo(path).absoluteFilePath());
  LoadListedFiles();
}

void Form1::SetLoading(bool loading) {
  loading_ = loading;
  MenuFileOpen->setEnabled(!loading);
  WriteCSVFile->setEnabled(!loading);
  WriteTLMFile->setEnabled(!loading);
  Command1->setEnabled(!loading);
}

// The override cursor is a stack, and busy_ ensures that there is at most one push and one
// matching restore.
void Form1::SetBusyPointer(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void Form1::LoadListedFiles() {
  // The guard matters because the load processes events, and a menu click or drop handled then
  // could otherwise start a second load.
  if (loading_) return;
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(List3.size()));
  for (const QString& entry : List3) list.push_back(ToPath(entry));

  SetLoading(true);
  yieldTimer_.start();
  // The load runs to its end here; the window stays responsive only through the processEvents
  // calls in OnFileStarting and OnFrameRead.
  const std::vector<LoadResult> results = loader_.LoadListedFiles(list);
  SetLoading(false);
  // The busy pointer is also restored here, for a load in which no file finished and
  // RefreshAfterLoad never ran.
  SetBusyPointer(false);

  // The status line keeps the last path unless something needs saying.
  QStringList problems;
  for (const LoadResult& result : results) {
    if (!result.Opened) {
      problems.append(tr("cannot read %1: %2").arg(FromPath(result.Path), FromPath(result.Error)));
    } else if (!result.Error.empty()) {
      problems.append(tr("%1: %2").arg(FromPath(result.Path), FromPath(result.Error)));
    }
  }
  // Frames beyond the store's capacity are reported with the store's size and how many were
  // dropped.
  if (loader_.DroppedFrames() > 0) {
    problems.append(tr("record store full (%1 records): %2 frames left out")
                        .arg(RecordStore::Size)
                        .arg(loader_.DroppedFrames()));
  }
  if (!problems.isEmpty()) Text4->setText(problems.join(QStringLiteral("; ")));
}

void Form1::OnFileStarting(const std::string& path) {
  Text4->setText(FromPath(path));
  // Events are processed here so the path is painted before the file is read; the timer restarts
  // the yield interval.
  QCoreApplication::processEvents();
  yieldTimer_.restart();
}

void Form1::OnFileDone(const LoadResult& /*result*/) {
  RefreshAfterLoad();
}

void Form1::OnLoadStarted() {
  SetBusyPointer(true);
}

void Form1::OnFrameRead() {
  // For example, frames read 5 ms apart yield only on every third frame or so, once 15 ms have
  // passed.
  if (yieldTimer_.elapsed() < YieldIntervalMs) return;
  QCoreApplication::processEvents();
  yieldTimer_.restart();
}

void Form1::OnUnitTextChanged(const std::string& unitText) {
  Label4->setText(FromText(unitText));
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when every URL in it is a local file; otherwise it is left unaccepted
  // and no drop follows.
  if (loading_ || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) return;
  }
  event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    // Non-local URLs are skipped, and OpenListedLogs ignores the drop when no path remains or a
    // load is running.
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  event->acceptProposedAction();
  OpenListedLogs(paths);
}

// ---- Other menu commands ------------------------------------------------------------------

void Form1::MenuFileExitClick() {
  // The load is asked to stop before the windows close and the event loop is told to quit.
  loader_.RequestStop();  // a running load ends after its current step
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (loading_) loader_.RequestStop();
  // The info box is closed with the main window, since it has its own top-level window.
  if (info_) info_->close();
  QMainWindow::closeEvent(event);
}

void Form1::WriteCSVFileClick() {
  if (loading_) return;
  // The CSV is written from the store's first RecordCount records and named after the loader's
  // current file.
  const ExportResult result = ExportCsvFile(loader_.CurrentFile(), loader_.Records(),
                                            loader_.RecordCount(), decimalSeparator_);
  Text4->setText(ExportStatusText(result));
}

void Form1::WriteTLMFileClick() {
  if (loading_) return;
  // The TLM report takes the texts now shown in the value boxes, so it reports the record the
  // scroll bar is on.
  ValueTexts texts;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    texts[static_cast<std::size_t>(channel)] =
        Text1[static_cast<std::size_t>(channel)]->text().toLatin1().toStdString();
  }
  const ExportResult result =
      ExportTlmReport(loader_.CurrentFile(), Label4->text().toLatin1().toStdString(), texts);
  Text4->setText(ExportStatusText(result));
}

void Form1::MnuInfoClick() {
  // The info box is created once, parented to this window, and shown and raised again on later
  // clicks.
  if (!info_) info_ = new InfoBox(this);
  info_->show();
  info_->raise();
  info_->activateWindow();
}

// ---- Window snapshot ----------------------------------------------------------------------

void Form1::SaveWindowSnapshot() {
  if (loading_ || !snapshotOffered_) return;
  // Hiding the check box and save button, then processing events, keeps both out of the grabbed
  // image.
  Check1->hide();
  Command1->hide();
  QCoreApplication::processEvents();  // the window repaints without the two controls

  SizeSnapshotCanvas();
  {
    QPainter painter(&Picture2);
    // The client area's pixels are painted onto the canvas, which is resized first if the window
    // size has changed.
    painter.drawPixmap(0, 0, ClientArea()->grab());
  }

  // The name is built from CurrentFile without changing it, so exports keep the log's name.
  const std::string bmpPath = SnapshotBmpPath(ToPath(ImagePath), loader_.CurrentFile());
  const QString bmp = FromPath(bmpPath);
  QString failure;
  const QFileInfo target(bmp);
  // A target that already exists and is one of the loaded logs is refused, so a snapshot never
  // overwrites a log.
  for (const QString& log : List3) {
    if (target.exists() && QFileInfo(log) == target) {
      failure = tr("cannot write %1: it is one of the loaded logs").arg(bmp);
    }
  }
  if (failure.isEmpty()) {
    // An uncommitted QSaveFile discards its temporary file, so a failed save leaves nothing.
    QSaveFile file(bmp);
    bool written = false;
    if (file.open(QIODevice::WriteOnly)) {
      if (Picture2.save(&file, "BMP")) {
        written = file.commit();
      } else if (file.error() == QFileDevice::NoError) {
        failure = tr("cannot write %1: %2").arg(bmp, tr("the image could not be encoded"));
      }
    }
    // Any other failure, whether an open or a commit failure, is described by the file's own error
    // string.
    if (!written && failure.isEmpty()) {
      failure = tr("cannot write %1: %2").arg(bmp, file.errorString());
    }
  }

  // Both controls are shown again whether the save failed or succeeded.
  if (!failure.isEmpty()) {
    Check1->show();
    Command1->show();
    Text4->setText(failure);
    return;
  }
  Text4->setText(bmp + QStringLiteral(" saved"));
  Check1->show();
  Command1->show();

  QStringList arguments;
  for (const std::string& argument : SnapshotConverterArguments(bmpPath)) {
    arguments.append(FromPath(argument));
  }
  // startDetached reports only whether the converter started, not whether the PNG was written.
  if (QProcess::startDetached(converterProgram_, arguments)) {
    Text4->setText(FromPath(SnapshotPngPath(bmpPath)) + QStringLiteral(" converted and saved"));
  } else {
    dialogs_->ShowMessage(this, QStringLiteral("nconvert.exe not found"), QStringLiteral("Error"),
                          QMessageBox::Information);
  }
}

}  // namespace kelvaron
