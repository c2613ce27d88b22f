#pragma once

// "Go to Record...": the user types a record number or a reception time, and the navigator
// moves to that record, or to the record received nearest to that time.

#include <optional>

#include <QDialog>
#include <QString>

#include "telemetry/record_store.h"

class QLineEdit;
class QLabel;

namespace kelvaron {

struct GoToTarget {
  std::optional<int> Record;  // the record to show
  QString Problem;            // why there is none
};

// text is a record number from 1 to recordCount, or a reception time in UTC:
// "2014-05-10T12:34:56.789Z", "2014/05/10 12:34:56 UTC", "2014-05-10 12:34", or only a time
// of day ("12:34", "12:34:56"), which is taken on the day of the record on display
// (shownRecord). A time gives the record whose reception time lies nearest to it, the
// earlier one of two equally near; records without a time are passed over.
GoToTarget ResolveGoTo(const QString& text, const RecordStore& records, int recordCount,
                       int shownRecord);
// The same over records firstRecord to lastRecord (a store that keeps the newest has let the
// ones before firstRecord go).
GoToTarget ResolveGoTo(const QString& text, const RecordStore& records, int firstRecord,
                       int lastRecord, int shownRecord);

class GoToDialog : public QDialog {
  Q_OBJECT

 public:
  explicit GoToDialog(QWidget* parent = nullptr);

  QLineEdit* input = nullptr;
  QLabel* prompt = nullptr;

  // Shows the dialog modally; the text typed, or nothing when cancelled.
  static std::optional<QString> Ask(QWidget* parent, const QString& initial);
};

}  // namespace kelvaron
