# The Debian package, built by scripts/package (cpack -G DEB): quorvane_<version>_amd64.deb with
# everything the install rules place under /usr, its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${QV_PUBLISHER_NAME}")
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER_TEXT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Make still thumbnails from videos")
# One string: set() with several would join them with ";", which would show in the description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quorvane previews a video and writes JPEG, PNG or WebP thumbnails of its\n"
    "frames: every frame, a chosen number of pieces with a contact sheet, or\n"
    "every frame between a start and an end point. quorvane-thumbs does the same\n"
    "from the command line, for one video or a whole library, with parallel\n"
    "videos, safe reruns, JSON results and shards for a cluster.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# No Homepage field: the program has no web page of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# decoder.so loads libavfilter itself, when a video needs its filters (decoder/FilterLibrary.h), so
# dpkg-shlibdeps cannot see it: named here, in either of Debian's builds.
string(REGEX MATCH "^[0-9]+" QV_AVFILTER_MAJOR "${FFMPEG_libavfilter_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libavfilter${QV_AVFILTER_MAJOR} | libavfilter-extra${QV_AVFILTER_MAJOR}")
set(CPACK_STRIP_FILES ON)
# Installing for the package builds nothing: the programs are built before cpack runs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
