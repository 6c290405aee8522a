// chainperf <ip> history --from H [--to H] [--out FILE]
//
// Reads the node's blocks from height --from to --to (both included; default: the tip) in
// ranges and writes the transactions they committed in each second of their block times, and
// the mix by executor, as a rate curve file (bench/curve_file.h, bench/history.h) for `bench
// --rate-curve FILE`, which replays the chain's own traffic (--speed, --scale). The file goes
// to --out, else to standard output; one line on standard error sums it up.
#ifndef CHAINPERF_TOOL_HISTORY_H_
#define CHAINPERF_TOOL_HISTORY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/flags.h"

namespace tool {

struct HistoryArgs {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  std::string out;
  bool help = false;
};

// The arguments (the words after "history"), or the one line (without the command's prefix)
// that says what is wrong with them.
[[nodiscard]] common::Result<HistoryArgs> ParseHistoryArgs(std::span<const std::string_view> args);

// The usage, several lines, each ending in a line feed.
std::string HistoryUsage();

// The rows of its flag table, for the manual and the shell completion.
std::vector<common::FlagDoc> HistoryFlagDocs();

// Runs the command against the node at `ip` and returns the process's exit status: kExitOk
// when the curve is written; kExitUsage with one line on standard error for unusable
// arguments, a node whose blocks cannot be read, heights without transactions or an --out
// that cannot be written.
int History(std::string_view ip, std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_HISTORY_H_
