#pragma once

// A read-only text box that always shows its whole text: a text wider than the box is drawn
// in a smaller size of the same face until it fits, so no digit is ever scrolled out of
// sight. Its tooltip holds the text too, followed by a description of what it shows.

#include <QLineEdit>
#include <QString>

namespace kelvaron {

class ValueBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit ValueBox(QWidget* parent = nullptr);

  // The tooltip's lines after the text (the channel's name, unit and source).
  void SetDescription(const QString& description);
  const QString& Description() const { return description_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitText();
  void UpdateToolTip();
  // The width the line edit lays its text out in.
  int TextAreaWidth() const;

  QString description_;
  bool fitting_ = false;  // our own font change does not start another fit
};

}  // namespace kelvaron
