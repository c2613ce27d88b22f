#pragma once

// The modal questions the main window asks: the open and save dialogs and the message box.
// They sit behind an interface so that tests can answer them without a user.

#include <optional>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelvaron {

// "Log Files (*.kss)|*.kss|Text Files (*.txt)|*.txt|All Files (*.*)|*.*" as Qt filters.
inline const char* const OpenDialogFilters =
    "Log Files (*.kss);;Text Files (*.txt);;All Files (*.*)";

struct OpenDialogAnswer {
  enum class Outcome { Choice, Cancel, TooLong, Failure };
  Outcome Result = Outcome::Cancel;
  QStringList Paths;  // full paths in the dialog's order, for a choice
};

// A choice becomes TooLong when its answer would not fit into the dialog's 2048 characters.
OpenDialogAnswer ClassifyOpenAnswer(const QStringList& paths);

// What "File > Connect..." asks for: the KISS TCP server and the record log appended to.
struct ConnectionRequest {
  QString Host;
  QString Port;
  QString RecordLog;
};

class ViewerDialogs {
 public:
  virtual ~ViewerDialogs() = default;
  // Lets the user choose one or several logs, starting in startFolder (the dialog's default
  // when empty).
  virtual OpenDialogAnswer AskForLogs(QWidget* parent, const QString& startFolder) = 0;
  // "Go to Record...": the record number or reception time typed, nothing on a cancel.
  virtual std::optional<QString> AskForRecord(QWidget* parent, const QString& initial) = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text, const QString& title,
                           QMessageBox::Icon icon) = 0;
  // Asks where to save the chart as a picture, offering suggestedPath; empty for a cancel,
  // which is also the answer of a front end that cannot ask.
  virtual QString AskForChartFile(QWidget* /*parent*/, const QString& /*suggestedPath*/) {
    return {};
  }
  // "Connect...": the server and the record log, starting from initial; nothing on a cancel,
  // which is also the answer of a front end that cannot ask.
  virtual std::optional<ConnectionRequest> AskForConnection(QWidget* /*parent*/,
                                                            const ConnectionRequest& /*initial*/) {
    return std::nullopt;
  }
};

class QtViewerDialogs : public ViewerDialogs {
 public:
  OpenDialogAnswer AskForLogs(QWidget* parent, const QString& startFolder) override;
  std::optional<QString> AskForRecord(QWidget* parent, const QString& initial) override;
  void ShowMessage(QWidget* parent, const QString& text, const QString& title,
                   QMessageBox::Icon icon) override;
  QString AskForChartFile(QWidget* parent, const QString& suggestedPath) override;
  std::optional<ConnectionRequest> AskForConnection(QWidget* parent,
                                                    const ConnectionRequest& initial) override;
};

}  // namespace kelvaron
