# The program's version, for CMake and, through KELVARON_VERSION, for the code; with its release
# date, which the package's changelog and the AppStream metainfo give.
set(KELVARON_VERSION 0.1)
set(KELVARON_RELEASE_DATE 2026-12-13)
# The id the desktop knows the viewer by: its launcher, metainfo, icon and MIME file in dist/
# are named after it, and the window gives it, through KELVARON_APP_ID, to the desktop.
set(KELVARON_APP_ID org.kelvaron.Kelvaron)
