#include "tool/closed_loop_report.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "client/privkey.h"
#include "client/signals.h"
#include "common/console.h"
#include "common/version.h"
#include "metrics/run_metrics.h"
#include "report/files/report_file.h"
#include "report/model/summary.h"
#include "tool/command.h"

namespace tool {

report::Recorder* run_recorder = nullptr;

namespace {

// The process's settings and its one run; guarded by run_mu.
std::mutex run_mu;
ReportSettings settings;
report::RunSetup pending;  // what was run; the recorder measures the rest
report::Progress* progress = nullptr;
bool finished = false;
metrics::RunMetrics* run_metrics = nullptr;  // set before any other thread starts, never freed
// The rate the running command aims at, for the metrics endpoint's scrapes (which do not take
// run_mu); the command tells it after the run has begun.
std::atomic<double> metrics_target_rate{0};
// Set when a signal ends the run.
std::atomic<bool> interrupted{false};

// The figures the metrics endpoint shows: the run's calls and the rate it aims at.
metrics::ToolState MetricsState(report::Run run, double target_rate) {
  run.loop = report::Loop::kClosed;
  metrics::ToolState s{std::move(run), std::nullopt, std::nullopt};
  if (target_rate > 0) s.target_rate = target_rate;
  return s;
}

// What the commands send, for reports that compare or merge runs: the workload of bench that
// sends the same calls.
std::string_view WorkloadOf(std::string_view command) {
  if (command == "normperf" || command == "normput") return "norm";
  if (command == "normget") return "get";
  return "transfer";
}

}  // namespace

ReportSettings ReportSettings::FromEnvironment() {
  ReportSettings s;
  std::string warning;
  s.summary = report::ShouldPrintSummary(isatty(STDERR_FILENO) == 1,
                                         std::getenv("CHAINPERF_SUMMARY"), &warning);
  if (!warning.empty()) s.warnings.push_back(std::exchange(warning, {}));
  s.progress = report::ProgressInterval(std::getenv("CHAINPERF_PROGRESS"), &warning);
  if (!warning.empty()) s.warnings.push_back(std::exchange(warning, {}));
  const char* path = std::getenv("CHAINPERF_REPORT");
  if (path != nullptr) s.report_path = path;
  if (const char* addr = std::getenv("CHAINPERF_METRICS"); addr != nullptr) {
    s.metrics_address = addr;
  }
  return s;
}

void SetUpReporting(const ReportSettings& s) {
  for (const std::string& warning : s.warnings) common::PrintLine(common::Stream::kErr, warning);
  {
    std::lock_guard<std::mutex> lock(run_mu);
    settings = s;
  }
  if (!s.active()) return;
  // The first signal ends the run (summary, report), then the process as the signal would have.
  client::CatchStopSignals([](int sig) {
    interrupted = true;
    EndRun();
    client::EndAsSignalWould(sig);
  });
  if (!s.metrics_address.empty()) {
    run_metrics = metrics::RunMetrics::StartOrExit(s.metrics_address).release();
  }
}

std::optional<std::string> PublicKeyOf(std::string_view privkey_hex) {
  auto [key, err] = client::DecodePrivKey(privkey_hex);
  if (err) return std::nullopt;
  return key->PubKey()->KeyString();
}

void RecordCall(int code, const std::string* refusal, int64_t start_ns, int64_t lag_ns) {
  report::Recorder* rec = run_recorder;
  if (rec == nullptr) return;
  const int64_t sent = rec->At(start_ns);
  const int64_t done = rec->Now();
  const report::Outcome outcome = code != 0            ? report::Outcome::kFailed
                                  : refusal != nullptr ? report::Outcome::kRefused
                                                       : report::Outcome::kAccepted;
  rec->Call(outcome, code, refusal != nullptr ? std::string_view(*refusal) : std::string_view(),
            sent - lag_ns, sent, done);
}

void RecordPreparation(int64_t start_ns) {
  if (report::Recorder* rec = run_recorder; rec != nullptr) {
    rec->Signed(report::NowNs() - start_ns);
  }
}

bool BeginRun(std::string_view node, std::string_view command,
              std::span<const std::string_view> args, std::optional<size_t> private_key) {
  std::lock_guard<std::mutex> lock(run_mu);
  if (!settings.active() || run_recorder != nullptr) return true;
  if (!settings.report_path.empty()) {
    // Nothing is sent when the run's report could not be written at its end.
    if (common::Error err = report::CheckReportPath(settings.report_path); err) {
      common::PrintLine(common::Stream::kErr, err.message());
      return false;
    }
  }
  pending.command = std::string(command);
  pending.workload = std::string(WorkloadOf(command));
  pending.loop = report::Loop::kClosed;
  pending.node = std::string(node);
  std::vector<std::string> words(args.begin(), args.end());
  pending.arguments = private_key
                          ? report::RedactPrivateKey(std::move(words), *private_key, PublicKeyOf)
                          : std::move(words);
  // A command that takes a key signs, that is prepares, each of its writes.
  pending.keys = private_key.has_value() ? 1 : 0;
  pending.tool_version = std::string(common::ToolVersion());
  // Never freed: workers still running when the process ends may record into it.
  run_recorder = new report::Recorder();
  run_recorder->StartFolding();
  if (settings.progress) {
    progress = new report::Progress(*run_recorder, *settings.progress, report::Loop::kClosed,
                                    false,
                                    [](std::string_view line) { common::PrintLine(common::Stream::kErr, line); });
  }
  if (run_metrics != nullptr) {
    run_metrics->Begin(pending.command, [rec = run_recorder] {
      return MetricsState(rec->Snapshot(), metrics_target_rate.load(std::memory_order_relaxed));
    });
  }
  return true;
}

void SetTargetRate(double per_second, int64_t duration_s) {
  std::lock_guard<std::mutex> lock(run_mu);
  pending.plan = report::RatePlan::Constant(per_second, std::max<int64_t>(0, duration_s) *
                                                            1'000'000'000);
  metrics_target_rate.store(per_second, std::memory_order_relaxed);
}

bool EndRun() {
  std::lock_guard<std::mutex> lock(run_mu);
  if (run_recorder == nullptr || finished) return true;
  finished = true;
  if (progress != nullptr) progress->Stop();
  report::Run run = run_recorder->Finish(run_recorder->Now());
  run.setup() = pending;
  run.interrupted = interrupted;
  if (settings.summary) common::Write(common::Stream::kErr, report::Summary(run));
  const bool written = WriteReportFile(
      settings.report_path, [&] { return report::WriteReport(run, settings.report_path); });
  if (run_metrics != nullptr) run_metrics->End(MetricsState(run, run.TargetRate()));
  return written;
}

}  // namespace tool
