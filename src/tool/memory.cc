#include "tool/memory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tool {
namespace {

// Larger limits mean "no limit" (cgroup v1 writes the largest page-aligned 64-bit number).
constexpr uint64_t kNoLimit = uint64_t{1} << 62;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<uint64_t> ParseCount(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The room left by the memory control group of this process, v2 first, then v1; the
// group's path comes from /proc/self/cgroup ("0::/path" for v2, "N:memory:/path" for v1).
std::optional<uint64_t> CgroupRoom() {
  std::istringstream groups(ReadFile("/proc/self/cgroup"));
  std::string line;
  while (std::getline(groups, line)) {
    if (line.starts_with("0::")) {
      const std::string dir = "/sys/fs/cgroup" + line.substr(3);
      if (auto room =
              CgroupRoomOf(ReadFile(dir + "/memory.max"), ReadFile(dir + "/memory.current"))) {
        return room;
      }
    } else if (size_t at = line.find(":memory:"); at != std::string::npos) {
      const std::string dir = "/sys/fs/cgroup/memory" + line.substr(at + 8);
      if (auto room = CgroupRoomOf(ReadFile(dir + "/memory.limit_in_bytes"),
                                   ReadFile(dir + "/memory.usage_in_bytes"))) {
        return room;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> MemAvailableOf(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  rest = rest.substr(0, rest.find('\n'));
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (!rest.ends_with(" kB")) return std::nullopt;
  auto kib = ParseCount(rest.substr(0, rest.size() - 3));
  if (!kib || *kib > kNoLimit / 1024) return std::nullopt;
  return *kib * 1024;
}

std::optional<uint64_t> CgroupRoomOf(std::string_view limit, std::string_view usage) {
  auto max = ParseCount(limit);
  auto used = ParseCount(usage);
  if (!max || !used || *max >= kNoLimit) return std::nullopt;
  return *max > *used ? *max - *used : 0;
}

std::optional<uint64_t> AvailableMemory() {
  std::optional<uint64_t> available = MemAvailableOf(ReadFile("/proc/meminfo"));
  if (auto room = CgroupRoom()) available = std::min(available.value_or(*room), *room);
  return available;
}

std::string FormatBytes(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
  char text[32];
  if (bytes >= kTiB) {
    std::snprintf(text, sizeof text, "%.1f TiB", static_cast<double>(bytes) / kTiB);
  } else if (bytes >= kGiB) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / kGiB);
  } else if (bytes >= kMiB) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
  } else if (bytes >= kKiB) {
    std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes / kKiB));
  } else {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace tool
