# Run at build time (cmake -P): the package's changelog (cmake/changelog.in) for the version in
# VERSION_FILE, dated now (or SOURCE_DATE_EPOCH).
#   cmake -DVERSION_FILE=... -DIN=... -DOUT=... -DMAINTAINER=... -P write_changelog.cmake
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
file(READ "${VERSION_FILE}" CHAINPERF_VERSION)
chainperf_debian_version(CHAINPERF_DEBIAN_VERSION "${CHAINPERF_VERSION}")
set(CHAINPERF_MAINTAINER "${MAINTAINER}")
string(TIMESTAMP CHAINPERF_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${IN}" "${OUT}" @ONLY)
