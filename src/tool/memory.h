// How much memory the tool may still take before the system or its control group refuses it.
//
// Thread-safe; reads /proc and /sys each time.
#ifndef CHAINPERF_TOOL_MEMORY_H_
#define CHAINPERF_TOOL_MEMORY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

// The bytes this process may still use: the system's available memory (MemAvailable of
// /proc/meminfo), or less when the process's control group (v1 or v2) allows less. Nothing
// when none of them can be read.
std::optional<uint64_t> AvailableMemory();

// The MemAvailable line of /proc/meminfo's text, in bytes.
std::optional<uint64_t> MemAvailableOf(std::string_view meminfo);

// The room a control group's limit and usage leave ("max" or an out-of-range figure: no limit,
// nothing). The texts are the files' contents: memory.max and memory.current (v2), or
// memory.limit_in_bytes and memory.usage_in_bytes (v1).
std::optional<uint64_t> CgroupRoomOf(std::string_view limit, std::string_view usage);

// "1.5 GiB", "12.0 MiB", "20 KiB", "512 B": a size for a message, one decimal from MiB up.
std::string FormatBytes(uint64_t bytes);

}  // namespace tool

#endif  // CHAINPERF_TOOL_MEMORY_H_
