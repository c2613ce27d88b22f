#include "viewer/value_box.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kelvaron {
namespace {

// What QLineEdit keeps free beside its text: a margin of 2 pixels on either side, and one
// pixel beyond the text's width for the cursor.
constexpr int LineEditSideMargin = 2;
constexpr int CursorRoom = 1;
// Steps of the shrinking; the smallest size still shows the whole text, even if barely legible.
constexpr double SizeStep = 0.25;
constexpr double SmallestPointSize = 1.0;

}  // namespace

ValueBox::ValueBox(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] {
    FitText();
    UpdateToolTip();
  });
}

void ValueBox::SetDescription(const QString& description) {
  description_ = description;
  UpdateToolTip();
}

void ValueBox::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  FitText();
}

void ValueBox::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // The window's font reaches the box as a change of the parent's font.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::FontChange) FitText();
}

int ValueBox::TextAreaWidth() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                             .marginsRemoved(textMargins());
  return contents.width() - 2 * LineEditSideMargin;
}

void ValueBox::FitText() {
  if (fitting_) return;
  fitting_ = true;
  // The same face as the surroundings; only the size changes.
  const QFont base = parentWidget() != nullptr ? parentWidget()->font() : QApplication::font();
  const int room = TextAreaWidth() - CursorRoom;
  const QString shown = text();
  auto fits = [&](const QFont& font) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(shown)) + 1 <= room;
  };
  QFont fitted = base;
  if (!shown.isEmpty() && room > 0 && !fits(base) && base.pointSizeF() > 0) {
    const double width = QFontMetricsF(base).horizontalAdvance(shown);
    double size = std::max(SmallestPointSize, base.pointSizeF() * (room - 1) / width);
    fitted.setPointSizeF(size);
    while (!fits(fitted) && size > SmallestPointSize) {
      size = std::max(SmallestPointSize, size - SizeStep);
      fitted.setPointSizeF(size);
    }
  }
  if (fitted == base) {
    if (font() != base) setFont(QFont());  // back to the inherited font
  } else if (fitted != font()) {
    setFont(fitted);
  }
  fitting_ = false;
}

void ValueBox::UpdateToolTip() {
  const QString shown = text();
  if (description_.isEmpty()) {
    setToolTip(shown);
  } else {
    setToolTip(shown.isEmpty() ? description_ : shown + QLatin1Char('\n') + description_);
  }
}

}  // namespace kelvaron
