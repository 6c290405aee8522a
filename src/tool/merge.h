// chainperf merge REPORT.json... [--report OUT.json|OUT.html] [--threshold EXPR]...
//
// Merges the JSON reports of the shards of one bench run, or of closed-loop runs of one command
// made side by side, into the report of the whole run (see report/merge.h): standard error gets
// one warning per missing shard, the summary
// and one line per failed threshold; standard output gets the merged figures as one line of
// JSON, as bench prints its own (without the series and bucket lists); --report writes the
// whole merged report file. The command dials no node.
#ifndef CHAINPERF_TOOL_MERGE_H_
#define CHAINPERF_TOOL_MERGE_H_

#include <span>
#include <string_view>

namespace tool {

// Runs the command on the words after "merge" and returns the process's exit status
// (tool/command.h): kExitOk; kExitUsage for unusable arguments or reports (one error line,
// nothing merged); kExitFailed when a threshold failed; else kExitReportFailed when only the
// --report file could not be written.
int Merge(std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_MERGE_H_
