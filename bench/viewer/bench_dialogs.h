#pragma once

// The viewer's benchmarks ask nothing: every dialog answers as a cancel and messages go unseen.

#include <optional>

#include <QString>

#include "viewer/viewer_dialogs.h"

namespace kelvaron::bench {

class SilentDialogs : public ViewerDialogs {
 public:
  OpenDialogAnswer AskForLogs(QWidget* /*parent*/, const QString& /*startFolder*/) override {
    return {};
  }
  std::optional<QString> AskForRecord(QWidget* /*parent*/, const QString& /*initial*/) override {
    return std::nullopt;
  }
  void ShowMessage(QWidget* /*parent*/, const QString& /*text*/, const QString& /*title*/,
                   QMessageBox::Icon /*icon*/) override {}
};

}  // namespace kelvaron::bench
