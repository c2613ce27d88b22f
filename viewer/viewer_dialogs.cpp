#include "viewer/viewer_dialogs.h"

#include <QFileDialog>

#include "viewer/channel_grid.h"
#include "viewer/goto_dialog.h"

namespace kelvaron {

OpenDialogAnswer ClassifyOpenAnswer(const QStringList& paths) {
  if (paths.isEmpty()) return {OpenDialogAnswer::Outcome::Cancel, {}};
  if (OpenAnswerLength(paths) > OpenAnswerLimit) return {OpenDialogAnswer::Outcome::TooLong, {}};
  return {OpenDialogAnswer::Outcome::Choice, paths};
}

OpenDialogAnswer QtViewerDialogs::AskForLogs(QWidget* parent, const QString& startFolder) {
  // Empty title and preset name: the dialog's own defaults; the first filter is active.
  return ClassifyOpenAnswer(
      QFileDialog::getOpenFileNames(parent, QString(), startFolder, QString(OpenDialogFilters)));
}

std::optional<QString> QtViewerDialogs::AskForRecord(QWidget* parent, const QString& initial) {
  return GoToDialog::Ask(parent, initial);
}

void QtViewerDialogs::ShowMessage(QWidget* parent, const QString& text, const QString& title,
                                  QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kelvaron
