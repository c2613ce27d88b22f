/*
 * Turns what the user types into a record to show: either a record number within the loaded range,
 * or a reception time matched to the record whose time lies nearest. A bare time of day is placed
 * on the date of the record now shown. GoToDialog only collects the text; ResolveGoTo does the
 * work and returns either a record or a message.
 */
#include "viewer/goto_dialog.h"

#include <chrono>
#include <limits>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "telemetry/reception_time.h"

namespace kelvaron {
namespace {

// Translations use the "GoToDialog" context.
QString Tr(const char* text) {
  return QCoreApplication::translate("GoToDialog", text);
}

// A time as the user may type it, in the log's own form "yyyy/mm/dd hh:mm:ss[.fff] UTC";
// empty when it is not a time. A time of day alone takes the date given.
QString AsLogTime(const QString& text, const QString& dateOfShownRecord) {
  static const QRegularExpression form(
      QStringLiteral(
          R"(^(?:(\d{4})[-/](\d{2})[-/](\d{2})[T ]\s*)?(\d{2}):(\d{2})(?::(\d{2})(\.\d{1,3})?)?)"
          R"(\s*(?:Z|UTC)?$)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return {};
  QString date;
  if (match.capturedLength(1) > 0) {
    date = match.captured(1) + QLatin1Char('/') + match.captured(2) + QLatin1Char('/') +
           match.captured(3);
  } else {
    date = dateOfShownRecord;
  }
  // A time of day with no shown record has no date, so it is not treated as a time.
  if (date.isEmpty()) return {};
  const QString seconds = match.capturedLength(6) > 0 ? match.captured(6) : QStringLiteral("00");
  return date + QLatin1Char(' ') + match.captured(4) + QLatin1Char(':') + match.captured(5) +
         QLatin1Char(':') + seconds + match.captured(7) + QStringLiteral(" UTC");
}

}  // namespace

GoToTarget ResolveGoTo(const QString& text, const RecordStore& records, int recordCount,
                       int shownRecord) {
  // The short overload numbers the records from 1.
  return ResolveGoTo(text, records, 1, recordCount, shownRecord);
}

GoToTarget ResolveGoTo(const QString& text, const RecordStore& records, int firstRecord,
                       int lastRecord, int shownRecord) {
  const QString typed = text.trimmed();
  // An empty range, including a count of 0, fails before anything is parsed.
  if (lastRecord <= 0 || lastRecord < firstRecord) return {std::nullopt, Tr("no record loaded")};
  bool isNumber = false;
  const qlonglong number = typed.toLongLong(&isNumber);
  if (isNumber) {
    // A number outside the range is refused instead of being clamped, and the message names the
    // valid range.
    if (number < firstRecord || number > lastRecord) {
      return {std::nullopt, Tr("no record %1: the records are numbered %2 to %3")
                                .arg(typed)
                                .arg(firstRecord)
                                .arg(lastRecord)};
    }
    return {static_cast<int>(number), {}};
  }

  QString shownDate;
  if (shownRecord >= firstRecord && shownRecord <= lastRecord) {
    if (const auto shown = ParseReceptionTime(records[shownRecord].UtcText)) {
      // The shown record's date is taken from the first ten characters of its ISO form with dashes
      // turned into slashes, for example "2014-05-10" becoming "2014/05/10".
      shownDate = QString::fromStdString(FormatIsoUtc(*shown)).left(10).replace('-', '/');
    }
  }
  const QString logTime = AsLogTime(typed, shownDate);
  const auto wanted = ParseReceptionTime(logTime.toStdString());
  if (!wanted) {
    return {std::nullopt, Tr("not a record number or a reception time: %1").arg(typed)};
  }
  std::optional<int> nearest;
  auto bestDistance = std::chrono::milliseconds::max();
  // A linear scan skips records whose times do not parse; because the comparison is strict, a tie
  // keeps the lower record number.
  for (int n = firstRecord; n <= lastRecord; ++n) {
    const auto time = ParseReceptionTime(records[n].UtcText);
    if (!time) continue;
    const auto distance = *time > *wanted ? *time - *wanted : *wanted - *time;
    if (distance < bestDistance) {
      bestDistance = distance;
      nearest = n;
    }
  }
  if (!nearest) return {std::nullopt, Tr("no record has a reception time")};
  return {nearest, {}};
}

GoToDialog::GoToDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("goToDialog"));
  setWindowTitle(Tr("Go to Record"));
  prompt = new QLabel(Tr("Record number, or reception time in UTC\n"
                         "(2014-05-10 12:34:56, or 12:34 on the day shown):"),
                      this);
  input = new QLineEdit(this);
  input->setObjectName(QStringLiteral("goToInput"));
  prompt->setBuddy(input);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(input);
  layout->addWidget(buttons);
}

// The dialog is modal and starts with the initial text selected; a cancel gives nullopt, and the
// text is returned untrimmed for ResolveGoTo to trim.
std::optional<QString> GoToDialog::Ask(QWidget* parent, const QString& initial) {
  GoToDialog dialog(parent);
  dialog.input->setText(initial);
  dialog.input->selectAll();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.input->text();
}

}  // namespace kelvaron
