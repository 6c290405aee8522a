#include "capacity/command.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "bench/open_loop_run.h"
#include "capacity/flags.h"
#include "capacity/output.h"
#include "capacity/trial.h"
#include "client/signals.h"
#include "common/console.h"
#include "common/json_text.h"
#include "report/files/report_file.h"
#include "report/model/recorder.h"
#include "report/model/threshold.h"
#include "types/library_logs.h"

namespace capacity {

int Main(std::string_view ip, std::span<const std::string_view> args) {
  Prepared prepared =
      PrepareSettings(args, std::chrono::system_clock::now(), std::getenv("CHAINPERF_PRIVKEY"));
  if (prepared.exit_status) {
    if (!prepared.out.empty()) common::Write(common::Stream::kOut, prepared.out);
    if (!prepared.err.empty()) common::Write(common::Stream::kErr, prepared.err);
    return *prepared.exit_status;
  }
  const Settings& settings = prepared.settings;

  // As bench: one malloc arena, and only the command's own lines on standard error.
  mallopt(M_ARENA_MAX, 1);
  types::SilenceLibraryLogs();
  // Never freed: the signal catcher's thread may set it until the process ends. One for the
  // whole search: a signal ends the trial under way, and the search with it.
  auto* stop = new bench::StopFlags();
  client::CatchStopSignals([stop](int sig) {
    stop->signal = sig;
    stop->interrupted = true;
    stop->stop = true;
  });

  Record record;
  record.node = std::string(ip);
  record.settings = &settings;
  record.start = std::chrono::system_clock::now();
  const int64_t begin = report::NowNs();
  common::Write(common::Stream::kErr, StartLine(settings));
  TrialRunner runner(std::string(ip), settings, stop);
  runner.Begin();
  record.mempool_baseline = runner.mempool_baseline();
  record.answer = Search(settings.search, [&](const TrialRequest& request) {
    Trial trial = runner.Run(request);
    common::Write(common::Stream::kErr, TrialLine(trial));
    const TrialOutcome outcome = trial.judgement.outcome;
    record.trials.push_back(std::move(trial));
    return stop->stop ? TrialOutcome::kStopped : outcome;
  });
  record.wall_s = static_cast<double>(report::NowNs() - begin) / 1e9;

  common::Write(common::Stream::kErr, AnswerLine(record));
  common::Write(common::Stream::kOut, common::JsonText(SearchJson(record, false)) + "\n");
  bool report_failed = false;
  if (!settings.report_path.empty()) {
    if (common::Error err = WriteSearchReport(record, settings.report_path); err) {
      common::PrintLine(common::Stream::kErr, err.message());
      report_failed = true;
    }
  }
  if (stop->interrupted && stop->signal != 0) client::EndAsSignalWould(stop->signal);
  const SearchAnswer& a = record.answer;
  const bool answered = a.result == SearchResult::kCapacity ||
                        a.result == SearchResult::kAboveMax ||
                        (a.result == SearchResult::kToolBound && a.held > 0);
  if (!answered) return report::kThresholdExitStatus;
  return report_failed ? report::kReportFailedExitStatus : bench::kExitOk;
}

}  // namespace capacity
