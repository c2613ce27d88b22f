/*
 * Turns navigation keys into record steps on the scroll bar and leaves every other key to
 * QScrollBar. The move is clamped to the range and stored through setValue, so valueChanged
 * reaches the view as a drag or click would.
 */
#include "viewer/record_navigator.h"

#include <algorithm>

#include <QKeyEvent>

namespace kelvaron {

RecordNavigator::RecordNavigator(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void RecordNavigator::keyPressEvent(QKeyEvent* event) {
  // With Shift, Ctrl or any modifier except the keypad flag, the scroll bar's own key handling
  // applies.
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QScrollBar::keyPressEvent(event);
    return;
  }
  int target = value();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      target -= 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      target += 1;
      break;
    case Qt::Key_PageUp:
      target -= PageRecords;
      break;
    case Qt::Key_PageDown:
      target += PageRecords;
      break;
    case Qt::Key_Home:
      target = minimum();
      break;
    case Qt::Key_End:
      target = maximum();
      break;
    default:
      QScrollBar::keyPressEvent(event);
      return;
  }
  // Clamping keeps Page Up at record 5 with minimum 1 on record 1, not on -5.
  setValue(std::clamp(target, minimum(), maximum()));
  event->accept();
}

}  // namespace kelvaron
