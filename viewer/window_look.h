#pragma once

// The main window's colours and fonts, shared by the shell and its panels.

#include <QColor>
#include <QFont>
#include <QString>

#include "telemetry/channel_table.h"
#include "viewer/qt_text.h"

namespace kelvaron {

inline const QColor LightGrey(240, 240, 240);
inline const QColor White(255, 255, 255);
inline const QColor LightYellow(255, 255, 192);
inline const QColor StatusGrey(128, 128, 128);
inline const QColor UnitBlue(0, 0, 255);

// Any sans-serif face will do. The panel caption uses DejaVu Sans, whose bold underscore
// stays within the line's descent (Nimbus Sans's falls below it and is clipped there); the
// rest uses the narrower Nimbus Sans, so seven-digit values fit their boxes.
inline QFont SansSerif(double pointSize, bool bold, bool caption = false) {
  QFont font;
  const QString first = caption ? QStringLiteral("DejaVu Sans") : QStringLiteral("Nimbus Sans");
  font.setFamilies(
      {first, QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

// "NAME (unit)", or the name alone for a channel without a unit.
inline QString ChannelCaption(int channel) {
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
  const QString name = FromText(info.Name);
  return info.Unit.empty() ? name : name + QStringLiteral(" (") + FromText(info.Unit) + ')';
}

}  // namespace kelvaron
