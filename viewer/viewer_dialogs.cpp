#include "viewer/viewer_dialogs.h"

#include <QFileDialog>

#include "viewer/channel_grid.h"
#include "viewer/chart_picture.h"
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

QString QtViewerDialogs::AskForChartFile(QWidget* parent, const QString& suggestedPath) {
  QFileDialog dialog(parent, QFileDialog::tr("Save Chart As"), suggestedPath);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QString(ChartPictureFilters).split(QStringLiteral(";;")));
  // A name typed without an extension takes the one of the chosen filter.
  dialog.setDefaultSuffix(QStringLiteral("png"));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString& filter) {
                     const qsizetype star = filter.indexOf(QStringLiteral("*."));
                     if (star >= 0) dialog.setDefaultSuffix(filter.mid(star + 2, 3));
                   });
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace kelvaron
