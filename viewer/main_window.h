#pragma once

// MainWindow: the grid of the 159 channels of one record, the history chart of
// one channel, the status strip with the record navigator, and the menus. The window is
// built in code from the placement tables of channel_grid.h and is the loader's observer:
// it shows the file being loaded, keeps the window responsive during a load and brings
// itself up to date after every log.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "loader/log_files.h"
#include "telemetry/channel_table.h"
#include "viewer/channel_grid.h"
#include "viewer/live_controller.h"
#include "viewer/load_pacer.h"
#include "viewer/viewer_dialogs.h"
#include "viewer/window_snapshot.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;

namespace kelvaron {

class ChannelChart;
class AboutBox;

inline constexpr const char* WindowCaption = "KELVARON Telemetry Decoder (KGS)";
inline constexpr const char* TooManyFilesText = "Es wurden zu viele Dateien ausgewählt!";

struct MainWindowOptions {
  // Folder of conf.ini and the default snapshot folder; the executable's folder when empty.
  QString ProgramFolder;
  // The open dialog and message boxes; the Qt ones when null.
  ViewerDialogs* Dialogs = nullptr;
  // The image converter started after a snapshot; "nconvert" when empty.
  QString ConverterProgram;
  // The pauses of a live session's retries and a follow's polling.
  LiveTimings Live{};
  // The user's configuration folder, whose conf.ini is read after the program's and wins;
  // none when empty (the program passes ~/.config/kelvaron).
  QString UserConfigFolder{};
};

class MainWindow : public QMainWindow, public LoadObserver {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The controls, indexed by channel where they come one per channel.
  std::array<QRadioButton*, ChannelCount> channelOptions{};
  std::array<QLabel*, ChannelCount> nameLabels{};
  std::array<QLineEdit*, ChannelCount> valueBoxes{};
  std::array<QLabel*, ChannelCount> unitLabels{};
  QLabel* timeLabel = nullptr;
  // The grid and the time label sit on gridPanel inside gridScroll, which scrolls them only
  // when the screen is too small for the whole window (see FitToAvailableArea).
  QScrollArea* gridScroll = nullptr;
  QWidget* gridPanel = nullptr;
  QGroupBox* chartFrame = nullptr;
  ChannelChart* chart = nullptr;
  QCheckBox* barsBox = nullptr;
  QCheckBox* timeAxisBox = nullptr;  // the chart over reception time instead of record numbers
  QPushButton* snapshotButton = nullptr;
  QLineEdit* statusLine = nullptr;
  QLabel* unitLabel = nullptr;
  QLineEdit* recordCounter = nullptr;
  QScrollBar* recordScroll = nullptr;
  QMenu* fileMenu = nullptr;
  QAction* openAction = nullptr;
  QAction* goToAction = nullptr;
  QAction* connectAction = nullptr;
  QAction* disconnectAction = nullptr;
  QAction* followAction = nullptr;          // checked: the last log opened is followed
  QAction* dropDuplicatesAction = nullptr;  // checked: the core's duplicates rule applies
  QAction* exitAction = nullptr;
  QMenu* tlmMenu = nullptr;
  QAction* writeCsvAction = nullptr;
  QAction* writeTlmAction = nullptr;
  QAction* writeTableAction = nullptr;
  QAction* saveChartAction = nullptr;
  QAction* infoAction = nullptr;

  // The chosen-file list of the last Open that made a choice.
  QStringList chosenFiles;
  // The snapshot canvas: never shown, as large as the client area.
  QImage snapshotCanvas;
  // Prefix of snapshot files; ends with "/" when it names a folder.
  QString ImagePath;
  int SelectedChannel = 0;
  // The channel drawn over SelectedChannel's chart (Ctrl+click); SelectChannel drops it.
  std::optional<int> OverlaidChannel;

  QWidget* ClientArea() const;
  LoadRun& Loader() { return loader_; }
  const LoadRun& Loader() const { return loader_; }
  bool IsLoading() const { return loading_; }
  LiveController& Live() { return *live_; }
  AboutBox* About() const;
  const QString& ConverterProgram() const { return snapshot_.ConverterProgram(); }
  void SetConverterProgram(const QString& program) { snapshot_.SetConverterProgram(program); }
  char DecimalSeparator() const { return decimalSeparator_; }

  void ApplyChannelCaptions();
  void ReadSettingsFile();
  void ShowRecord(int n);
  void SelectChannel(int i);
  void DrawChannelChart(int k);
  void SetOverlaidChannel(std::optional<int> channel);
  void LoadListedFiles();
  QString CounterText(int position) const;
  // Appends to the chart the records that came since it was drawn (a live source).
  void ExtendChannelChart();
  // While a live source reads, the loader's notices neither yield to the event loop (the
  // source's Service() is never re-entered) nor refresh the window: the live repaint does.
  void SetLiveReading(bool reading) { liveReading_ = reading; }
  // A live source began or ended: the menu items follow.
  void SourceChanged();
  // Connects as "Connect..." does, to "HOST:PORT"; an empty record log takes the default.
  // "" when the session started, otherwise why not (also shown in the status line).
  QString ConnectTo(const QString& hostPort, const QString& recordLog);
  // Follows the last of the logs, as "Follow Last Log" does after an Open of them.
  void FollowLogs(const QStringList& paths);
  // After each log: the navigator, the chart and the record on display are brought up to date.
  void RefreshAfterLoad();
  void SaveWindowSnapshot();
  // Fits the window into a screen's available area: when the area is too low for it, the
  // grid scrolls inside the window while the chart, the navigator and the status line stay
  // in view; when it is large enough, the window is laid out exactly as designed.
  void FitToAvailableArea(const QSize& available);
  bool IsCompact() const { return compactBy_ > 0; }
  // The folder the open dialog starts in: that of the last log opened.
  const QString& LastLogFolder() const { return lastLogFolder_; }

  // Event handlers of the controls and menu items.
  void OnRecordScrolled(int position);
  void OnChannelOptionClicked(int channel);
  void OnBarsBoxClicked();
  void OnTimeAxisBoxClicked() const;
  void OnOpenTriggered();
  void OnGoToTriggered();
  void OnExitTriggered();
  void OnConnectTriggered();
  void OnDisconnectTriggered();
  void OnFollowToggled(bool checked);
  void OnDropDuplicatesToggled(bool checked);
  void OnWriteCsvTriggered();
  void OnWriteTlmTriggered();
  void OnWriteTableTriggered();
  void OnSaveChartTriggered();
  void OnInfoTriggered();

  // Logs named on the command line or dropped onto the window: one Open with that list.
  void OpenListedLogs(const QStringList& paths);

  // LoadObserver
  void OnFileStarting(const std::string& path) override;
  void OnLoadStarted() override;
  void OnFrameRead() override;
  void OnFileDone(const LoadResult& result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  // FitToAvailableArea for the screen the window is on, keeping the window on it.
  void FitToScreen();
  // Tab order: the grid column by column, each row's option button and value box, then the
  // chart's check box, the snapshot button and the navigator.
  void SetTabOrder();
  void SizeSnapshotCanvas();
  // Steps of an Open before the dialog: captions again, value boxes emptied, count to 0.
  void BeginOpen();
  void SetLoading(bool loading);
  void SetBusyPointer(bool busy);
  void SetValueBoxColour(int channel, const QColor& colour);
  // The logs that no export or picture may overwrite: those opened and the live source's.
  QStringList ProtectedFiles() const;
  QRect Px(const TwipsRect& rect) const;

  MainWindowOptions options_;
  std::unique_ptr<ViewerDialogs> ownDialogs_;
  ViewerDialogs* dialogs_ = nullptr;
  WindowSnapshot snapshot_;
  LoadRun loader_;
  char decimalSeparator_ = '.';
  double dpi_ = 96.0;
  bool loading_ = false;
  bool busy_ = false;
  bool centred_ = false;
  bool snapshotOffered_ = true;  // conf.ini can take the snapshot button away
  LoadPacer pacer_;
  std::array<QRgb, ChannelCount> valueBoxColours_{};
  QPointer<AboutBox> aboutBox_;
  QString lastLogFolder_;
  int compactBy_ = 0;  // pixels taken off the grid's height on a small screen
  bool screenWatched_ = false;
  // The controls below the grid with their designed places; they move up on a small screen.
  std::vector<std::pair<QWidget*, QRect>> stripControls_;
  bool liveReading_ = false;
  // Declared after the loader, so it ends its sources before the loader goes.
  std::unique_ptr<LiveController> live_;
};

}  // namespace kelvaron
