#include "tool/capacity.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "bench/open_loop_run.h"
#include "capacity/flags.h"
#include "capacity/output.h"
#include "capacity/trial.h"
#include "common/console.h"
#include "common/json_text.h"
#include "report/model/recorder.h"
#include "tool/command.h"
#include "types/library_logs.h"

namespace tool {

int Capacity(std::string_view ip, std::span<const std::string_view> args) {
  constexpr Command kCapacity("capacity");
  common::Result<capacity::Parsed> parsed = capacity::ParseSettings(
      args, std::chrono::system_clock::now(), std::getenv("CHAINPERF_PRIVKEY"));
  if (parsed.err) return kCapacity.Refuse(parsed.err);
  if (parsed.value.help) return PrintHelp(capacity::Help());
  const capacity::Settings& settings = parsed.value.settings;
  if (common::Error err = bench::CheckNodes(ip, settings.bench.options.route,
                                            settings.bench.options.commit_quorum)) {
    return kCapacity.Refuse(err);
  }

  // As bench: one malloc arena, and only the command's own lines on standard error.
  mallopt(M_ARENA_MAX, 1);
  types::SilenceLibraryLogs();
  // One for the whole search: a signal ends the trial under way, and the search with it.
  bench::StopFlags* stop = CatchStop();

  capacity::SearchRecord record;
  record.node = std::string(ip);
  record.settings = &settings;
  record.start = std::chrono::system_clock::now();
  const int64_t begin = report::NowNs();
  common::Write(common::Stream::kErr, capacity::StartLine(settings));
  capacity::TrialRunner runner(std::string(ip), settings, stop);
  runner.Begin();
  record.mempool_baseline = runner.mempool_baseline();
  record.answer = capacity::Search(settings.search, [&](const capacity::TrialRequest& request) {
    capacity::Trial trial = runner.Run(request);
    common::Write(common::Stream::kErr, capacity::TrialLine(trial));
    const capacity::TrialResult result{trial.judgement.outcome, trial.judgement.bound};
    record.trials.push_back(std::move(trial));
    return stop->stop ? capacity::TrialResult{capacity::TrialOutcome::kStopped, 0} : result;
  });
  record.wall_s = static_cast<double>(report::NowNs() - begin) / 1e9;

  common::Write(common::Stream::kErr, capacity::AnswerLine(record));
  common::Write(common::Stream::kOut, common::JsonText(capacity::SearchJson(record, false)) + "\n");
  const bool written = WriteReportFile(settings.report_path, [&] {
    return capacity::WriteSearchReport(record, settings.report_path);
  });
  EndIfStopped(*stop);
  const capacity::SearchAnswer& a = record.answer;
  const bool answered = a.result == capacity::SearchResult::kCapacity ||
                        a.result == capacity::SearchResult::kAboveMax ||
                        (a.result == capacity::SearchResult::kToolBound && a.held > 0);
  return ExitStatus(answered ? Outcome::kPassed : Outcome::kFailed, written);
}

}  // namespace tool
