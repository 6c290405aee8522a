// Files the end-to-end tests write and read under the build folder.
#ifndef CHAINPERF_TESTS_E2E_FILES_H_
#define CHAINPERF_TESTS_E2E_FILES_H_

#include <string>
#include <string_view>

namespace e2e {

// The path of `name` in the build folder's `folder` (made when missing), with any file left
// there by an earlier run removed.
std::string ScratchPath(std::string_view folder, std::string_view name);

// The whole file at `path` as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_FILES_H_
