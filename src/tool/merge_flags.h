// The command line of `chainperf merge REPORT.json... [--report OUT] [--threshold EXPR]...`
// (see merge.h), parsed with common/flags.h. Pure functions, thread-safe.
#ifndef CHAINPERF_TOOL_MERGE_FLAGS_H_
#define CHAINPERF_TOOL_MERGE_FLAGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/flags.h"
#include "report/model/threshold.h"

namespace tool {

struct MergeArgs {
  std::vector<std::string> reports;  // the words that are no flag, in order
  std::string report_out;            // --report: a name report::ReportKindOf takes; empty: none
  std::vector<report::Threshold> thresholds;  // --threshold, each time it is given
};

// The arguments (the words after "merge"), or the one line (without the command's prefix) that
// says what is wrong with them: an unknown flag, a flag without its value, an unusable report name
// or threshold, or no report at all.
[[nodiscard]] common::Result<MergeArgs> ParseMergeArgs(std::span<const std::string_view> args);

// The usage, several lines, each ending in a line feed.
std::string MergeUsage();

// The rows of the table ParseMergeArgs reads, for the manual page and the shell completion.
std::vector<common::FlagDoc> MergeFlagDocs();

}  // namespace tool

#endif  // CHAINPERF_TOOL_MERGE_FLAGS_H_
