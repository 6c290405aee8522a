#include "tool/run_report.h"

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
#include "metrics/run_metrics.h"
#include "report/progress.h"
#include "report/report_file.h"
#include "report/summary.h"

namespace tool {

report::Recorder* run_recorder = nullptr;

namespace {

// The process's settings and its one run; guarded by run_mu.
std::mutex run_mu;
ReportSettings settings;
report::RunRecord pending;  // what the caller knows of the run; the recorder fills the rest
report::Progress* progress = nullptr;
bool finished = false;
metrics::RunMetrics* run_metrics = nullptr;  // set before any other thread starts, never freed
// The rate the running command aims at, for the metrics endpoint's scrapes (which do not take
// run_mu); the command tells it after the run has begun.
std::atomic<double> metrics_target_rate{0};

// The figures the metrics endpoint shows: the run's calls and the rate it aims at.
metrics::ToolState MetricsState(const report::Totals& totals, double target_rate) {
  metrics::ToolState s = metrics::FromTotals(totals);
  if (target_rate > 0) s.target_rate = target_rate;
  return s;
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
  const int64_t latency = report::NowNs() - start_ns;
  if (code != 0) {
    rec->RecordFailed(code, latency, lag_ns);
  } else if (refusal != nullptr) {
    rec->RecordRefused(*refusal, latency, lag_ns);
  } else {
    rec->RecordAccepted(latency, lag_ns);
  }
}

void RecordPreparation(int64_t start_ns) {
  if (report::Recorder* rec = run_recorder; rec != nullptr) {
    rec->RecordPreparation(report::NowNs() - start_ns);
  }
}

void BeginRun(std::string_view node, std::string_view command,
              std::span<const std::string_view> args, std::optional<size_t> private_key) {
  std::lock_guard<std::mutex> lock(run_mu);
  if (!settings.active() || run_recorder != nullptr) return;
  if (!settings.report_path.empty()) {
    auto [kind, err] = report::ReportKindOf(settings.report_path);
    if (err) {
      common::PrintLine(common::Stream::kErr, err.message());
      settings.report_path.clear();
    }
  }
  pending.command = std::string(command);
  pending.node = std::string(node);
  std::vector<std::string> words(args.begin(), args.end());
  pending.arguments = private_key
                          ? report::RedactPrivateKey(std::move(words), *private_key, PublicKeyOf)
                          : std::move(words);
  // A command that takes a key signs, that is prepares, each of its writes.
  pending.has_preparation = private_key.has_value();
  // Never freed: workers still running when the process ends may record into it.
  run_recorder = new report::Recorder();
  if (settings.progress) {
    progress = new report::Progress(*run_recorder, *settings.progress, [](std::string_view line) {
      common::PrintLine(common::Stream::kErr, line);
    });
  }
  if (run_metrics != nullptr) {
    run_metrics->Begin(pending.command, [rec = run_recorder] {
      return MetricsState(rec->Snapshot(), metrics_target_rate.load(std::memory_order_relaxed));
    });
  }
}

void SetTargetRate(double per_second) {
  std::lock_guard<std::mutex> lock(run_mu);
  pending.target_rate = per_second;
  metrics_target_rate.store(per_second, std::memory_order_relaxed);
}

void EndRun() {
  std::lock_guard<std::mutex> lock(run_mu);
  if (run_recorder == nullptr || finished) return;
  finished = true;
  if (progress != nullptr) progress->Stop();
  report::RunRecord run = run_recorder->Finish();
  run.command = pending.command;
  run.node = pending.node;
  run.arguments = pending.arguments;
  run.target_rate = pending.target_rate;
  run.has_preparation = pending.has_preparation;
  if (settings.summary) common::Write(common::Stream::kErr, report::Summary(run));
  if (!settings.report_path.empty()) {
    if (common::Error err = report::WriteReport(run, settings.report_path); err) {
      common::PrintLine(common::Stream::kErr, err.message());
    }
  }
  if (run_metrics != nullptr) run_metrics->End(MetricsState(run.totals, run.target_rate));
}

}  // namespace tool
