/*
 * Lays out the widgets under the panels and keeps them in step with the RecordView and the
 * ViewerSession. View signals redraw the navigator's range, the counter and the unit, while the
 * navigator's valueChanged sets the view's position. Session signals feed the status line, the
 * progress bar and the cancel button. Each widget's designed rectangle is kept, so MoveUp and the
 * progress bar's showing re-place them from the design.
 */
#include "viewer/record_strip.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "viewer/channel_grid.h"
#include "viewer/record_navigator.h"
#include "viewer/value_box.h"
#include "viewer/viewer_session.h"
#include "viewer/window_look.h"

namespace kelvaron {

RecordStrip::RecordStrip(QWidget* client, ViewerSession& session, double dpi)
    : QObject(client), session_(session), view_(session.View()) {
  // Build has to come first, because the connections below use the widgets it creates.
  Build(client, dpi);
  connect(&view_, &RecordView::Refreshed, this, [this] {
    ShowRange();
    ShowPosition();
  });
  connect(&view_, &RecordView::Extended, this, &RecordStrip::ShowRange);
  connect(&view_, &RecordView::PositionChanged, this, &RecordStrip::ShowPosition);
  connect(&view_, &RecordView::Saving, this, [this] { savedStatus_ = statusLine_->text(); });
  connect(&view_, &RecordView::Restored, this, [this] { statusLine_->setText(savedStatus_); });
  // The reverse path, view to navigator, blocks the navigator's signals, so a move does not loop
  // back.
  connect(navigator_, &QScrollBar::valueChanged, &view_, &RecordView::SetPosition);

  connect(&session_, &ViewerSession::FileStarting, statusLine_, &QLineEdit::setText);
  // A load without problems leaves the text that FileStarting last put there.
  connect(&session_, &ViewerSession::LoadEnded, this, [this](const QString& problems) {
    if (!problems.isEmpty()) statusLine_->setText(problems);
  });
  connect(&session_, &ViewerSession::StatusChanged, this, &RecordStrip::ShowSourceStatus);
  // Clearing the remembered source status makes the next ShowSourceStatus skip its hold check.
  connect(&session_, &ViewerSession::SourceEnded, this, [this](const QString& text) {
    lastSourceStatus_.clear();
    PutStatus(text);
  });
  connect(&session_, &ViewerSession::ProgressShown, this, &RecordStrip::ShowProgress);
  connect(&session_, &ViewerSession::LoadProgress, this, &RecordStrip::SetProgress);
  connect(cancelButton_, &QPushButton::clicked, this, &RecordStrip::CancelClicked);
}

void RecordStrip::Build(QWidget* client, double dpi) {
  snapshotButton_ = new QPushButton(QStringLiteral("S"), client);
  snapshotButton_->setObjectName(QStringLiteral("snapshotButton"));
  snapshotButton_->setGeometry(ToPixels(SnapshotButtonRect, dpi));

  statusLine_ = new QLineEdit(client);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setReadOnly(true);
  statusLine_->setFocusPolicy(Qt::ClickFocus);
  statusLine_->setFrame(false);
  statusLine_->setGeometry(ToPixels(StatusLineRect, dpi));
  QPalette statusPalette = statusLine_->palette();
  statusPalette.setColor(QPalette::Text, StatusGrey);
  statusLine_->setPalette(statusPalette);
  // Another command's message takes the live tooltip away with the live text.
  connect(statusLine_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (statusLine_->toolTip() != text) statusLine_->setToolTip(QString());
  });

  unitLabel_ = new QLabel(client);
  unitLabel_->setObjectName(QStringLiteral("unitLabel"));
  unitLabel_->setFont(SansSerif(8.25, true));
  QPalette unitPalette = unitLabel_->palette();
  unitPalette.setColor(QPalette::WindowText, UnitBlue);
  unitLabel_->setPalette(unitPalette);
  unitLabel_->setGeometry(ToPixels(UnitLabelRect, dpi));

  auto* counter = new ValueBox(client);  // "#10000 / 10000" shows whole
  counter->setObjectName(QStringLiteral("recordCounter"));
  counter->setReadOnly(true);
  counter->setFocusPolicy(Qt::ClickFocus);
  counter->setFrame(false);
  counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette counterPalette = counter->palette();
  counterPalette.setColor(QPalette::Text,
                          QApplication::palette("QMenu").color(QPalette::WindowText));
  counter->setPalette(counterPalette);
  counter->setGeometry(ToPixels(RecordCounterRect, dpi));
  counter_ = counter;

  navigator_ = new RecordNavigator(client);
  navigator_->setObjectName(QStringLiteral("recordScroll"));
  navigator_->setGeometry(ToPixels(RecordScrollRect, dpi));
  // A 1..1 range and a disabled bar stay until ShowRange takes the view's range.
  navigator_->setRange(1, 1);
  navigator_->setValue(1);
  navigator_->setSingleStep(1);
  navigator_->setPageStep(1);
  navigator_->setTracking(false);  // a dragged thumb counts when it is released
  navigator_->setEnabled(false);

  progressBar_ = new QProgressBar(client);
  progressBar_->setObjectName(QStringLiteral("loadProgress"));
  progressBar_->setGeometry(ToPixels(ProgressBarRect, dpi));
  // Per mille, so SetProgress gets a finer step than percent.
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(true);
  progressBar_->hide();
  cancelButton_ = new QPushButton(tr("Cancel"), client);
  cancelButton_->setObjectName(QStringLiteral("cancelLoad"));
  cancelButton_->setGeometry(ToPixels(CancelButtonRect, dpi));
  cancelButton_->setToolTip(tr("Stop loading and show what was shown before (Escape)"));
  cancelButton_->hide();
  // While they show, the status line ends before them.
  statusLineWithProgress_ = statusLine_->geometry();
  // A 4-pixel gap is left before the progress bar.
  statusLineWithProgress_.setRight(progressBar_->geometry().left() - 4);

  for (QWidget* control :
       std::initializer_list<QWidget*>{snapshotButton_, statusLine_, unitLabel_, counter_,
                                       navigator_, progressBar_, cancelButton_}) {
    // Recorded before any move, so MoveUp always starts from the design and offsets never add up.
    designed_.emplace_back(control, control->geometry());
  }
}

QRect RecordStrip::Placed(const QRect& designed) const {
  // With movedUp_ 30, a rectangle designed at y 500 is placed at y 470.
  return designed.translated(0, -movedUp_);
}

void RecordStrip::MoveUp(int dy) {
  // dy is the whole offset, not a step; MoveUp(movedUp_) places everything again at the current
  // offset.
  movedUp_ = dy;
  for (const auto& [control, designed] : designed_) {
    if (control == statusLine_ && progressShown_) {
      control->setGeometry(Placed(statusLineWithProgress_));
    } else {
      control->setGeometry(Placed(designed));
    }
  }
}

QString RecordStrip::StatusText() const {
  return statusLine_->text();
}

QString RecordStrip::CounterText() const {
  return counter_->text();
}

QString RecordStrip::UnitText() const {
  return unitLabel_->text();
}

void RecordStrip::ShowRange() {
  const QSignalBlocker quiet(navigator_);  // the view moves the navigator, not the other way
  navigator_->setEnabled(view_.Navigable());
  // The counter shows the position against Last, while the bar's upper end is Top.
  navigator_->setRange(view_.First(), view_.Top());
  navigator_->setValue(view_.Position());
  counter_->setText(view_.Navigable()
                        ? QStringLiteral("#%1 / %2").arg(view_.Position()).arg(view_.Last())
                        : QString());
}

void RecordStrip::ShowPosition() {
  const int n = view_.Position();
  {
    const QSignalBlocker quiet(navigator_);
    navigator_->setValue(n);
  }
  // When the view is not navigable, the counter keeps what ShowRange left, which is empty.
  if (view_.Navigable()) counter_->setText(QStringLiteral("#%1 / %2").arg(n).arg(view_.Last()));
  // Holds guards the index into Records(); without a record the unit label is cleared.
  if (view_.Holds(n)) {
    unitLabel_->setText(FromText(view_.Records()[n].UnitText));  // the unit of the record shown
  } else {
    unitLabel_->clear();
  }
}

void RecordStrip::ShowMessage(const QString& text) {
  statusLine_->setText(text);
}

void RecordStrip::PutStatus(const QString& text) {
  statusLine_->setText(text);
  // Cursor at 0 shows a long text from its start. The tooltip carries it whole until a different
  // text replaces it (see the textChanged handler).
  statusLine_->setCursorPosition(0);
  statusLine_->setToolTip(text);
}

void RecordStrip::ShowSourceStatus(const QString& text, bool urgent) {
  // This applies when a source status was shown before and the line now shows something else. The
  // first such call starts the clock, and later calls return until MessageHoldMs has passed. No
  // timer fires, so the hold ends only on a later call.
  if (!urgent && !lastSourceStatus_.isNull() && statusLine_->text() != lastSourceStatus_) {
    // Another command's message stays a while.
    if (!holdSince_.isValid()) holdSince_.start();
    if (holdSince_.elapsed() < MessageHoldMs) return;
  }
  // Invalidating lets the next foreign message start a fresh hold.
  holdSince_.invalidate();
  if (statusLine_->text() != text) PutStatus(text);
  lastSourceStatus_ = text;
}

void RecordStrip::ShowProgress(bool shown) {
  progressShown_ = shown;
  // Each show or hide starts the bar again from zero.
  progressBar_->setValue(0);
  progressBar_->setVisible(shown);
  cancelButton_->setVisible(shown);
  // This places the widgets again at the same offset, so the status line narrows or widens with
  // the bar.
  MoveUp(movedUp_);
}

void RecordStrip::SetProgress(qint64 done, qint64 total) {
  // 3 MiB done of 12 gives 250; a zero total gives 0; the clamp caps done beyond total at 1000.
  const int perMille =
      total > 0 ? static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0;
  progressBar_->setValue(perMille);
  constexpr double MiB = 1024.0 * 1024.0;
  // 1572864 of 12582912 bytes reads "1.5 of 12.0 MiB read".
  progressBar_->setToolTip(tr("%1 of %2 MiB read")
                               .arg(static_cast<double>(done) / MiB, 0, 'f', 1)
                               .arg(static_cast<double>(total) / MiB, 0, 'f', 1));
}

}  // namespace kelvaron
