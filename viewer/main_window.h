#pragma once

// MainWindow: the shell of the viewer. It places three panels on its client area (the channel
// grid, the chart and the record strip), holds the menus and their commands, asks the dialogs'
// questions, writes the exports and the snapshot, and fits itself into a small screen. What is
// shown and where it comes from belongs to the ViewerSession and its RecordView; the panels
// own their widgets and listen to them. While a load is under way the commands that could
// disturb it (Open, Connect, the exports, the snapshot) are disabled; Escape or the strip's
// button cancels the load.

#include <memory>
#include <optional>

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "viewer/viewer_dialogs.h"
#include "viewer/viewer_session.h"
#include "viewer/window_snapshot.h"

class QAction;
class QMenu;

namespace kelvaron {

class AboutBox;
class ChannelGridPanel;
class ChartPanel;
class RecordStrip;

inline constexpr const char* WindowCaption = "KELVARON Telemetry Decoder (KGS)";
inline constexpr const char* TooManyFilesText = "Es wurden zu viele Dateien ausgewählt!";

struct MainWindowOptions {
  // Folder of conf.ini and the default snapshot folder; the executable's folder when empty.
  QString ProgramFolder;
  // The open dialog and message boxes; the Qt ones when null.
  ViewerDialogs* Dialogs = nullptr;
  // The image converter started after a snapshot; "nconvert" when empty.
  QString ConverterProgram;
  // The pauses of a live session's retries and a follow's polling, and the name lookup.
  LiveTimings Live{};
  // The user's configuration folder, whose conf.ini is read after the program's and wins;
  // none when empty (the program passes ~/.config/kelvaron).
  QString UserConfigFolder{};
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The menus and their commands.
  struct ActionSet {
    QMenu* File = nullptr;
    QAction* Open = nullptr;
    QAction* GoTo = nullptr;
    QAction* Connect = nullptr;
    QAction* Disconnect = nullptr;
    QAction* Follow = nullptr;          // checked: the last log opened is followed
    QAction* DropDuplicates = nullptr;  // checked: the core's duplicates rule applies
    QAction* Exit = nullptr;
    QMenu* Tlm = nullptr;
    QAction* WriteCsv = nullptr;
    QAction* WriteTlm = nullptr;
    QAction* WriteTable = nullptr;
    QAction* SaveChart = nullptr;
    QAction* Info = nullptr;
    QAction* CancelLoad = nullptr;  // Escape, while a load is under way; in no menu
  };

  explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  ViewerSession& Session() { return *session_; }
  const ViewerSession& Session() const { return *session_; }
  RecordView& View() { return session_->View(); }
  const RecordView& View() const { return session_->View(); }
  // The run on view.
  const LoadRun& Loader() const { return session_->Run(); }
  ChannelGridPanel& Grid() const { return *grid_; }
  ChartPanel& Chart() const { return *chart_; }
  RecordStrip& Strip() const { return *strip_; }
  const ActionSet& Actions() const { return actions_; }

  QWidget* ClientArea() const;
  AboutBox* About() const;
  char DecimalSeparator() const { return decimalSeparator_; }
  // Prefix of snapshot files; ends with "/" when it names a folder.
  const QString& ImagePath() const { return imagePath_; }
  void SetImagePath(const QString& path) { imagePath_ = path; }
  const QString& ConverterProgram() const { return snapshot_.ConverterProgram(); }
  void SetConverterProgram(const QString& program) { snapshot_.SetConverterProgram(program); }
  // The snapshot canvas: never shown, as large as the client area.
  const QImage& SnapshotCanvas() const { return snapshotCanvas_; }
  bool SnapshotOffered() const { return snapshotOffered_; }

  // Logs named on the command line or dropped onto the window: one Open with that list.
  void OpenListedLogs(const QStringList& paths);
  // Connects as "Connect..." does, to "HOST:PORT"; an empty record log takes the default.
  // "" when the session started, otherwise why not (also shown in the status line).
  QString ConnectTo(const QString& hostPort, const QString& recordLog);
  // Follows the last of the logs, as "Follow Last Log" does after an Open of them.
  void FollowLogs(const QStringList& paths);
  void SaveWindowSnapshot();
  // Fits the window into a screen's available area: when the area is too low for it, the
  // grid scrolls inside the window while the chart, the navigator and the status line stay
  // in view; when it is large enough, the window is laid out exactly as designed.
  void FitToAvailableArea(const QSize& available);
  bool IsCompact() const { return compactBy_ > 0; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  void ReadSettingsFile();
  // Tab order: the grid column by column, each row's option button and value box, then the
  // chart's check boxes, the snapshot button and the navigator.
  void SetTabOrder();
  void SizeSnapshotCanvas();
  // FitToAvailableArea for the screen the window is on, keeping the window on it.
  void FitToScreen();
  // A load began or ended: the commands that could disturb it follow, in this one place.
  void ShowBusy(bool busy);
  void SetBusyPointer(bool busy);
  // A live source began or ended: the menu items follow.
  void SourceChanged();
  void LoadEnded();

  void OnOpenTriggered();
  void OnGoToTriggered();
  void OnExitTriggered();
  void OnConnectTriggered();
  void OnFollowToggled(bool checked);
  void OnWriteCsvTriggered();
  void OnWriteTlmTriggered();
  void OnWriteTableTriggered();
  void OnSaveChartTriggered();
  void OnInfoTriggered();

  MainWindowOptions options_;
  std::unique_ptr<ViewerDialogs> ownDialogs_;
  ViewerDialogs* dialogs_ = nullptr;
  WindowSnapshot snapshot_;
  char decimalSeparator_ = '.';
  double dpi_ = 96.0;
  // The session is made before the panels and goes after them.
  std::unique_ptr<ViewerSession> session_;
  ChannelGridPanel* grid_ = nullptr;
  ChartPanel* chart_ = nullptr;
  RecordStrip* strip_ = nullptr;
  ActionSet actions_;
  QString imagePath_;
  QImage snapshotCanvas_;
  bool snapshotOffered_ = true;  // conf.ini can take the snapshot button away
  bool busyPointer_ = false;
  bool centred_ = false;
  QPointer<AboutBox> aboutBox_;
  int compactBy_ = 0;  // pixels taken off the grid's height on a small screen
  bool screenWatched_ = false;
};

}  // namespace kelvaron
