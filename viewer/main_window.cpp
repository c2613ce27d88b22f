#include "viewer/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include "config/settings.h"
#include "export/csv_export.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "telemetry/value_format.h"
#include "viewer/about_box.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_description.h"
#include "viewer/chart_picture.h"
#include "viewer/goto_dialog.h"
#include "viewer/qt_text.h"
#include "viewer/record_navigator.h"
#include "viewer/status_text.h"
#include "viewer/value_box.h"

namespace kelvaron {
namespace {

const QColor LightGrey(240, 240, 240);
const QColor White(255, 255, 255);
const QColor LightYellow(255, 255, 192);
const QColor StatusGrey(128, 128, 128);
const QColor UnitBlue(0, 0, 255);
// How long after the first show the window manager has surely framed the window.
constexpr int FrameSettleMs = 250;

// Any sans-serif face will do. The panel caption uses DejaVu Sans, whose bold underscore
// stays within the line's descent (Nimbus Sans's falls below it and is clipped there); the
// rest uses the narrower Nimbus Sans, so seven-digit values fit their boxes.
QFont SansSerif(double pointSize, bool bold, bool caption = false) {
  QFont font;
  const QString first = caption ? QStringLiteral("DejaVu Sans") : QStringLiteral("Nimbus Sans");
  font.setFamilies(
      {first, QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

// "NAME (unit)", or the name alone for a channel without a unit.
QString ChannelCaption(int channel) {
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
  const QString name = FromText(info.Name);
  return info.Unit.empty() ? name : name + QStringLiteral(" (") + FromText(info.Unit) + ')';
}

// The channel's value in records 1 to count.
std::vector<double> ChannelHistory(const RecordStore& records, int count, int channel) {
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    values[static_cast<std::size_t>(n - 1)] = records[n].Values[static_cast<std::size_t>(channel)];
  }
  return values;
}

}  // namespace

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), snapshot_(options_.ConverterProgram) {
  if (options_.Dialogs == nullptr) {
    ownDialogs_ = std::make_unique<QtViewerDialogs>();
    dialogs_ = ownDialogs_.get();
  } else {
    dialogs_ = options_.Dialogs;
  }
  if (options_.ProgramFolder.isEmpty())
    options_.ProgramFolder = QCoreApplication::applicationDirPath();
  decimalSeparator_ = DecimalSeparatorOf(QLocale::system().decimalPoint());
  loader_.SetObserver(this);
  valueBoxColours_.fill(LightGrey.rgb());

  BuildWindow();
  live_ = std::make_unique<LiveController>(*this, options_.Live);
  BuildMenus();

  // Start-up order: captions, the snapshot folder's default, the settings, the canvas.
  ApplyChannelCaptions();
  ImagePath = options_.ProgramFolder + QLatin1Char('/');
  ReadSettingsFile();
  SizeSnapshotCanvas();
}

MainWindow::~MainWindow() {
  live_->StopAll();  // a session ends with its record log complete
  live_.reset();
  loader_.SetObserver(nullptr);
}

QWidget* MainWindow::ClientArea() const {
  return centralWidget();
}

AboutBox* MainWindow::About() const {
  return aboutBox_.data();
}

QRect MainWindow::Px(const TwipsRect& rect) const {
  return ToPixels(rect, dpi_);
}

void MainWindow::BuildWindow() {
  setWindowTitle(QString::fromLatin1(WindowCaption));
  // A fixed single border: minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);
  setWindowIcon(QIcon(DrawAboutPicture(QSize(64, 64))));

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
  client->setFixedSize(TwipsToPixels(ClientWidthTwips, dpi_),
                       TwipsToPixels(ClientHeightTwips, dpi_));
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // The grid's part of the client area: everything above the chart panel. On a large screen
  // the scroll area shows all of it, without scroll bars or frame.
  const QRect gridRect = Px({0, 0, ClientWidthTwips, ChartFrameRect.Y});
  gridScroll = new QScrollArea(client);
  gridScroll->setObjectName(QStringLiteral("gridScroll"));
  gridScroll->setFrameShape(QFrame::NoFrame);
  gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridScroll->setGeometry(gridRect);
  gridScroll->setFocusPolicy(Qt::NoFocus);
  gridPanel = new QWidget;
  gridPanel->setObjectName(QStringLiteral("gridPanel"));
  gridPanel->setFixedSize(gridRect.size());
  gridScroll->setWidget(gridPanel);
  QWidget* grid = gridPanel;

  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelRowRects rects = ChannelRowRectsOf(channel);
    const QString description = ChannelDescription(channel);
    auto* option = new QRadioButton(grid);
    option->setObjectName(QStringLiteral("channelOption_%1").arg(channel));
    option->setAutoExclusive(false);  // SelectChannel clears the others itself
    option->setGeometry(Px(rects.Option));
    option->setToolTip(description);
    connect(option, &QRadioButton::clicked, this,
            [this, channel] { OnChannelOptionClicked(channel); });
    channelOptions[static_cast<std::size_t>(channel)] = option;

    auto* name = new QLabel(grid);
    name->setObjectName(QStringLiteral("nameLabel_%1").arg(channel));
    name->setGeometry(Px(rects.Name));
    nameLabels[static_cast<std::size_t>(channel)] = name;

    auto* value = new ValueBox(grid);
    value->setObjectName(QStringLiteral("valueBox_%1").arg(channel));
    value->setReadOnly(true);
    value->SetDescription(description);
    value->setGeometry(Px(rects.Value));
    value->setTextMargins(0, 0, 0, 0);
    valueBoxes[static_cast<std::size_t>(channel)] = value;

    auto* unit = new QLabel(grid);
    unit->setObjectName(QStringLiteral("unitLabel_%1").arg(channel));
    unit->setGeometry(Px(rects.Unit));
    unitLabels[static_cast<std::size_t>(channel)] = unit;
  }

  timeLabel = new QLabel(grid);
  timeLabel->setObjectName(QStringLiteral("timeLabel"));
  timeLabel->setFont(SansSerif(8.25, true));
  timeLabel->setGeometry(Px(TimeLabelRect));

  chartFrame = new QGroupBox(client);
  chartFrame->setObjectName(QStringLiteral("chartFrame"));
  chartFrame->setFont(SansSerif(9.75, true, true));
  chartFrame->setGeometry(Px(ChartFrameRect));
  // A visible frame line, with the caption set into it.
  chartFrame->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #b4b4b4; border-radius: 2px; margin-top: 9px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 3px; }"));

  chart = new ChannelChart(chartFrame);
  chart->setObjectName(QStringLiteral("chart"));
  chart->setFont(windowFont);
  chart->setGeometry(Px(ChartRect));
  chart->setToolTip(QStringLiteral("graphical value"));
  chart->setBackground(LightGrey);
  // The axes took their fonts from the bold panel caption when they were made.
  for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
    axis->setTickLabelFont(windowFont);
    axis->setLabelFont(windowFont);
  }

  barsBox = new QCheckBox(QStringLiteral("B"), chartFrame);
  barsBox->setObjectName(QStringLiteral("barsBox"));
  barsBox->setFont(windowFont);
  barsBox->setGeometry(Px(BarsBoxRect));
  barsBox->setChecked(true);
  barsBox->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));  // room for the "B"
  barsBox->raise();
  connect(barsBox, &QCheckBox::clicked, this, &MainWindow::OnBarsBoxClicked);

  timeAxisBox = new QCheckBox(QStringLiteral("UTC"), chartFrame);
  timeAxisBox->setObjectName(QStringLiteral("timeAxisBox"));
  timeAxisBox->setFont(windowFont);
  timeAxisBox->setGeometry(Px(TimeAxisBoxRect));
  timeAxisBox->setStyleSheet(barsBox->styleSheet());
  timeAxisBox->setEnabled(false);  // until a record has a reception time
  timeAxisBox->raise();
  connect(timeAxisBox, &QCheckBox::clicked, this, &MainWindow::OnTimeAxisBoxClicked);
  // The two boxes sit in the chart's bottom right corner, which the plot leaves free.
  const QRect boxes = barsBox->geometry().united(timeAxisBox->geometry());
  chart->ReserveCorner(QSize(chart->geometry().right() - boxes.left() + 1,
                             chart->geometry().bottom() - boxes.top() + 1));

  snapshotButton = new QPushButton(QStringLiteral("S"), client);
  snapshotButton->setObjectName(QStringLiteral("snapshotButton"));
  snapshotButton->setGeometry(Px(SnapshotButtonRect));
  connect(snapshotButton, &QPushButton::clicked, this, &MainWindow::SaveWindowSnapshot);

  statusLine = new QLineEdit(client);
  statusLine->setObjectName(QStringLiteral("statusLine"));
  statusLine->setReadOnly(true);
  statusLine->setFocusPolicy(Qt::ClickFocus);
  statusLine->setFrame(false);
  statusLine->setGeometry(Px(StatusLineRect));
  QPalette statusPalette = statusLine->palette();
  statusPalette.setColor(QPalette::Text, StatusGrey);
  statusLine->setPalette(statusPalette);

  unitLabel = new QLabel(client);
  unitLabel->setObjectName(QStringLiteral("unitLabel"));
  unitLabel->setFont(SansSerif(8.25, true));
  QPalette unitPalette = unitLabel->palette();
  unitPalette.setColor(QPalette::WindowText, UnitBlue);
  unitLabel->setPalette(unitPalette);
  unitLabel->setGeometry(Px(UnitLabelRect));

  recordCounter = new ValueBox(client);  // "#10000 / 10000" shows whole
  recordCounter->setObjectName(QStringLiteral("recordCounter"));
  recordCounter->setReadOnly(true);
  recordCounter->setFocusPolicy(Qt::ClickFocus);
  recordCounter->setFrame(false);
  recordCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette counterPalette = recordCounter->palette();
  counterPalette.setColor(QPalette::Text,
                          QApplication::palette("QMenu").color(QPalette::WindowText));
  recordCounter->setPalette(counterPalette);
  recordCounter->setGeometry(Px(RecordCounterRect));

  recordScroll = new RecordNavigator(client);
  recordScroll->setObjectName(QStringLiteral("recordScroll"));
  recordScroll->setGeometry(Px(RecordScrollRect));
  recordScroll->setRange(1, 1);
  recordScroll->setValue(1);
  recordScroll->setSingleStep(1);
  recordScroll->setPageStep(1);
  recordScroll->setTracking(false);  // a dragged thumb counts when it is released
  recordScroll->setEnabled(false);
  connect(recordScroll, &QScrollBar::valueChanged, this, &MainWindow::OnRecordScrolled);
  connect(chart, &ChannelChart::RowClicked, recordScroll, &QScrollBar::setValue);

  for (int channel = 0; channel < ChannelCount; ++channel) SetValueBoxColour(channel, LightGrey);

  for (QWidget* control : std::initializer_list<QWidget*>{chartFrame, snapshotButton, statusLine,
                                                          unitLabel, recordCounter, recordScroll}) {
    stripControls_.emplace_back(control, control->geometry());
  }
  SetTabOrder();
}

void MainWindow::SetTabOrder() {
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* next) {
    if (previous != nullptr) QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (int column = 1; column <= GridColumnCount; ++column) {
    for (int row = 0; row < GridRowCount; ++row) {
      const std::optional<int> channel = ChannelAt(column, row);
      if (!channel) continue;
      chain(channelOptions[static_cast<std::size_t>(*channel)]);
      chain(valueBoxes[static_cast<std::size_t>(*channel)]);
    }
  }
  chain(timeAxisBox);
  chain(barsBox);
  chain(snapshotButton);
  chain(recordScroll);
}

void MainWindow::BuildMenus() {
  fileMenu = menuBar()->addMenu(tr("File"));
  openAction = fileMenu->addAction(tr("Open"), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                                   &MainWindow::OnOpenTriggered);
  goToAction = fileMenu->addAction(tr("Go to Record\u2026"), QKeySequence(Qt::CTRL | Qt::Key_G),
                                   this, &MainWindow::OnGoToTriggered);
  fileMenu->addSeparator();
  connectAction = fileMenu->addAction(tr("Connect\u2026"), this, &MainWindow::OnConnectTriggered);
  connectAction->setObjectName(QStringLiteral("connectAction"));
  disconnectAction =
      fileMenu->addAction(tr("Disconnect"), this, &MainWindow::OnDisconnectTriggered);
  disconnectAction->setObjectName(QStringLiteral("disconnectAction"));
  followAction = fileMenu->addAction(tr("Follow Last Log"));
  followAction->setObjectName(QStringLiteral("followAction"));
  followAction->setCheckable(true);
  connect(followAction, &QAction::toggled, this, &MainWindow::OnFollowToggled);
  dropDuplicatesAction = fileMenu->addAction(tr("Drop Duplicate Frames"));
  dropDuplicatesAction->setObjectName(QStringLiteral("dropDuplicatesAction"));
  dropDuplicatesAction->setCheckable(true);
  dropDuplicatesAction->setToolTip(
      tr("Leave out mission frames equal to one received earlier in the same Open, session or "
         "follow; they are counted either way"));
  connect(dropDuplicatesAction, &QAction::toggled, this, &MainWindow::OnDropDuplicatesToggled);
  fileMenu->addSeparator();
  exitAction = fileMenu->addAction(tr("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                                   &MainWindow::OnExitTriggered);
  tlmMenu = menuBar()->addMenu(tr("TLM File"));
  writeCsvAction = tlmMenu->addAction(tr("Write CSV File"), this, &MainWindow::OnWriteCsvTriggered);
  writeTlmAction = tlmMenu->addAction(tr("Write TLM File"), this, &MainWindow::OnWriteTlmTriggered);
  writeTableAction = tlmMenu->addAction(tr("Write Table (CSV with Time)"), this,
                                        &MainWindow::OnWriteTableTriggered);
  saveChartAction =
      tlmMenu->addAction(tr("Save Chart As…"), this, &MainWindow::OnSaveChartTriggered);
  infoAction = menuBar()->addAction(tr("Info"), QKeySequence(Qt::Key_F1), this,
                                    &MainWindow::OnInfoTriggered);
  SourceChanged();
}

// ---- Live sources -------------------------------------------------------------------------

void MainWindow::SourceChanged() {
  if (!live_ || followAction == nullptr) return;
  disconnectAction->setEnabled(live_->Connected());
  connectAction->setEnabled(!loading_);
  const QSignalBlocker quiet(followAction);  // a follow that ended unticks it, nothing more
  followAction->setChecked(live_->Following() ||
                           (followAction->isChecked() && !live_->Connected()));
}

void MainWindow::OnConnectTriggered() {
  if (loading_) return;
  const std::optional<ConnectionRequest> request =
      dialogs_->AskForConnection(this, live_->NextConnectionRequest());
  if (!request) return;
  {
    const QSignalBlocker quiet(followAction);  // a session replaces a follow
    followAction->setChecked(false);
  }
  const QString problem = live_->Connect(*request);
  if (!problem.isEmpty()) statusLine->setText(problem);
}

QString MainWindow::ConnectTo(const QString& hostPort, const QString& recordLog) {
  std::string host;
  std::string port;
  if (!SplitHostPort(ToPath(hostPort), host, port)) {
    QString problem =
        tr("%1 is not HOST:PORT (an IPv6 address in brackets, [::1]:8001)").arg(hostPort);
    statusLine->setText(problem);
    return problem;
  }
  {
    const QSignalBlocker quiet(followAction);
    followAction->setChecked(false);
  }
  QString problem = live_->Connect({FromPath(host), FromPath(port), recordLog});
  if (!problem.isEmpty()) statusLine->setText(problem);
  return problem;
}

void MainWindow::FollowLogs(const QStringList& paths) {
  if (loading_ || paths.isEmpty()) return;
  {
    const QSignalBlocker quiet(followAction);
    followAction->setChecked(true);
  }
  OpenListedLogs(paths);
}

void MainWindow::OnDisconnectTriggered() {
  live_->Disconnect();
}

void MainWindow::OnFollowToggled(bool checked) {
  if (!checked) {
    live_->StopFollowing();
    return;
  }
  if (loading_) return;  // the load in progress is followed when it ends
  if (chosenFiles.isEmpty()) {
    live_->Disconnect();
    statusLine->setText(tr("no log opened yet; the next log opened is followed"));
    return;
  }
  live_->Follow(chosenFiles);
}

void MainWindow::OnDropDuplicatesToggled(bool checked) {
  loader_.SetDropDuplicates(checked);
}

void MainWindow::ExtendChannelChart() {
  const int count = loader_.RecordCount();
  const int first = chart->RowCount() + 1;
  if (first > count) return;
  const auto size = static_cast<std::size_t>(count) - static_cast<std::size_t>(first) + 1;
  std::vector<double> values(size);
  std::vector<double> keys(size);
  std::vector<double> overlay(OverlaidChannel ? size : 0);
  QStringList labels;
  QStringList times;
  const RecordStore& records = loader_.Records();
  const auto channel = static_cast<std::size_t>(std::clamp(SelectedChannel, 0, ChannelCount - 1));
  for (int n = first; n <= count; ++n) {
    const TelemetryRecord& record = records[n];
    const auto i = static_cast<std::size_t>(n - first);
    values[i] = record.Values[channel];
    if (OverlaidChannel) overlay[i] = record.Values[static_cast<std::size_t>(*OverlaidChannel)];
    labels.append(FromText(ChartRowLabel(record.UtcText, n)));
    times.append(FromText(record.UtcText));
    keys[i] = ChartTimeOf(record.UtcText);
  }
  chart->AppendRows(std::move(values), std::move(labels), std::move(times), std::move(keys),
                    std::move(overlay));
  timeAxisBox->setEnabled(chart->HasTimes());
  timeAxisBox->setToolTip(chart->HasTimes() ? tr("Chart over reception time (UTC)")
                                            : tr("No record has a reception time"));
}

QStringList MainWindow::ProtectedFiles() const {
  QStringList files = chosenFiles;
  if (!live_->SourceFile().isEmpty()) files.append(live_->SourceFile());
  return files;
}

void MainWindow::ApplyChannelCaptions() {
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    nameLabels[static_cast<std::size_t>(channel)]->setText(FromText(info.Name));
    // The full name when the label is too narrow for it, the unit and the value's source.
    nameLabels[static_cast<std::size_t>(channel)]->setToolTip(ChannelDescription(channel));
  }
  for (int channel = 0; channel < ChannelCount; ++channel) {
    unitLabels[static_cast<std::size_t>(channel)]->setText(
        FromText(ChannelTable[static_cast<std::size_t>(channel)].Unit));
  }
}

void MainWindow::ReadSettingsFile() {
  std::vector<std::filesystem::path> folders{ToPath(options_.ProgramFolder)};
  if (!options_.UserConfigFolder.isEmpty()) folders.push_back(ToPath(options_.UserConfigFolder));
  const Settings settings = ReadSettingsFolders(folders);
  if (settings.ImagePath) ImagePath = QString::fromLocal8Bit(*settings.ImagePath);
  if (settings.ShowSnapshotButton) {
    snapshotOffered_ = *settings.ShowSnapshotButton;
    snapshotButton->setVisible(snapshotOffered_);
  }
}

void MainWindow::SizeSnapshotCanvas() {
  const QSize size = WindowSnapshot::CanvasSize(*ClientArea());
  if (snapshotCanvas.size() == size) return;
  snapshotCanvas = QImage(size, QImage::Format_RGB32);
  snapshotCanvas.fill(LightGrey);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SizeSnapshotCanvas();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!screenWatched_ && windowHandle() != nullptr) {
    screenWatched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::FitToScreen);
  }
  if (centred_) return;
  centred_ = true;
  if (const QScreen* shown = screen()) {
    FitToAvailableArea(shown->availableGeometry().size());
    QRect frame = frameGeometry();
    frame.moveCenter(shown->availableGeometry().center());
    // On a small screen the title bar stays reachable.
    frame.moveTop(std::max(frame.top(), shown->availableGeometry().top()));
    move(frame.topLeft());
    // The window manager frames the window after it is shown; once the frame is known, the
    // fit is checked again with it.
    QTimer::singleShot(FrameSettleMs, this, &MainWindow::FitToScreen);
  }
}

void MainWindow::FitToScreen() {
  const QScreen* now = screen();
  if (now == nullptr || !isVisible()) return;
  const QRect area = now->availableGeometry();
  FitToAvailableArea(area.size());
  QRect frame = frameGeometry();
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  frame.moveTop(std::max(frame.top(), area.top()));
  if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void MainWindow::FitToAvailableArea(const QSize& available) {
  const int clientWidth = TwipsToPixels(ClientWidthTwips, dpi_);
  const int clientHeight = TwipsToPixels(ClientHeightTwips, dpi_);
  const int gridHeight = gridPanel->height();
  // The window's frame is known once the window manager has framed it; until then the
  // style's title bar height stands in for it.
  int frame = frameGeometry().height() - geometry().height();
  if (frame <= 0) frame = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int needed = clientHeight + menuBar()->sizeHint().height() + frame;
  // The grid keeps at least a few rows in view, however small the screen.
  const int leastGrid = TwipsToPixels(240 * 6, dpi_);
  const int shortBy = std::clamp(needed - available.height(), 0, gridHeight - leastGrid);
  if (shortBy == compactBy_) return;
  compactBy_ = shortBy;

  const bool compact = compactBy_ > 0;
  gridScroll->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int barWidth = compact ? gridScroll->verticalScrollBar()->sizeHint().width() : 0;
  ClientArea()->setFixedSize(clientWidth + barWidth, clientHeight - compactBy_);
  gridScroll->setGeometry(0, 0, clientWidth + barWidth, gridHeight - compactBy_);
  for (const auto& [control, designed] : stripControls_) {
    control->setGeometry(designed.translated(0, -compactBy_));
  }
  if (layout() != nullptr) layout()->activate();
  SizeSnapshotCanvas();
}

// ---- Record navigation and display --------------------------------------------------------

QString MainWindow::CounterText(int position) const {
  return QStringLiteral("#%1 / %2").arg(position).arg(loader_.RecordCount());
}

void MainWindow::ShowRecord(int n) {
  if (!RecordStore::IsSlot(n)) return;
  if (n > loader_.RecordCount()) {
    // No such record since the last Open: nothing stale from an earlier one is shown.
    for (QLineEdit* box : valueBoxes) box->clear();
    timeLabel->clear();
    unitLabel->clear();
    return;
  }
  const TelemetryRecord& record = loader_.Records()[n];
  for (int channel = 0; channel < ChannelCount; ++channel) {
    QLineEdit* box = valueBoxes[static_cast<std::size_t>(channel)];
    const QString text = FromText(FormatChannelValue(
        channel, record.Values[static_cast<std::size_t>(channel)], decimalSeparator_));
    // An unchanged box is not repainted (records arriving live change only some channels).
    if (box->text() != text) box->setText(text);
  }
  timeLabel->setText(FromText(record.UtcText));
  unitLabel->setText(FromText(record.UnitText));  // the unit of the record shown
}

void MainWindow::OnRecordScrolled(int position) {
  recordCounter->setText(CounterText(position));
  ShowRecord(position);
  chart->SetMarkedRow(position);
}

void MainWindow::RefreshAfterLoad() {
  recordScroll->setEnabled(true);
  SetBusyPointer(false);
  recordCounter->setText(CounterText(recordScroll->value()));
  // With no records the range stays 1..1, so the position stays 1 and slot 1 is shown.
  const int maximum = std::clamp(loader_.RecordCount(), 1, RecordStore::Size);
  recordScroll->setMaximum(maximum);  // a position beyond it moves back and raises the change
  constexpr int Selected = ChannelIndex(Channel::SYSTEM_OS_PRCT);
  SelectChannel(Selected);
  channelOptions[Selected]->setChecked(true);
  OnRecordScrolled(recordScroll->value());
}

// ---- Channel selection and chart ----------------------------------------------------------

void MainWindow::SetValueBoxColour(int channel, const QColor& colour) {
  auto& current = valueBoxColours_[static_cast<std::size_t>(channel)];
  QLineEdit* box = valueBoxes[static_cast<std::size_t>(channel)];
  if (current == colour.rgb() && box->palette().color(QPalette::Base) == colour) return;
  current = colour.rgb();
  QPalette boxPalette = box->palette();
  boxPalette.setColor(QPalette::Base, colour);
  box->setPalette(boxPalette);
}

void MainWindow::SelectChannel(int i) {
  SelectedChannel = i;
  OverlaidChannel.reset();
  if (i >= 0 && i < ChannelCount) {
    const QString name = nameLabels[static_cast<std::size_t>(i)]->text();
    const QString unit = unitLabels[static_cast<std::size_t>(i)]->text();
    chartFrame->setTitle(unit.isEmpty() ? name
                                        : name + QStringLiteral(" (") + unit + QLatin1Char(')'));
  }
  for (int j = 0; j < ChannelCount; ++j) {
    if (j == i) continue;
    SetValueBoxColour(j, White);
    channelOptions[static_cast<std::size_t>(j)]->setChecked(false);
  }
  if (i < 0 || i >= ChannelCount) return;
  SetValueBoxColour(i, LightYellow);
  DrawChannelChart(i);
}

void MainWindow::DrawChannelChart(int k) {
  if (k < 0 || k >= ChannelCount) return;
  const bool bars = barsBox->isChecked();
  const int count = loader_.RecordCount();
  std::vector<double> values(static_cast<std::size_t>(count));
  QStringList labels;
  QStringList times;
  std::vector<double> keys(static_cast<std::size_t>(count));
  labels.reserve(count);
  times.reserve(count);
  const RecordStore& records = loader_.Records();
  for (int n = 1; n <= count; ++n) {
    const TelemetryRecord& record = records[n];
    values[static_cast<std::size_t>(n - 1)] = record.Values[static_cast<std::size_t>(k)];
    labels.append(FromText(ChartRowLabel(record.UtcText, n)));
    times.append(FromText(record.UtcText));
    keys[static_cast<std::size_t>(n - 1)] = ChartTimeOf(record.UtcText);
  }
  chart->SetRows(bars ? ChannelChart::Form::Bars : ChannelChart::Form::Line, bars ? 1.0F : 100.0F,
                 std::move(values), std::move(labels), std::move(times), std::move(keys));
  chart->SetChannels(k, OverlaidChannel);
  if (OverlaidChannel) {
    chart->SetOverlay(ChannelCaption(k), ChannelCaption(*OverlaidChannel),
                      ChannelHistory(records, count, *OverlaidChannel));
  }
  timeAxisBox->setEnabled(chart->HasTimes());
  timeAxisBox->setToolTip(chart->HasTimes() ? tr("Chart over reception time (UTC)")
                                            : tr("No record has a reception time"));
}

void MainWindow::SetOverlaidChannel(std::optional<int> channel) {
  if (OverlaidChannel)
    channelOptions[static_cast<std::size_t>(*OverlaidChannel)]->setChecked(false);
  OverlaidChannel = channel;
  if (channel) channelOptions[static_cast<std::size_t>(*channel)]->setChecked(true);
  DrawChannelChart(SelectedChannel);
}

void MainWindow::OnChannelOptionClicked(int channel) {
  // Ctrl+click draws a second channel over the first, or takes the overlaid one away again.
  const bool overlay = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier) &&
                       loader_.RecordCount() > 0 && channel != SelectedChannel;
  if (overlay) {
    SetOverlaidChannel(OverlaidChannel == channel ? std::nullopt : std::optional<int>(channel));
    return;
  }
  channelOptions[static_cast<std::size_t>(channel)]->setChecked(true);  // a click never clears it
  SelectChannel(channel);
}

void MainWindow::OnBarsBoxClicked() {
  DrawChannelChart(SelectedChannel);
}

void MainWindow::OnTimeAxisBoxClicked() const {
  chart->SetAxis(timeAxisBox->isChecked() ? ChannelChart::Axis::Time : ChannelChart::Axis::Records);
}

// ---- Opening logs -------------------------------------------------------------------------

void MainWindow::BeginOpen() {
  ApplyChannelCaptions();
  for (QLineEdit* box : valueBoxes) box->clear();
  loader_.BeginOpen();
}

void MainWindow::OnOpenTriggered() {
  if (loading_) return;  // a running load is never disturbed
  // An Open ends a live session first; a follow goes on with the logs opened.
  live_->StopAll();
  BeginOpen();
  const OpenDialogAnswer answer = dialogs_->AskForLogs(this, lastLogFolder_);
  switch (answer.Result) {
    case OpenDialogAnswer::Outcome::Choice:
      chosenFiles = answer.Paths;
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

void MainWindow::OpenListedLogs(const QStringList& paths) {
  if (loading_ || paths.isEmpty()) return;
  live_->StopAll();
  BeginOpen();
  chosenFiles.clear();
  for (const QString& path : paths) chosenFiles.append(QFileInfo(path).absoluteFilePath());
  LoadListedFiles();
}

void MainWindow::SetLoading(bool loading) {
  loading_ = loading;
  openAction->setEnabled(!loading);
  connectAction->setEnabled(!loading);
  writeCsvAction->setEnabled(!loading);
  writeTlmAction->setEnabled(!loading);
  writeTableAction->setEnabled(!loading);
  saveChartAction->setEnabled(!loading);
  snapshotButton->setEnabled(!loading);
}

void MainWindow::SetBusyPointer(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::LoadListedFiles() {
  if (loading_) return;
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(chosenFiles.size()));
  for (const QString& entry : chosenFiles) list.push_back(ToPath(entry));
  if (followAction->isChecked() && !chosenFiles.isEmpty()) {
    lastLogFolder_ = QFileInfo(chosenFiles.last()).absolutePath();
    live_->Follow(chosenFiles);
    if (recordScroll->isEnabled()) recordScroll->setFocus();
    return;
  }

  SetLoading(true);
  pacer_.Start();
  const std::vector<LoadResult> results = kelvaron::LoadListedFiles(loader_, list);
  SetLoading(false);
  SetBusyPointer(false);

  // The status line keeps the last path unless something needs saying.
  QString problems = LoadProblemsText(results, loader_.DroppedFrames());
  if (loader_.RecordCount() == 0 && !chosenFiles.isEmpty() && !loader_.StopRequested()) {
    if (!problems.isEmpty()) problems += QStringLiteral("; ");
    problems += NoRecordFoundText(chosenFiles);
  }
  for (const LoadResult& result : results) {
    if (!result.NoFramesFound()) continue;
    if (!problems.isEmpty()) problems += QStringLiteral("; ");
    problems += NoFramesFoundText(result.Path);
  }
  if (!problems.isEmpty()) statusLine->setText(problems);
  if (!chosenFiles.isEmpty()) lastLogFolder_ = QFileInfo(chosenFiles.last()).absolutePath();
  // The records are stepped through from the keyboard at once.
  if (recordScroll->isEnabled() && !loader_.StopRequested()) recordScroll->setFocus();
}

void MainWindow::OnFileStarting(const std::string& path) {
  if (liveReading_) return;
  statusLine->setText(FromPath(path));
  pacer_.YieldNow();
}

void MainWindow::OnFileDone(const LoadResult& /*result*/) {
  if (liveReading_) return;
  RefreshAfterLoad();
}

void MainWindow::OnLoadStarted() {
  if (liveReading_) return;
  SetBusyPointer(true);
}

void MainWindow::OnFrameRead() {
  if (liveReading_) return;
  pacer_.YieldIfDue();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (loading_ || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) return;
  }
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  event->acceptProposedAction();
  OpenListedLogs(paths);
}

// ---- Other menu commands ------------------------------------------------------------------

void MainWindow::OnExitTriggered() {
  loader_.RequestStop();  // a running load ends after its current step
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (loading_) loader_.RequestStop();
  live_->StopAll();  // the record log is complete
  if (aboutBox_) aboutBox_->close();
  QMainWindow::closeEvent(event);
}

void MainWindow::OnWriteCsvTriggered() {
  if (loading_) return;
  const ExportResult result = ExportCsvFile(loader_.CurrentFile(), loader_.Records(),
                                            loader_.RecordCount(), decimalSeparator_);
  statusLine->setText(ExportStatusText(result));
}

void MainWindow::OnWriteTlmTriggered() {
  if (loading_) return;
  const int shown = recordScroll->value();
  ExportResult result;
  if (!loader_.CurrentFile().empty() && shown > loader_.RecordCount()) {
    // Without a record on display there is nothing to report: no file of stale values.
    result.Outcome = ExportOutcome::NoRecord;
  } else {
    ValueTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      texts[static_cast<std::size_t>(channel)] =
          valueBoxes[static_cast<std::size_t>(channel)]->text().toLatin1().toStdString();
    }
    const std::string unit = RecordStore::IsSlot(shown) ? loader_.Records()[shown].UnitText : "";
    result = ExportTlmReport(loader_.CurrentFile(), unit, texts);
  }
  statusLine->setText(ExportStatusText(result));
}

void MainWindow::OnWriteTableTriggered() {
  if (loading_) return;
  const ExportResult result =
      ExportTableCsv(loader_.CurrentFile(), loader_.Records(), loader_.RecordCount());
  statusLine->setText(ExportStatusText(result));
}

void MainWindow::OnGoToTriggered() {
  // Only records the navigator can reach: during a load the store runs ahead of it.
  const int reachable =
      recordScroll->isEnabled() ? std::min(loader_.RecordCount(), recordScroll->maximum()) : 0;
  GoToTarget target;
  if (reachable > 0) {
    const std::optional<QString> typed =
        dialogs_->AskForRecord(this, QString::number(recordScroll->value()));
    if (!typed) return;
    target = ResolveGoTo(*typed, loader_.Records(), reachable, recordScroll->value());
  } else {
    target = ResolveGoTo(QString(), loader_.Records(), 0, 0);
  }
  if (target.Record) {
    recordScroll->setValue(*target.Record);
    recordScroll->setFocus();
  } else {
    statusLine->setText(target.Problem);
  }
}

void MainWindow::OnSaveChartTriggered() {
  if (loading_) return;
  auto nameOf = [](int channel) {
    return FromText(
        ChannelTable[static_cast<std::size_t>(std::clamp(channel, 0, ChannelCount - 1))].Name);
  };
  QString name = nameOf(SelectedChannel);
  if (OverlaidChannel) name += QLatin1Char('_') + nameOf(*OverlaidChannel);
  const QString path = dialogs_->AskForChartFile(
      this, ChartPictureSuggestion(FromPath(loader_.CurrentFile()), name));
  if (path.isEmpty()) return;
  statusLine->setText(ExportStatusText(SaveChartPicture(*chart, path, ProtectedFiles())));
}

void MainWindow::OnInfoTriggered() {
  if (!aboutBox_) aboutBox_ = new AboutBox(this);
  aboutBox_->show();
  aboutBox_->raise();
  aboutBox_->activateWindow();
}

// ---- Window snapshot ----------------------------------------------------------------------

void MainWindow::SaveWindowSnapshot() {
  if (loading_ || !snapshotOffered_) return;
  barsBox->hide();
  timeAxisBox->hide();
  snapshotButton->hide();
  QCoreApplication::processEvents();  // the window repaints without these controls

  SizeSnapshotCanvas();
  WindowSnapshot::Capture(*ClientArea(), snapshotCanvas);
  const SnapshotOutcome outcome =
      snapshot_.Save(snapshotCanvas, ImagePath, loader_.CurrentFile(), ProtectedFiles());
  barsBox->show();
  timeAxisBox->show();
  snapshotButton->show();
  statusLine->setText(SnapshotStatusText(outcome));
  const QString problem = ConverterProblemText(outcome, ConverterProgram());
  if (!problem.isEmpty()) {
    dialogs_->ShowMessage(this, problem, QStringLiteral("Error"), QMessageBox::Information);
  }
}

}  // namespace kelvaron
