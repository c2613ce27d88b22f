/*
 * Looks up the icon named by the application id in the theme, falling back to the built-in
 * :/icons/ID.svg.
 */
#include "viewer/app_identity.h"

#include <QString>

namespace kelvaron {

QIcon ApplicationIcon() {
  const QString id = QString::fromLatin1(ApplicationId);
  return QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/") + id + QStringLiteral(".svg")));
}

}  // namespace kelvaron
