// The manual pages chainperf(1) and chainperf-devnode(1), written at build time from the tables
// the programs read their command lines with: the command table (tool::Manual()), each command's
// flag rows, the exit statuses (tool::kExitStatuses) and the development node's flag rows. A
// flag added to a table is on the page at the next build.
// Pure functions, thread-safe.
#ifndef CHAINPERF_MANUAL_MAN_PAGE_H_
#define CHAINPERF_MANUAL_MAN_PAGE_H_

#include <span>
#include <string>
#include <string_view>

#include "common/flags.h"
#include "tool/dispatch.h"

namespace manual {

// What a page says of its build: the version and the date of the page (YYYY-MM-DD), on its
// title line, and where the installed data files are (/usr/share/chainperf).
struct PageHead {
  std::string_view version;
  std::string_view date;
  std::string_view share;
};

// The environment variables the tool reads, as the page lists them (with the shard index
// variables of bench::kShardIndexVariables).
struct Variable {
  std::string_view name, meaning;
};
inline constexpr Variable kVariables[] = {
    {"CHAINPERF_REPORT",
     "The five node commands: measure the run and write it to this file, JSON (.json) or a web "
     "page (.html); a run whose report could not be written ends with status 1."},
    {"CHAINPERF_SUMMARY",
     "The five node commands: 1 prints a summary of the run on standard error when it ends, 0 "
     "never; unset, only when standard error is a terminal."},
    {"CHAINPERF_PROGRESS",
     "The five node commands: one progress line on standard error every so many seconds (a "
     "number above 0, at most 1000000)."},
    {"CHAINPERF_METRICS",
     "The five node commands: serve the run's live metrics to Prometheus on this 127.x.x.x "
     "address and port (127.0.0.1:9464)."},
    {"CHAINPERF_PRIVKEY",
     "bench, capacity and pool: the secp256k1 private key (hex) that signs the writes, when "
     "--key-file is not given; never on the command line, where the process list would show it."},
};
inline constexpr std::string_view kIgnoredVariables =
    "A variable set to a value the tool does not understand is ignored, and one line on "
    "standard error says so.";

// chainperf(1): every command with its arguments, flags and workloads, the exit statuses, the
// environment, the files and examples.
std::string ToolManPage(std::span<const tool::CommandManual> commands, const PageHead& head);

// chainperf-devnode(1): every flag, the exit statuses, signals and examples.
std::string DevnodeManPage(std::span<const common::FlagDoc> flags, const PageHead& head);

}  // namespace manual

#endif  // CHAINPERF_MANUAL_MAN_PAGE_H_
