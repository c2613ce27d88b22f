#pragma once

// The viewer's identity on the desktop: the application id its launcher, AppStream metainfo
// and icon are named by (dist/), and its icon.

#include <QIcon>

namespace kelvaron {

inline constexpr char ApplicationId[] = "org.kelvaron.Kelvaron";

// The installed theme's icon, or the one built into the program when the theme has none
// (a copy run from the build folder).
QIcon ApplicationIcon();

}  // namespace kelvaron
