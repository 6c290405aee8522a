// The tool's command line: help text and dispatch to the five commands.
#ifndef CHAINPERF_TOOL_DISPATCH_H_
#define CHAINPERF_TOOL_DISPATCH_H_

#include <span>
#include <string_view>

namespace tool {

// Prints the six help lines to standard output.
void LoadHelp();

// Whether `words` run `bench`, which sets up its own signals and reporting (the caller leaves
// SetUpReporting out for it).
bool IsBench(std::span<const std::string_view> words);

// Runs the command line `words` (word 0 is the program, word 1 the node's address, word 2 the
// command, then its arguments): no words after the program or "-h" as word 1 print the help
// without dialling; otherwise createConn(word 1), then the help for no command or "-h", the
// command for one of the five names with exactly its number of words, "参数错误" (no line
// end) for a wrong number, nothing for any other word. Returns when the command is done.
// "bench" as word 2 runs bench::Main instead, without createConn, and ends the process with
// its exit status.
void Main(std::span<const std::string_view> words);

}  // namespace tool

#endif  // CHAINPERF_TOOL_DISPATCH_H_
