# The program's version, for CMake and, through KELVARON_VERSION, for the code.
set(KELVARON_VERSION 0.1)
