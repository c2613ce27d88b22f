/*
 * Builds the fixed-size main window from three panels (the channel grid, the chart and the record
 * strip) over a ViewerSession. It routes menus, drops and buttons to that session. The session's
 * signals come back here to enable or disable commands while a load is busy, show a wait cursor
 * per file, and tick or untick Follow. Construction order matters: the session exists before
 * BuildWindow hands its view to the panels, and settings are read after the panels exist because
 * they may hide the snapshot button. Placement code shrinks the grid on a short screen and keeps
 * the title bar reachable.
 */
#include "viewer/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include "config/settings.h"
#include "export/csv_export.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "viewer/about_box.h"
#include "viewer/channel_chart.h"
#include "viewer/channel_grid.h"
#include "viewer/channel_grid_panel.h"
#include "viewer/chart_panel.h"
#include "viewer/chart_picture.h"
#include "viewer/goto_dialog.h"
#include "viewer/qt_text.h"
#include "viewer/record_strip.h"
#include "viewer/status_text.h"
#include "viewer/window_look.h"

namespace kelvaron {
namespace {

// How long after the first show the window manager has surely framed the window.
constexpr int FrameSettleMs = 250;

}  // namespace

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), snapshot_(options_.ConverterProgram) {
  // Dialogs given in the options are used as they are; without them, the window makes and owns a
  // QtViewerDialogs.
  if (options_.Dialogs == nullptr) {
    ownDialogs_ = std::make_unique<QtViewerDialogs>();
    dialogs_ = ownDialogs_.get();
  } else {
    dialogs_ = options_.Dialogs;
  }
  // An empty ProgramFolder falls back to the executable's folder. Settings are read there first,
  // and snapshots go there by default.
  if (options_.ProgramFolder.isEmpty())
    options_.ProgramFolder = QCoreApplication::applicationDirPath();
  // Taken once from the system locale; the grid and the CSV export use it.
  decimalSeparator_ = DecimalSeparatorOf(QLocale::system().decimalPoint());
  // Must exist before BuildWindow, which hands session_->View() and *session_ to the panels.
  session_ = std::make_unique<ViewerSession>(options_.Live);

  BuildWindow();
  BuildMenus();
  connect(session_.get(), &ViewerSession::BusyChanged, this, &MainWindow::ShowBusy);
  connect(session_.get(), &ViewerSession::SourceChanged, this, &MainWindow::SourceChanged);
  connect(session_.get(), &ViewerSession::FileStarting, this, [this] { SetBusyPointer(true); });
  connect(session_.get(), &ViewerSession::FileLoaded, this, [this] { SetBusyPointer(false); });
  connect(session_.get(), &ViewerSession::LoadEnded, this, &MainWindow::LoadEnded);
  connect(session_.get(), &ViewerSession::LoadCancelled, this, [this] { SetBusyPointer(false); });
  connect(strip_, &RecordStrip::CancelClicked, session_.get(), &ViewerSession::CancelLoad);
  connect(strip_->SnapshotButton(), &QPushButton::clicked, this, &MainWindow::SaveWindowSnapshot);

  // Start-up order: captions, the snapshot folder's default, the settings, the canvas.
  grid_->ApplyChannelCaptions();
  // The default snapshot folder, with a trailing slash. It is set before ReadSettingsFile so that
  // a configured ImagePath can replace it.
  imagePath_ = options_.ProgramFolder + QLatin1Char('/');
  ReadSettingsFile();
  SizeSnapshotCanvas();
}

MainWindow::~MainWindow() {
  // The busy pointer is released too, so an override cursor pushed during a load is not left on
  // the application.
  session_->StopAll();  // a session ends with its record log complete
  SetBusyPointer(false);
}

QWidget* MainWindow::ClientArea() const {
  return centralWidget();
}

AboutBox* MainWindow::About() const {
  return aboutBox_.data();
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
  // Taken once; every twips size here and in FitToAvailableArea is converted with it.
  dpi_ = client->logicalDpiX();
  const QFont windowFont = SansSerif(8.25, false);
  setFont(windowFont);
  QPalette greyPalette = palette();
  greyPalette.setColor(QPalette::Window, LightGrey);
  greyPalette.setColor(QPalette::Base, LightGrey);
  setPalette(greyPalette);
  client->setAutoFillBackground(true);
  // The fixed client size, together with the SetFixedSize constraint, makes the window follow the
  // client area, which FitToAvailableArea later changes.
  client->setFixedSize(TwipsToPixels(ClientWidthTwips, dpi_),
                       TwipsToPixels(ClientHeightTwips, dpi_));
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  grid_ = new ChannelGridPanel(client, session_->View(), dpi_, decimalSeparator_);
  chart_ = new ChartPanel(client, session_->View(), dpi_, windowFont);
  strip_ = new RecordStrip(client, *session_, dpi_);
  SetTabOrder();
}

void MainWindow::SetTabOrder() {
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* next) {
    if (previous != nullptr) QWidget::setTabOrder(previous, next);
    previous = next;
  };
  // Tab runs down each grid column in turn, option button then value box for each channel,
  // skipping cells without a channel. It then goes to the chart's two boxes, the snapshot button
  // and the navigator.
  for (int column = 1; column <= GridColumnCount; ++column) {
    for (int row = 0; row < GridRowCount; ++row) {
      const std::optional<int> channel = ChannelAt(column, row);
      if (!channel) continue;
      chain(grid_->OptionButton(*channel));
      chain(grid_->ValueBox(*channel));
    }
  }
  chain(chart_->TimeAxisBox());
  chain(chart_->BarsBox());
  chain(strip_->SnapshotButton());
  chain(strip_->Navigator());
}

void MainWindow::BuildMenus() {
  ActionSet& a = actions_;
  a.File = menuBar()->addMenu(tr("File"));
  a.Open = a.File->addAction(tr("Open"), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                             &MainWindow::OnOpenTriggered);
  a.GoTo = a.File->addAction(tr("Go to Record\u2026"), QKeySequence(Qt::CTRL | Qt::Key_G), this,
                             &MainWindow::OnGoToTriggered);
  a.File->addSeparator();
  a.Connect = a.File->addAction(tr("Connect\u2026"), this, &MainWindow::OnConnectTriggered);
  a.Connect->setObjectName(QStringLiteral("connectAction"));
  a.Disconnect = a.File->addAction(tr("Disconnect"), session_.get(), &ViewerSession::Disconnect);
  a.Disconnect->setObjectName(QStringLiteral("disconnectAction"));
  a.Follow = a.File->addAction(tr("Follow Last Log"));
  a.Follow->setObjectName(QStringLiteral("followAction"));
  a.Follow->setCheckable(true);
  connect(a.Follow, &QAction::toggled, this, &MainWindow::OnFollowToggled);
  a.DropDuplicates = a.File->addAction(tr("Drop Duplicate Frames"));
  a.DropDuplicates->setObjectName(QStringLiteral("dropDuplicatesAction"));
  a.DropDuplicates->setCheckable(true);
  a.DropDuplicates->setToolTip(
      tr("Leave out mission frames equal to one received earlier in the same Open, session or "
         "follow; they are counted either way"));
  connect(a.DropDuplicates, &QAction::toggled, session_.get(), &ViewerSession::SetDropDuplicates);
  a.File->addSeparator();
  a.Exit = a.File->addAction(tr("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                             &MainWindow::OnExitTriggered);
  a.Tlm = menuBar()->addMenu(tr("TLM File"));
  a.WriteCsv = a.Tlm->addAction(tr("Write CSV File"), this, &MainWindow::OnWriteCsvTriggered);
  a.WriteTlm = a.Tlm->addAction(tr("Write TLM File"), this, &MainWindow::OnWriteTlmTriggered);
  a.WriteTable =
      a.Tlm->addAction(tr("Write Table (CSV with Time)"), this, &MainWindow::OnWriteTableTriggered);
  a.SaveChart = a.Tlm->addAction(tr("Save Chart As…"), this, &MainWindow::OnSaveChartTriggered);
  a.Info = menuBar()->addAction(tr("Info"), QKeySequence(Qt::Key_F1), this,
                                &MainWindow::OnInfoTriggered);
  // Lives only as a window action, reached by Escape, not in a menu. It stays disabled until
  // ShowBusy enables it.
  a.CancelLoad = new QAction(tr("Cancel Load"), this);
  a.CancelLoad->setObjectName(QStringLiteral("cancelLoadAction"));
  a.CancelLoad->setShortcut(QKeySequence(Qt::Key_Escape));
  a.CancelLoad->setEnabled(false);
  addAction(a.CancelLoad);
  connect(a.CancelLoad, &QAction::triggered, session_.get(), &ViewerSession::CancelLoad);
  // Sets Disconnect and Follow to the session's state at start.
  SourceChanged();
}

// ---- The session's news ---------------------------------------------------------------------

void MainWindow::ShowBusy(bool busy) {
  // A log being read is never disturbed: what could is refused until the load is over.
  for (QAction* action : {actions_.Open, actions_.Connect, actions_.WriteCsv, actions_.WriteTlm,
                          actions_.WriteTable, actions_.SaveChart})
    action->setEnabled(!busy);
  strip_->SnapshotButton()->setEnabled(!busy);
  // The busy pointer is switched on per file by FileStarting; the end of a busy spell drops it
  // even if no FileLoaded came.
  actions_.CancelLoad->setEnabled(busy);
  if (!busy) SetBusyPointer(false);
}

void MainWindow::SetBusyPointer(bool busy) {
  // busyPointer_ keeps the override cursors balanced. Qt stacks them, so a second set without a
  // restore would leave one behind.
  if (busy == busyPointer_) return;
  busyPointer_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::SourceChanged() {
  actions_.Disconnect->setEnabled(session_->Connected());
  const QSignalBlocker quiet(actions_.Follow);  // a follow that ended unticks it, nothing more
  // Follow stays ticked while following, and also while it was ticked with no session running,
  // when it means the next Open is followed. A running session unticks it.
  actions_.Follow->setChecked(session_->Following() ||
                              (actions_.Follow->isChecked() && !session_->Connected()));
}

void MainWindow::LoadEnded() {
  // The records are stepped through from the keyboard at once.
  QScrollBar* navigator = strip_->Navigator();
  // Focus goes to the navigator only when the load was not stopped and the navigator has records
  // to step through.
  if (navigator->isEnabled() && !session_->Run().StopRequested()) navigator->setFocus();
}

// ---- Opening logs ---------------------------------------------------------------------------

void MainWindow::OnOpenTriggered() {
  if (session_->Busy()) return;
  // The window keeps showing its record while the dialog is up; a cancel changes nothing.
  const OpenDialogAnswer answer = dialogs_->AskForLogs(this, session_->LastLogFolder());
  switch (answer.Result) {
    case OpenDialogAnswer::Outcome::Choice:
      // The Follow tick decides whether the last log chosen is followed after loading.
      session_->Open(answer.Paths, actions_.Follow->isChecked());
      return;
    case OpenDialogAnswer::Outcome::TooLong:
      dialogs_->ShowMessage(this, QString::fromUtf8(TooManyFilesText), windowTitle(),
                            QMessageBox::NoIcon);
      return;
    case OpenDialogAnswer::Outcome::Cancel:
    case OpenDialogAnswer::Outcome::Failure:
      return;
  }
}

void MainWindow::OpenListedLogs(const QStringList& paths) {
  if (session_->Busy() || paths.isEmpty()) return;
  QStringList logs;
  // Made absolute before the session gets them, so a later follow does not depend on the working
  // folder.
  for (const QString& path : paths) logs.append(QFileInfo(path).absoluteFilePath());
  session_->Open(logs, actions_.Follow->isChecked());
}

void MainWindow::FollowLogs(const QStringList& paths) {
  if (session_->Busy() || paths.isEmpty()) return;
  {
    const QSignalBlocker quiet(actions_.Follow);
    // Ticked with signals blocked, so OnFollowToggled does not reopen the session's earlier files;
    // the new paths are opened with follow on.
    actions_.Follow->setChecked(true);
  }
  OpenListedLogs(paths);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when no load runs and every URL is a local file; the drop then opens
  // those files.
  if (session_->Busy() || !event->mimeData()->hasUrls()) return;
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

// ---- Live sources ---------------------------------------------------------------------------

void MainWindow::OnConnectTriggered() {
  if (session_->Busy()) return;
  const std::optional<ConnectionRequest> request =
      dialogs_->AskForConnection(this, session_->NextConnectionRequest());
  if (!request) return;
  // An empty problem means the session started; otherwise the strip shows the reason.
  const QString problem = session_->Connect(*request);
  if (!problem.isEmpty()) strip_->ShowMessage(problem);
}

QString MainWindow::ConnectTo(const QString& hostPort, const QString& recordLog) {
  std::string host;
  std::string port;
  QString problem;
  // Parsed with SplitHostPort. The returned text is the same one the strip shows, and it is empty
  // on success.
  if (!SplitHostPort(ToPath(hostPort), host, port)) {
    problem = tr("%1 is not HOST:PORT (an IPv6 address in brackets, [::1]:8001)").arg(hostPort);
  } else {
    problem = session_->Connect({FromPath(host), FromPath(port), recordLog});
  }
  if (!problem.isEmpty()) strip_->ShowMessage(problem);
  return problem;
}

void MainWindow::OnFollowToggled(bool checked) {
  if (!checked) {
    session_->StopFollowing();
    return;
  }
  // While a load runs the tick is only kept, and the next Open is followed.
  if (session_->Busy()) return;  // the next Open is followed
  if (session_->ChosenFiles().isEmpty()) {
    // Any session is ended, because SourceChanged unticks Follow while connected; the tick then
    // waits for the next Open.
    session_->Disconnect();
    strip_->ShowMessage(tr("no log opened yet; the next log opened is followed"));
    return;
  }
  // The logs last chosen are opened again, this time with the last one followed.
  session_->Open(session_->ChosenFiles(), true);
}

// ---- Other menu commands --------------------------------------------------------------------

void MainWindow::OnExitTriggered() {
  session_->StopAll();
  // All windows are closed first, so their closeEvent handlers run before the event loop quits.
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  session_->StopAll();  // the record log is complete; a load ends after its current step
  // The modeless about box is closed along with the window.
  if (aboutBox_) aboutBox_->close();
  QMainWindow::closeEvent(event);
}

void MainWindow::OnWriteCsvTriggered() {
  const LoadRun& run = session_->Run();
  strip_->ShowMessage(ExportStatusText(ExportCsvFile(
      run.CurrentFile(), run.Records(), run.RecordCount(), decimalSeparator_, session_->Inputs())));
}

void MainWindow::OnWriteTlmTriggered() {
  const LoadRun& run = session_->Run();
  const int shown = View().Position();
  ExportResult result;
  if (!run.CurrentFile().empty() && !View().Holds(shown)) {
    // Without a record on display there is nothing to report: no file of stale values.
    result.Outcome = ExportOutcome::NoRecord;
  } else {
    ValueTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      // One text per channel, as the grid displays it, in Latin-1.
      texts[static_cast<std::size_t>(channel)] = grid_->ValueText(channel).toLatin1().toStdString();
    }
    // The unit text of the shown record, or empty when no record is held.
    const std::string unit = View().Holds(shown) ? run.Records()[shown].UnitText : "";
    result = ExportTlmReport(run.CurrentFile(), unit, texts, session_->Inputs());
  }
  strip_->ShowMessage(ExportStatusText(result));
}

void MainWindow::OnWriteTableTriggered() {
  const LoadRun& run = session_->Run();
  strip_->ShowMessage(ExportStatusText(
      ExportTableCsv(run.CurrentFile(), run.Records(), run.RecordCount(), session_->Inputs())));
}

void MainWindow::OnGoToTriggered() {
  const RecordView& view = View();
  // Only records the navigator can reach: during a load the store runs ahead of it.
  const int last = view.Navigable() ? std::min(view.Last(), view.Run().RecordCount()) : 0;
  const int first = std::max(view.First(), view.Run().FirstRecord());
  GoToTarget target;
  // At least one reachable record is needed to ask. Otherwise no dialog is shown, and ResolveGoTo
  // gets an empty text and a count of 0; its result is handled as below.
  if (last >= first && last > 0) {
    const std::optional<QString> typed =
        dialogs_->AskForRecord(this, QString::number(view.Position()));
    if (!typed) return;
    target = ResolveGoTo(*typed, view.Records(), first, last, view.Position());
  } else {
    target = ResolveGoTo(QString(), view.Records(), 0, 0);
  }
  if (target.Record) {
    // The strip then takes focus, so the records can be stepped through from the keyboard at once.
    View().SetPosition(*target.Record);
    strip_->Navigator()->setFocus();
  } else {
    strip_->ShowMessage(target.Problem);
  }
}

void MainWindow::OnSaveChartTriggered() {
  auto nameOf = [](int channel) {
    // The index is clamped into the channel table, so an out-of-range channel names the first or
    // last entry.
    return FromText(
        ChannelTable[static_cast<std::size_t>(std::clamp(channel, 0, ChannelCount - 1))].Name);
  };
  QString name = nameOf(View().SelectedChannel());
  // An overlaid channel adds its name after an underscore, as in selected_overlaid.
  if (View().OverlaidChannel()) name += QLatin1Char('_') + nameOf(*View().OverlaidChannel());
  const QString path = dialogs_->AskForChartFile(
      this, ChartPictureSuggestion(FromPath(session_->Run().CurrentFile()), name));
  if (path.isEmpty()) return;
  strip_->ShowMessage(
      ExportStatusText(SaveChartPicture(*chart_->Plot(), path, session_->ProtectedFiles())));
}

void MainWindow::OnInfoTriggered() {
  // Created on first use and then reused; show, raise and activate bring a box that is already
  // open to the front.
  if (!aboutBox_) aboutBox_ = new AboutBox(this);
  aboutBox_->show();
  aboutBox_->raise();
  aboutBox_->activateWindow();
}

// ---- Settings and snapshot ------------------------------------------------------------------

void MainWindow::ReadSettingsFile() {
  // Folders are read in this order: the program folder, then the user's folder when one is given.
  std::vector<std::filesystem::path> folders{ToPath(options_.ProgramFolder)};
  if (!options_.UserConfigFolder.isEmpty()) folders.push_back(ToPath(options_.UserConfigFolder));
  const Settings settings = ReadSettingsFolders(folders);
  if (settings.ImagePath) imagePath_ = QString::fromLocal8Bit(*settings.ImagePath);
  // The button's visibility changes only when the settings name it, so it otherwise keeps its
  // default.
  if (settings.ShowSnapshotButton) {
    snapshotOffered_ = *settings.ShowSnapshotButton;
    strip_->SnapshotButton()->setVisible(snapshotOffered_);
  }
}

void MainWindow::SaveWindowSnapshot() {
  // A snapshot is refused during a load and when the settings hide the button.
  if (session_->Busy() || !snapshotOffered_) return;
  // The controls the snapshot leaves out are hidden while the client area is drawn into the
  // canvas; the chart is drawn first, so no queued replot is missed.
  QWidget* hidden[] = {chart_->BarsBox(), chart_->TimeAxisBox(), strip_->SnapshotButton()};
  for (QWidget* control : hidden) control->hide();
  chart_->Plot()->replot();
  // The canvas is resized first, in case the client area changed since it was last sized.
  SizeSnapshotCanvas();
  WindowSnapshot::Capture(*ClientArea(), snapshotCanvas_);
  for (QWidget* control : hidden) control->show();
  const SnapshotOutcome outcome = snapshot_.Save(
      snapshotCanvas_, imagePath_, session_->Run().CurrentFile(), session_->ProtectedFiles());
  strip_->ShowMessage(SnapshotStatusText(outcome));
  const QString problem = ConverterProblemText(outcome, ConverterProgram());
  // A problem with the converter program is also shown in a message box, not only in the strip.
  if (!problem.isEmpty()) {
    dialogs_->ShowMessage(this, problem, QStringLiteral("Error"), QMessageBox::Information);
  }
}

void MainWindow::SizeSnapshotCanvas() {
  const QSize size = WindowSnapshot::CanvasSize(*ClientArea());
  // Rebuilt only when the size changes, and filled grey so any area the capture leaves out is not
  // undefined.
  if (snapshotCanvas_.size() == size) return;
  snapshotCanvas_ = QImage(size, QImage::Format_RGB32);
  snapshotCanvas_.fill(LightGrey);
}

// ---- Placement ------------------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SizeSnapshotCanvas();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Connected once, and only when a native window exists, which is after the first show.
  if (!screenWatched_ && windowHandle() != nullptr) {
    screenWatched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::FitToScreen);
  }
  // Centring happens on the first show only; later shows keep the place the user chose.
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
  // The bottom is pulled up into the area first, then the top is pushed down, so on a screen
  // shorter than the frame the top wins.
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  frame.moveTop(std::max(frame.top(), area.top()));
  if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void MainWindow::FitToAvailableArea(const QSize& available) {
  const int clientWidth = TwipsToPixels(ClientWidthTwips, dpi_);
  const int clientHeight = TwipsToPixels(ClientHeightTwips, dpi_);
  const int gridHeight = grid_->DesignedHeight();
  // The window's frame is known once the window manager has framed it; until then the
  // style's title bar height stands in for it.
  int frame = frameGeometry().height() - geometry().height();
  if (frame <= 0) frame = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int needed = clientHeight + menuBar()->sizeHint().height() + frame;
  // The grid keeps at least a few rows in view, however small the screen.
  const int leastGrid = TwipsToPixels(240 * 6, dpi_);
  // For example, needing 900 pixels with 860 available shrinks the grid by 40, and spare room
  // gives 0. The shrink never goes below leastGrid, which is 1440 twips, one inch, or 96 pixels at
  // 96 DPI.
  const int shortBy = std::clamp(needed - available.height(), 0, gridHeight - leastGrid);
  // An unchanged shrink returns early, so the repeated calls from showEvent and FitToScreen do not
  // lay the window out again.
  if (shortBy == compactBy_) return;
  compactBy_ = shortBy;

  const int barWidth = grid_->Fit(compactBy_, clientWidth);
  // The width that grid_->Fit returns is added to the client width, and the height loses the
  // shrink.
  ClientArea()->setFixedSize(clientWidth + barWidth, clientHeight - compactBy_);
  // The chart and the strip move up by the same amount, so they stay directly below the shortened
  // grid.
  chart_->MoveUp(compactBy_);
  strip_->MoveUp(compactBy_);
  // Activates the layout, so the window's size follows the new fixed client size at once.
  if (layout() != nullptr) layout()->activate();
  SizeSnapshotCanvas();
}

}  // namespace kelvaron
