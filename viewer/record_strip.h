#pragma once

// The strip below the chart: the snapshot button "S", the status line, the unit of the record
// on display, the record counter "#position / count" and the record navigator, and while a
// load takes long its progress (bytes read of the total) with a button that cancels it. It
// draws from the RecordView and the ViewerSession and listens to both: the navigator reaches
// the records on view and moving it moves the view; the status line names the log being read,
// a load's problems, the live status of a session or follow, and the messages of the window's
// commands, which stay a few seconds before the live status takes the line back.

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QWidget;

namespace kelvaron {

class RecordView;
class ViewerSession;

class RecordStrip : public QObject {
  Q_OBJECT

 public:
  // How long a message of another command (an export, say) stays before the live status
  // takes the status line back.
  static constexpr qint64 MessageHoldMs = 4000;

  RecordStrip(QWidget* client, ViewerSession& session, double dpi);

  // A command's message: an export's outcome, a refusal, a snapshot.
  void ShowMessage(const QString& text);
  // Moves the strip up by dy pixels from its designed place (a small screen).
  void MoveUp(int dy);

  QString StatusText() const;
  QString CounterText() const;
  QString UnitText() const;

  // What the window places and the tests read.
  QPushButton* SnapshotButton() const { return snapshotButton_; }
  QLineEdit* StatusLine() const { return statusLine_; }
  QLabel* UnitLabel() const { return unitLabel_; }
  QLineEdit* Counter() const { return counter_; }
  QScrollBar* Navigator() const { return navigator_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 signals:
  void CancelClicked();

 private:
  void Build(QWidget* client, double dpi);
  void ShowRange();
  void ShowPosition();
  // The live status of a source: a message of another command stays a while unless the news
  // is urgent (a change of state, a failure).
  void ShowSourceStatus(const QString& text, bool urgent);
  // The state comes first and stays in view; the tooltip holds all of a long text.
  void PutStatus(const QString& text);
  void ShowProgress(bool shown);
  void SetProgress(qint64 done, qint64 total);
  QRect Placed(const QRect& designed) const;

  ViewerSession& session_;
  RecordView& view_;
  QPushButton* snapshotButton_ = nullptr;
  QLineEdit* statusLine_ = nullptr;
  QLabel* unitLabel_ = nullptr;
  QLineEdit* counter_ = nullptr;
  QScrollBar* navigator_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::vector<std::pair<QWidget*, QRect>> designed_;
  QRect statusLineWithProgress_;
  int movedUp_ = 0;
  bool progressShown_ = false;
  QString lastSourceStatus_;
  QElapsedTimer holdSince_;
  QString savedStatus_;  // while a load is under way, for its cancel
};

}  // namespace kelvaron
