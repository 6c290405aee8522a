// The command line of `chainperf <ip> capacity <workload> --slo EXPR [--flag value ...]`: the
// search's own flags, and bench's flags of the workload and its keys, which every trial runs
// with. Flags that set the rate or would end a trial early are the search's to choose and are
// refused (--rate, --duration, --stages, --threshold, --abort-on-fail), as are those of a run
// over several processes (--shard, --start-at) and the live metrics (--metrics).
//
// Everything is read before anything is dialled: an unusable command line, key or report path
// is one error line. So is a --trial or --confirm too short to see an overload of one
// --precision step at --min-rate (ShortestTrial): it is refused, naming the shortest that would
// do, rather than lengthened behind the user's back.
//
// Pure functions over their arguments and the files they name; thread-safe.
#ifndef CHAINPERF_CAPACITY_FLAGS_H_
#define CHAINPERF_CAPACITY_FLAGS_H_

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/inputs.h"
#include "capacity/search.h"
#include "common/flags.h"
#include "report/model/threshold.h"

namespace capacity {

struct Settings {
  // Each trial's inputs; the rate plan is set for each trial.
  bench::Inputs bench;
  std::vector<report::Threshold> slos;
  SearchSettings search;
  std::chrono::nanoseconds trial = std::chrono::seconds(5);     // measured, per trial
  std::chrono::nanoseconds warmup = std::chrono::seconds(1);    // before it, not measured
  std::chrono::nanoseconds confirm = std::chrono::seconds(10);  // 0: no confirming trial
  // The longest wait between trials for the node to drain what the last one left.
  std::chrono::nanoseconds settle = std::chrono::seconds(30);
  std::string report_path;
  std::vector<std::string> arguments;  // the words after "capacity", for the record
};

// The settings of `args` (the words after "capacity"), with `help` set for -h or --help (the
// other members then unset); or one error line (without the line feed and the command's
// prefix). `now` is the current time and `env_key` CHAINPERF_PRIVKEY (null when unset), as
// bench::LoadInputs reads them.
struct Parsed {
  Settings settings;
  bool help = false;
};
[[nodiscard]] common::Result<Parsed> ParseSettings(std::span<const std::string_view> args,
                                                   std::chrono::system_clock::time_point now,
                                                   const char* env_key);

// The shortest measured time, whole seconds, in which a trial at `rate` is sure to fail an
// overload of one `precision` step (judge.h, ShortestWindowS): a trial's window is its whole
// seconds.
std::chrono::seconds ShortestTrial(double precision, double rate);

// The help text, several lines, each ending in a line feed.
std::string Help();

// The rows of the table that ParseSettings reads (its own and bench's workload flags), for the
// manual page and the shell completion.
std::vector<common::FlagDoc> FlagDocs();

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_FLAGS_H_
