#pragma once

// AboutBox, the "Info" window: modeless, white, with the program's name, credit, version and
// addresses beside a picture drawn in code.

#include <QWidget>

class QLabel;

namespace kelvaron {

// "Version 0.1    (10 May 2014)": four blanks between the version and the date.
QString VersionText();

class AboutBox : public QWidget {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);

  QLabel* programNameLabel = nullptr;
  QLabel* versionLabel = nullptr;
  QLabel* creditLabel = nullptr;
  QLabel* webAddressLabel = nullptr;
  QLabel* mailAddressLabel = nullptr;
  QLabel* webCaption = nullptr;   // "Homepage:"
  QLabel* mailCaption = nullptr;  // "e-mail:"
  QLabel* authorTag = nullptr;
  QLabel* pictureLabel = nullptr;

 protected:
  // Escape closes the box, as its close box does.
  void keyPressEvent(QKeyEvent* event) override;
};

// The about box's picture: a satellite over the Earth's limb, drawn at the given size.
QPixmap DrawAboutPicture(const QSize& size);

}  // namespace kelvaron
