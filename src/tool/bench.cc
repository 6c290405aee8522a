#include "tool/bench.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "bench/emit.h"
#include "bench/flags.h"
#include "bench/inputs.h"
#include "bench/open_loop_run.h"
#include "common/console.h"
#include "metrics/run_metrics.h"
#include "report/files/report_file.h"
#include "tool/command.h"
#include "types/library_logs.h"

namespace tool {

int Bench(std::string_view ip, std::span<const std::string_view> args) {
  constexpr Command kBench("bench");
  const auto now = std::chrono::system_clock::now();
  const bench::Getenv env = [](std::string_view name) {
    return std::getenv(std::string(name).c_str());
  };
  common::Result<bench::Options> parsed = bench::ParseFlags(args, now, env);
  if (parsed.err) return kBench.Refuse(parsed.err);
  if (parsed.value.help) return PrintHelp(bench::Help());
  if (common::Error err = bench::CheckNodes(ip, parsed.value.route, parsed.value.commit_quorum)) {
    return kBench.Refuse(err);
  }
  common::Result<bench::Inputs> loaded =
      bench::LoadInputs(std::move(parsed.value), now, std::getenv("CHAINPERF_PRIVKEY"));
  if (loaded.err) return kBench.Refuse(loaded.err);
  const bench::Options& o = loaded.value.options;

  // One malloc arena: calls and per-second tallies are allocated on the sending thread and
  // freed on the reply and folding threads, and with glibc's arena per thread that pattern made
  // a run at 1000/s grow from 29 MiB to 155 MiB in 80 s; with one arena it stays flat.
  mallopt(M_ARENA_MAX, 1);
  // Standard error carries only the command's own lines.
  types::SilenceLibraryLogs();
  bench::StopFlags* stop = CatchStop();
  // After the signal mask, which the endpoint's threads inherit; before anything is sent.
  std::unique_ptr<metrics::RunMetrics> live;
  if (!o.metrics_address.empty()) {
    auto [m, err] = metrics::RunMetrics::Start(o.metrics_address);
    if (!m) {
      common::PrintLine(common::Stream::kErr, err);
      return kExitUsage;
    }
    live = std::move(m);
  }

  bench::OpenLoopRun run(ip, args, std::move(loaded.value), stop);
  run.Dial();
  run.ProbeNode();
  run.WriteKeysToRead();
  run.Start(live.get());
  run.Execute();
  report::Run record = run.Record();
  const bool passed = bench::Emit(&record, run.inputs().thresholds);
  const std::string& path = run.inputs().options.report_path;
  const bool written = WriteReportFile(path, [&] { return report::WriteReport(record, path); });
  bench::EndLive(record, live.get());
  // Interrupted: everything is written; the process ends as the signal would have ended it.
  EndIfStopped(*stop);
  return ExitStatus(passed && !run.aborted() ? Outcome::kPassed : Outcome::kFailed, written);
}

}  // namespace tool
