# The program's version, for CMake and, through KELVARON_VERSION, for the code; with its release
# date, which the package's changelog and the AppStream metainfo give.
set(KELVARON_VERSION 0.1)
set(KELVARON_RELEASE_DATE 2026-12-13)
