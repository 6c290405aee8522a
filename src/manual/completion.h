// The bash completion of chainperf and of chainperf-devnode, written at build time from the same
// tables as the manual pages (man_page.h): the commands, each command's workloads and flags, the
// words a flag's value may be ("lean|grpc"), files where a flag or a command takes a file.
// Each script is self-contained (it needs no bash-completion helpers) and defines one function
// and one `complete` line, as bash-completion loads them on demand by the program's name.
// Pure functions, thread-safe.
#ifndef CHAINPERF_MANUAL_COMPLETION_H_
#define CHAINPERF_MANUAL_COMPLETION_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/flags.h"
#include "tool/dispatch.h"

namespace manual {

// The words a flag's value may be, when its placeholder lists them ("on|off|auto",
// "[=true|false]"); empty for any other value.
std::vector<std::string> ValueWords(const common::FlagDoc& flag);

// Whether a flag's value is a file name (its placeholder or what it needs says so).
bool TakesFile(const common::FlagDoc& flag);

std::string ToolCompletion(std::span<const tool::CommandManual> commands);
std::string DevnodeCompletion(std::span<const common::FlagDoc> flags);

}  // namespace manual

#endif  // CHAINPERF_MANUAL_COMPLETION_H_
