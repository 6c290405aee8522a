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

// chainperf(1): every command with its arguments, flags and workloads, the exit statuses, the
// environment, the files and examples.
std::string ToolManPage(std::span<const tool::CommandManual> commands, const PageHead& head);

// chainperf-devnode(1): every flag, the exit statuses, signals and examples.
std::string DevnodeManPage(std::span<const common::FlagDoc> flags, const PageHead& head);

}  // namespace manual

#endif  // CHAINPERF_MANUAL_MAN_PAGE_H_
