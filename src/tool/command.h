// The command layer: what every command of the tool does the same way, written once. Each
// command (the five, bench, capacity, history, merge, compare, pool) is a row of the dispatch table
// (dispatch.cc) whose function reads its flags with a common::FlagTable into typed inputs, hands
// them to its engine, and ends here:
//  - its error lines carry its name ("bench: "), whatever part of the program found the fault;
//  - its help goes to standard output with status 0;
//  - SIGINT and SIGTERM are caught into one set of stop flags (CatchStop) and, once everything
//    is written, end the process as the signal would have (EndIfStopped);
//  - its report file is written with one failure line (WriteReportFile);
//  - its exit status comes from what it came to (ExitStatus), the statuses listed here once.
#ifndef CHAINPERF_TOOL_COMMAND_H_
#define CHAINPERF_TOOL_COMMAND_H_

#include <functional>
#include <string>
#include <string_view>

#include "bench/open_loop_run.h"
#include "common/error.h"

namespace tool {

// The exit statuses of the tool's commands (the five specified commands end with 0).
inline constexpr int kExitOk = 0;
// Only the report file could not be written; the run itself is done and given out.
inline constexpr int kExitReportFailed = 1;
// Unusable arguments, key, input file or report path: nothing was run.
inline constexpr int kExitUsage = 2;
// compare: a judged change is worse (set apart from a failed threshold's status).
inline constexpr int kExitWorse = 98;
// A threshold or service level failed, --abort-on-fail stopped a run, or no rate held.
inline constexpr int kExitFailed = 99;

// Every status above with what it means, for the manual page.
struct ExitStatusDoc {
  int status;
  std::string_view meaning;
};
inline constexpr ExitStatusDoc kExitStatuses[] = {
    {kExitOk,
     "the command is done (the five node commands always end so, unless their private "
     "key cannot be used)"},
    {kExitReportFailed, "only the report file could not be written; the run itself is done"},
    {kExitUsage, "unusable arguments, private key, input file or report path: nothing was run"},
    {kExitWorse, "compare: a judged figure is worse"},
    {kExitFailed,
     "a threshold or service level failed, --abort-on-fail stopped the run, or no "
     "rate held (capacity)"},
};

// What a command's run came to.
enum class Outcome { kPassed, kWorse, kFailed };

// kExitFailed or kExitWorse for those outcomes; for a pass, kExitReportFailed when the report
// file was not written, else kExitOk.
int ExitStatus(Outcome outcome, bool report_written);

// One command's voice. Thread-safe (lines go through common/console.h).
class Command {
 public:
  explicit constexpr Command(std::string_view name) : name_(name) {}

  std::string_view name() const { return name_; }

  // Writes "<name>: <message>" and a line feed to standard error, then `usage` (lines ending in
  // line feeds, may be empty); returns kExitUsage.
  int Refuse(std::string_view message, std::string_view usage = {}) const;
  int Refuse(const common::Error& err, std::string_view usage = {}) const {
    return Refuse(err.message(), usage);
  }

  // Writes "<name>: <line>" and a line feed to standard error.
  void Say(std::string_view line) const;

 private:
  std::string_view name_;
};

// Writes `help` and then VersionLine() to standard output; returns kExitOk.
int PrintHelp(std::string_view help);

// The last line of every command's help, so that a pasted help says which build it was:
// "chainperf 0.1.0-g1a2b3c4 (the manual: man chainperf)" and a line feed.
std::string VersionLine();

// When `path` is not empty, writes the report with `write`; a failure is its error on one line
// of standard error. Returns false only when a report asked for was not written.
bool WriteReportFile(std::string_view path, const std::function<common::Error()>& write);

// Catches SIGINT and SIGTERM (client::CatchStopSignals): the first sets the flags (stop,
// interrupted, the signal), a second ends the process at once. The flags are never freed: the
// catcher's thread may set them until the process ends. REQUIRES: called once, before any
// other thread exists.
bench::StopFlags* CatchStop();

// When a signal stopped the command, ends the process as that signal would have; else returns.
void EndIfStopped(const bench::StopFlags& stop);

}  // namespace tool

#endif  // CHAINPERF_TOOL_COMMAND_H_
