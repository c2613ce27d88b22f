#pragma once

// Scripted dialogs for the window's tests: each question takes the next answer its test queued
// (a cancel when none is left) and keeps what the window offered, so a test can check both.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "viewer/viewer_dialogs.h"

namespace kelvaron::testing {

class FakeDialogs : public ViewerDialogs {
 public:
  struct Message {
    QString Text;
    QString Title;
    QMessageBox::Icon Icon;
  };

  QList<OpenDialogAnswer> Answers;    // for "Open..."
  std::function<void()> WhileAsking;  // runs while the open dialog is up
  int Asked = 0;
  QStringList StartFolders;                     // where each open dialog started
  QList<std::optional<QString>> RecordAnswers;  // for "Go to Record..."
  QStringList RecordPrompts;                    // the text each go-to dialog started with
  QList<Message> Messages;
  QStringList ChartAnswers;  // for saving the chart as a picture
  QStringList ChartSuggestions;
  QList<std::optional<ConnectionRequest>> Connections;  // for "Connect..."
  QList<ConnectionRequest> Offered;                     // what each Connect dialog started with

  OpenDialogAnswer AskForLogs(QWidget* /*parent*/, const QString& startFolder) override {
    ++Asked;
    if (WhileAsking) WhileAsking();
    StartFolders.append(startFolder);
    return Answers.isEmpty() ? OpenDialogAnswer{} : Answers.takeFirst();
  }
  std::optional<QString> AskForRecord(QWidget* /*parent*/, const QString& initial) override {
    RecordPrompts.append(initial);
    return RecordAnswers.isEmpty() ? std::nullopt : RecordAnswers.takeFirst();
  }
  void ShowMessage(QWidget* /*parent*/, const QString& text, const QString& title,
                   QMessageBox::Icon icon) override {
    Messages.append({text, title, icon});
  }
  QString AskForChartFile(QWidget* /*parent*/, const QString& suggestedPath) override {
    ChartSuggestions.append(suggestedPath);
    return ChartAnswers.isEmpty() ? QString() : ChartAnswers.takeFirst();
  }
  std::optional<ConnectionRequest> AskForConnection(QWidget* /*parent*/,
                                                    const ConnectionRequest& initial) override {
    Offered.append(initial);
    return Connections.isEmpty() ? std::nullopt : Connections.takeFirst();
  }
};

}  // namespace kelvaron::testing
