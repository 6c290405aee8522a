# Run at every build (cmake -P): writes OUT, the C++ definition of common::ToolVersion(), with
# the version of the source in SOURCE_DIR (cmake/version.cmake), and OUT_TEXT, the version alone
# (the package's version and changelog are made from it), touching them only when the version
# changed, so an unchanged version rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -DOUT=... -DOUT_TEXT=... -P write_version.cmake
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
chainperf_describe(version "${SOURCE_DIR}" "${PROJECT_VERSION}")
set(text "// Written by cmake/write_version.cmake at build time.\n#include \"common/version.h\"\n\nnamespace common {\n\nstd::string_view ToolVersion() { return \"${version}\"; }\n\n}  // namespace common\n")
foreach(pair "${OUT}|${text}" "${OUT_TEXT}|${version}")
  string(FIND "${pair}" "|" bar)
  string(SUBSTRING "${pair}" 0 ${bar} path)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${pair}" ${from} -1 content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      continue()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endforeach()
