#pragma once

// Info, the about box: modeless, white, with the program's name, credit, version and
// addresses beside a picture drawn in code.

#include <QWidget>

class QLabel;

namespace kelvaron {

// "Version 0.1    (10 May 2014)": four blanks between the version and the date.
QString VersionText();

class InfoBox : public QWidget {
  Q_OBJECT

 public:
  explicit InfoBox(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;  // program name
  QLabel* Label2 = nullptr;  // version text
  QLabel* Label3 = nullptr;  // credit line
  QLabel* Label4 = nullptr;  // web address
  QLabel* Label5 = nullptr;  // mail address
  QLabel* Label6 = nullptr;  // "Homepage:"
  QLabel* Label7 = nullptr;  // "e-mail:"
  QLabel* Label8 = nullptr;  // author tag
  QLabel* Image1 = nullptr;  // picture
};

// The about box's picture: a satellite over the Earth's limb, drawn at the given size.
QPixmap DrawInfoPicture(const QSize& size);

}  // namespace kelvaron
