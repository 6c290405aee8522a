// The command line of `chainperf compare BASE.json... -- NEW.json... [--metric LATENCY]...
// [--min-change PCT] [--report OUT] [--force]` (see compare.h), parsed with common/flags.h.
// Pure functions, thread-safe.
#ifndef CHAINPERF_TOOL_COMPARE_FLAGS_H_
#define CHAINPERF_TOOL_COMPARE_FLAGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/flags.h"
#include "report/stats/compare_stats.h"

namespace tool {

struct CompareArgs {
  std::vector<std::string> base;  // the reports before "--", in order
  std::vector<std::string> next;  // the reports after it
  // --metric, each time given (the first replaces the default, response); no repeats.
  std::vector<report::Latency> latencies = {report::Latency::kResponse};
  bool metric_given = false;
  double min_change = 0.05;        // --min-change, a fraction
  std::string report_out;          // --report: a name report::ReportKindOf takes; empty: none
  bool force = false;              // --force: compare runs of different workloads
  std::vector<std::string> words;  // the parser's positional words of one side
};

// The arguments (the words after "compare"), or the one line (without the command's prefix) that
// says what is wrong with them: an unknown flag, a flag without its value, an unusable value, no
// "--", or a side without reports. Flags may stand on either side of "--".
[[nodiscard]] common::Result<CompareArgs> ParseCompareArgs(std::span<const std::string_view> args);

// The usage, several lines, each ending in a line feed.
std::string CompareUsage();

// The rows of the table ParseCompareArgs reads, for the manual page and the shell completion.
std::vector<common::FlagDoc> CompareFlagDocs();

}  // namespace tool

#endif  // CHAINPERF_TOOL_COMPARE_FLAGS_H_
