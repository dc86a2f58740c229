# The Debian package, made by `cpack -G DEB` in the build folder (or
# scripts/package.sh): the install tree of desktop/CMakeLists.txt under /usr.
# Its dependencies are worked out from the programs themselves by
# dpkg-shlibdeps (package dpkg-dev), so they follow whatever Qt, libav and
# libpng the build was linked against.

set(TVR_PACKAGE_MAINTAINER "Tevrin Player maintainers <maintainers@users.noreply.c-seed-e4c0d35f.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevrin-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tevrin Player maintainers")
set(CPACK_PACKAGE_CONTACT ${TVR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs are built with debugging information; the package need not
# carry it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tevrin-player_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TVR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's platform
# plugins (without them the window cannot open).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The Korean monospace face the toolbar's captions are drawn in, and the
# language data the text on the screen is read with (loaded at run time;
# without it searching names the package to install).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum-coding, tesseract-ocr-eng, tesseract-ocr-kor")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "player for .tvr screen recordings with voice
Tevrin Player plays .tvr screen recordings: the screen as it was recorded,
at its natural size, with the recorded voice and the recorded pacing.
.
The package holds two players, tevrin-player (pictures decoded on a worker
thread) and tevrin-player-r3 (decoded on the window thread), and tvrtool,
which looks into recordings, checks them, writes their frames and voice out
and makes the thumbnails file managers show.")

include(CPack)
