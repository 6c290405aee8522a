// The tool's command line: help text and dispatch to the commands through one command table.
#ifndef CHAINPERF_TOOL_DISPATCH_H_
#define CHAINPERF_TOOL_DISPATCH_H_

#include <span>
#include <string_view>
#include <vector>

#include "common/flags.h"

namespace tool {

// What the manual page and the shell completion say of one command, from the command table.
struct CommandManual {
  std::string_view name;
  bool takes_node = true;                   // chainperf IP name ...; false: chainperf name ...
  std::string_view arguments;               // the words after the name
  std::string_view summary;                 // what it does, one sentence
  std::vector<common::FlagDoc> flags;       // every row of its flag table; none for the five
  std::vector<std::string_view> workloads;  // the words its first argument may be; or none
  bool file_arguments = false;              // its words beside the flags are files
  bool in_help = false;                     // one of the five, which the help lists
};

// Every command of the command table, in its order.
std::vector<CommandManual> Manual();

// Prints the help lines of the five commands to standard output.
void LoadHelp();

// Whether the command `words` run catches SIGINT and SIGTERM itself (bench, capacity, pool), so
// the caller leaves SetUpReporting out for it.
bool CatchesItsOwnSignals(std::span<const std::string_view> words);

// Runs the command line `words` (word 0 is the program, word 1 the node's address, word 2 the
// command, then its arguments) and returns the process's exit status: no words after the
// program or "-h" as word 1 print the help without dialling; "merge", "compare" or "pool" as
// word 1 runs tool::Merge, tool::Compare or tool::Pool on the words after it, and "bench" or
// "capacity" as word 2 runs tool::Bench or tool::Capacity against word 1, all without createConn
// and with their own exit status (tool/command.h). Otherwise createConn(word 1), then the help
// for no command or "-h", the command for one of the five names with exactly its number of
// words, "参数错误" (no line end) for a wrong number, nothing for any other word; these return 0
// when the command is done (1 when the run's report file could not be written).
int Main(std::span<const std::string_view> words);

}  // namespace tool

#endif  // CHAINPERF_TOOL_DISPATCH_H_
