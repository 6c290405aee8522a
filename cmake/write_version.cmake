# Run at every build (cmake -P): writes OUT, the C++ definition of common::ToolVersion(), with
# the version of the source in SOURCE_DIR (cmake/version.cmake), and touches it only when the
# version changed, so an unchanged version rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -DOUT=... -P write_version.cmake
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
chainperf_describe(version "${SOURCE_DIR}" "${PROJECT_VERSION}")
set(text "// Written by cmake/write_version.cmake at build time.\n#include \"common/version.h\"\n\nnamespace common {\n\nstd::string_view ToolVersion() { return \"${version}\"; }\n\n}  // namespace common\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
