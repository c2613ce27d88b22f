# `cpack -G DEB` in the build folder makes the Debian package of what `cmake --install` puts in
# place, under /usr; its dependencies come from the binaries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaron)
set(CPACK_PACKAGE_VENDOR "KELVARON ground station team")
set(CPACK_PACKAGE_CONTACT "KELVARON ground station team <kgs@kelvaron.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.kelvaron.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telemetry decoder for the KELVARON satellite")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders 0755 whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads the KISS logs written by a ground station's receiving software, keeps
the AX.25 frames sent by the KELVARON satellite and decodes each of them into
159 named telemetry channels: housekeeping readings, counters and flag bits.
.
The desktop viewer kelvaron shows one record at a time in a grid of all
channels, charts any channel across all records and exports the records as
CSV, as a table or as a text report. It can decode a pass live from the KISS
TCP port of a sound-card modem such as Dire Wolf, or follow a growing log.
.
The command-line decoder kelvaron-decode does the same without a display;
kelvaron-genlog writes synthetic logs for trying them out.")
include(CPack)
