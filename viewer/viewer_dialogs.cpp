/*
 * Qt answers to the viewer's modal questions. Each method builds a file dialog, message box or
 * form on the stack, runs it with exec and turns what the user left in it into the return value; a
 * cancel gives an empty or absent answer. ClassifyOpenAnswer sorts the open dialog's path list
 * into an outcome, and no state is shared between calls.
 */
#include "viewer/viewer_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

#include "viewer/channel_grid.h"
#include "viewer/chart_picture.h"
#include "viewer/goto_dialog.h"

namespace kelvaron {

// The file dialog gives an empty list on a cancel, so that reads as Cancel. A list whose
// OpenAnswerLength exceeds OpenAnswerLimit is TooLong and carries no paths; any other list is a
// Choice that keeps its paths in order. Failure is never produced here.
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
  // Switching the filter sets the default suffix to the three characters after the first "*.", so
  // "Bitmap (*.bmp)" gives "bmp"; a filter without "*." keeps the suffix in force. The dialog is
  // held by reference, which is valid because the lambda can only run during exec.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString& filter) {
                     const qsizetype star = filter.indexOf(QStringLiteral("*."));
                     if (star >= 0) dialog.setDefaultSuffix(filter.mid(star + 2, 3));
                   });
  if (dialog.exec() != QDialog::Accepted) return {};
  // A cancel gives an empty string, and value(0) also gives one if no file is selected.
  return dialog.selectedFiles().value(0);
}

std::optional<ConnectionRequest> QtViewerDialogs::AskForConnection(
    QWidget* parent, const ConnectionRequest& initial) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QDialog::tr("Connect to a KISS TCP Server"));
  // The fields are children of the stack dialog and go with it on return, so their text is read
  // right after exec.
  auto* host = new QLineEdit(initial.Host, &dialog);
  auto* port = new QLineEdit(initial.Port, &dialog);
  // Limits typing to whole numbers from 1 to 65535; ViewerSession::Connect parses and checks the
  // port again on its own.
  port->setValidator(new QIntValidator(1, 65535, port));
  auto* log = new QLineEdit(initial.RecordLog, &dialog);
  log->setMinimumWidth(360);
  auto* browse = new QPushButton(QDialog::tr("Choose\u2026"), &dialog);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, log] {
    // Appended to, so an existing log is a fine choice: no overwrite question.
    const QString chosen = QFileDialog::getSaveFileName(&dialog, QDialog::tr("Record Log"),
                                                        log->text(), QString(OpenDialogFilters),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) log->setText(chosen);
  });
  auto* logRow = new QHBoxLayout;
  logRow->addWidget(log);
  logRow->addWidget(browse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QDialog::tr("Connect"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QDialog::tr("Host:"), host);
  form->addRow(QDialog::tr("Port:"), port);
  form->addRow(QDialog::tr("Record log:"), logRow);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Every field is trimmed, but the port stays text for the caller to parse.
  return ConnectionRequest{host->text().trimmed(), port->text().trimmed(), log->text().trimmed()};
}

}  // namespace kelvaron
