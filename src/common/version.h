// The version of this build of the tool and the development node, from the build
// (cmake/version.cmake): "0.2.0", "0.2.0-3-g1a2b3c4", "0.1.0-g1a2b3c4-dirty", or the project's
// version of a source tree outside git. Recorded in every report (report::RunSetup), shown by
// chainperf-devnode --version and in the help of the tool's own commands.
#ifndef CHAINPERF_COMMON_VERSION_H_
#define CHAINPERF_COMMON_VERSION_H_

#include <string_view>

namespace common {

// Thread-safe; the text is a constant of the program.
std::string_view ToolVersion();

}  // namespace common

#endif  // CHAINPERF_COMMON_VERSION_H_
