# The Debian packages, made by `cpack -G DEB` in the build folder (or
# scripts/package.sh): the install tree of desktop/CMakeLists.txt under /usr,
# one package a component: tevrin-player (the programs and their files),
# libtvr1 (the C API's library, capi/) and libtvr-dev (its header, link and
# pkg-config file).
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL player libtvr libtvr_dev)
set(CPACK_DEBIAN_PLAYER_PACKAGE_NAME tevrin-player)
set(CPACK_DEBIAN_LIBTVR_PACKAGE_NAME libtvr1)
set(CPACK_DEBIAN_LIBTVR_DEV_PACKAGE_NAME libtvr-dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tevrin-player_<version>_<arch>.deb, and so on
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TVR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PLAYER_PACKAGE_SECTION video)
set(CPACK_DEBIAN_LIBTVR_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTVR_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's platform
# plugins (without them the window cannot open).
set(CPACK_DEBIAN_PLAYER_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The library's shlibs file, for programs built on it (only libtvr1 holds a
# library with a SONAME; CPack warns, as a developer's note, that tvrtool's
# voice check module has none: it is a module, not a library to link), and Debian's ldconfig trigger (CPack also writes
# ldconfig calls into the maintainer scripts: libtvr1/lintian-overrides).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBTVR_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/libtvr1/triggers)
set(CPACK_DEBIAN_LIBTVR_DEV_PACKAGE_DEPENDS "libtvr1 (= ${PROJECT_VERSION})")
# The Korean monospace face the toolbar's captions are drawn in, and the
# language data the text on the screen is read with (loaded at run time;
# without it searching names the package to install).
set(CPACK_DEBIAN_PLAYER_PACKAGE_RECOMMENDS "fonts-nanum-coding, tesseract-ocr-eng, tesseract-ocr-kor")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PLAYER_DESCRIPTION
    "player for .tvr screen recordings with voice
Tevrin Player plays .tvr screen recordings: the screen as it was recorded,
at its natural size, with the recorded voice and the recorded pacing.
.
The package holds two players, tevrin-player (pictures decoded on a worker
thread) and tevrin-player-r3 (decoded on the window thread), and tvrtool,
which looks into recordings, checks them, writes their frames and voice out
and makes the thumbnails file managers show.")

set(CPACK_DEBIAN_LIBTVR_DESCRIPTION
    "library reading .tvr screen recordings through a C API
libtvr opens .tvr screen recordings for other programs: the exact picture
at any moment or frame in RGBA, BGRA, RGB or grey, every frame with the
rectangle it changed, the records, and the voice as 16-bit PCM.")
set(CPACK_DEBIAN_LIBTVR_DEV_DESCRIPTION
    "development files of libtvr, the .tvr recordings library
The C header tvr.h, the link to the library and its pkg-config file
(pkg-config --cflags --libs libtvr).")

include(CPack)
