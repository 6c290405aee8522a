/*
 * Hands out cleared paths under the build folder and reads files back whole.
 */
#include "tests/e2e/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

std::string ScratchPath(std::string_view folder, std::string_view name) {
  const std::filesystem::path dir = std::filesystem::path(CHAINPERF_BUILD_DIR) / folder;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  // A missing file only makes this return false.
  std::filesystem::remove(path);
  return path.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An empty or unopened file inserts nothing: failbit is set without throwing.
  text << in.rdbuf();
  return text.str();
}

}  // namespace e2e
