/*
 * Builds the modeless Info window and draws its picture. The constructor converts each label's
 * twips rectangle into pixels using the widget's logical DPI. It then sets a white palette, places
 * the framed version line, and puts the picture from DrawAboutPicture in a label on the right. The
 * same function draws the 64×64 window icon. The box deletes itself on closing, and a bare Escape
 * closes it. LabelFont gives every label a sans-serif font with fallback families.
 */
#include "viewer/about_box.h"

#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

#include "config/product.h"
#include "viewer/channel_grid.h"
#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

// The family list is tried in order, so the first installed family is used; the style hint covers
// the case where none of them is present.
QFont LabelFont(double pointSize, bool bold, bool underline) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

}  // namespace

// Only Escape without modifiers closes the box; any other key or combination goes on to QWidget's
// default handling.
void AboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString VersionText() {
  return QStringLiteral("Version ") + FromText(ProgramVersion) + QStringLiteral("    (") +
         FromText(ProgramDate) + QLatin1Char(')');
}

AboutBox::AboutBox(QWidget* parent) : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);  // a later Info command loads it afresh
  setObjectName(QStringLiteral("aboutBox"));
  setWindowIcon(QIcon(DrawAboutPicture(QSize(64, 64))));
  setWindowTitle(QStringLiteral("Info"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // All positions below are in twips and become pixels at this DPI, so the whole layout keeps its
  // proportions at any logical DPI.
  const double dpi = logicalDpiX();
  auto px = [dpi](const TwipsRect& rect) { return ToPixels(rect, dpi); };
  setFixedSize(TwipsToPixels(AboutWidthTwips, dpi), TwipsToPixels(AboutHeightTwips, dpi));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  // Without auto-fill the white Window colour set just above would not be painted behind the
  // labels.
  setAutoFillBackground(true);
  setFont(LabelFont(8.25, false, false));

  // Each label is a child of owner, so Qt deletes it with the box; its geometry is relative to
  // owner, not always to the window.
  auto label = [&](const QString& text, const TwipsRect& rect, QWidget* owner) {
    auto* made = new QLabel(text, owner);
    made->setGeometry(px(rect));
    return made;
  };
  programNameLabel =
      label(QStringLiteral("Kelvaron Telemetry Decoder"), {120, 120, 4095, 375}, this);
  programNameLabel->setFont(LabelFont(13.5, false, false));
  creditLabel = label(FromText(ProgramCredit), {120, 600, 3255, 255}, this);
  authorTag = label(QStringLiteral("KGS"), {120, 960, 735, 255}, this);
  authorTag->setFont(LabelFont(8.25, true, false));

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setGeometry(px({120, 1320, 3375, 615}));
  // This rectangle is relative to the frame, so its top of 240 twips lies inside the frame that
  // starts at 1320.
  versionLabel = label(VersionText(), {120, 240, 3135, 255}, frame);
  versionLabel->setAlignment(Qt::AlignCenter);

  webCaption = label(QStringLiteral("Homepage:"), {120, 2160, 855, 255}, this);
  webAddressLabel = label(QStringLiteral("www.kelvaron.example"), {1080, 2160, 1815, 255}, this);
  mailCaption = label(QStringLiteral("e-mail:"), {120, 2400, 615, 255}, this);
  mailAddressLabel = label(QStringLiteral("kgs@kelvaron.example"), {1080, 2400, 1815, 255}, this);
  for (QLabel* link : {webAddressLabel, mailAddressLabel}) {
    link->setFont(LabelFont(8.25, false, true));
    QPalette blue = link->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(blue);
  }

  // The label is made empty first so that its pixel size, taken from the twips rectangle, can size
  // the pixmap drawn for it.
  pictureLabel = label(QString(), {3840, 240, 3255, 2415}, this);
  pictureLabel->setPixmap(DrawAboutPicture(pictureLabel->size()));

  if (parent != nullptr) {
    // Centred over the screen of the main window.
    QRect frameRect = frameGeometry();
    frameRect.moveCenter(parent->screen()->availableGeometry().center());
    move(frameRect.topLeft());
  }
}

// The pixmap starts uninitialised; the gradient fill below covers every pixel before anything else
// is drawn.
QPixmap DrawAboutPicture(const QSize& size) {
  QPixmap picture(size);
  const double w = size.width();
  const double h = size.height();
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(8, 12, 40));
  sky.setColorAt(1, QColor(20, 40, 90));
  painter.fillRect(QRectF(0, 0, w, h), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 230, 255));
  // fmod wraps the stars into the width and the top 60 % of the height: with w = 200, i = 3 gives
  // x = 219.9 mod 200 = 19.9 and y = 125.1 mod 0.6h.
  for (int i = 0; i < 40; ++i) {  // a fixed scatter of stars
    const double x = std::fmod(i * 73.3, w);
    const double y = std::fmod(i * 41.7, h * 0.6);
    painter.drawEllipse(QPointF(x, y), 0.8, 0.8);
  }

  // The Earth's limb along the bottom.
  QRadialGradient earth(w * 0.5, h * 2.2, h * 1.6);
  earth.setColorAt(0.85, QColor(30, 90, 170));
  earth.setColorAt(0.97, QColor(90, 160, 230));
  earth.setColorAt(1.0, QColor(160, 210, 255));
  painter.setBrush(earth);
  // The circle's centre is 2.2h down and its radius is 1.6h, so only its top arc shows, from 0.6h
  // down; the gradient lightens toward that rim.
  painter.drawEllipse(QPointF(w * 0.5, h * 2.2), h * 1.6, h * 1.6);

  // The satellite: a cube with two solar wings and an antenna.
  painter.translate(w * 0.5, h * 0.38);
  // The rotation is about the satellite's centre at (w/2, 0.38h); every part is sized from s, so
  // the drawing scales with the height.
  painter.rotate(-12);
  const double s = h * 0.09;
  painter.setBrush(QColor(40, 60, 140));
  painter.setPen(QPen(QColor(180, 190, 220), 1));
  for (int side : {-1, 1}) {
    // Each wing is 4s wide: the left one spans −5.2s to −1.2s and the right one 1.2s to 5.2s,
    // leaving 0.2s beside the body's −s to s. The three lines split each wing into four cells.
    const QRectF wing(side < 0 ? -s * 5.2 : s * 1.2, -s * 0.6, s * 4.0, s * 1.2);
    painter.drawRect(wing);
    for (int k = 1; k < 4; ++k) {
      painter.drawLine(QPointF(wing.left() + k * s, wing.top()),
                       QPointF(wing.left() + k * s, wing.bottom()));
    }
  }
  painter.setBrush(QColor(200, 170, 80));
  painter.setPen(QPen(QColor(120, 100, 40), 1));
  painter.drawRect(QRectF(-s, -s, 2 * s, 2 * s));
  painter.setPen(QPen(QColor(220, 220, 220), 1.5));
  painter.drawLine(QPointF(0, s), QPointF(0, s * 2.6));
  // The transform is reset so the caption is placed in plain picture coordinates, unrotated.
  painter.resetTransform();

  painter.setPen(QColor(220, 230, 255));
  QFont font = painter.font();
  font.setPointSizeF(9);
  font.setBold(true);
  painter.setFont(font);
  // The caption is centred in a band from 0.72h to 0.92h of the picture.
  painter.drawText(QRectF(0, h * 0.72, w, h * 0.2), Qt::AlignCenter, QStringLiteral("KELVARON"));
  return picture;
}

}  // namespace kelvaron
