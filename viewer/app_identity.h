#pragma once

// The viewer's identity on the desktop: the application id its launcher, AppStream metainfo
// and icon are named by (dist/), and its icon.

#include <QIcon>

namespace kelvaron {

// From cmake/version.cmake.
inline constexpr char ApplicationId[] = KELVARON_APP_ID;

// The installed theme's icon, or the one built into the program when the theme has none
// (a copy run from the build folder).
QIcon ApplicationIcon();

}  // namespace kelvaron
