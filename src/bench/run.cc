#include "bench/run.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "bench/emit.h"
#include "bench/inputs.h"
#include "bench/open_loop_run.h"
#include "client/signals.h"
#include "common/console.h"
#include "metrics/run_metrics.h"
#include "types/library_logs.h"

namespace bench {

int Main(std::string_view ip, std::span<const std::string_view> args) {
  const Getenv env = [](std::string_view name) { return std::getenv(std::string(name).c_str()); };
  Prepared prepared =
      PrepareInputs(args, std::chrono::system_clock::now(), env, std::getenv("CHAINPERF_PRIVKEY"));
  if (prepared.exit_status) {
    if (!prepared.out.empty()) common::Write(common::Stream::kOut, prepared.out);
    if (!prepared.err.empty()) common::Write(common::Stream::kErr, prepared.err);
    return *prepared.exit_status;
  }
  const Inputs& in = prepared.inputs;

  // One malloc arena: calls and per-second tallies are allocated on the sending thread and
  // freed on the reply and folding threads, and with glibc's arena per thread that pattern made
  // a run at 1000/s grow from 29 MiB to 155 MiB in 80 s; with one arena it stays flat.
  mallopt(M_ARENA_MAX, 1);
  // Standard error carries only the command's own lines.
  types::SilenceLibraryLogs();
  // Never freed: the signal catcher's thread may set it until the process ends.
  auto* stop = new StopFlags();
  client::CatchStopSignals([stop](int sig) {
    stop->signal = sig;
    stop->interrupted = true;
    stop->stop = true;
  });
  // After the signal mask, which the endpoint's threads inherit; before anything is sent.
  std::unique_ptr<metrics::RunMetrics> live;
  if (!in.options.metrics_address.empty()) {
    auto [m, err] = metrics::RunMetrics::Start(in.options.metrics_address);
    if (!m) {
      common::PrintLine(common::Stream::kErr, err);
      return kExitUsage;
    }
    live = std::move(m);
  }

  OpenLoopRun run(ip, args, std::move(prepared.inputs), stop);
  run.Dial();
  run.ProbeCommits();
  run.WriteKeysToRead();
  run.Start(live.get());
  run.Execute();
  report::Run record = run.Record();
  const int status = Emit(&record, run.inputs().thresholds, run.inputs().options.report_path,
                          run.aborted(), live.get());
  // Interrupted: everything is written; the process ends as the signal would have ended it,
  // as the other commands do.
  if (record.interrupted && record.signal != 0) client::EndAsSignalWould(record.signal);
  return status;
}

}  // namespace bench
