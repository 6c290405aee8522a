#include "tool/run_report.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/crypto/crypto.h"
#include "common/hex.h"
#include "metrics/run_metrics.h"
#include "report/progress.h"
#include "report/report_file.h"
#include "report/summary.h"
#include "tool/output.h"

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

// The figures the metrics endpoint shows: the run's calls and the rate it aims at.
metrics::ToolState MetricsState(const report::Totals& totals, double target_rate) {
  metrics::ToolState s = metrics::FromTotals(totals);
  if (target_rate > 0) s.target_rate = target_rate;
  return s;
}

// Commands whose first argument is a private key.
bool TakesPrivateKey(std::string_view command) {
  return command == "normperf" || command == "normput";
}

double TargetRate(std::string_view command, std::span<const std::string_view> args) {
  std::string_view rate;
  if (command == "transferperf" && args.size() > 3) rate = args[3];
  if (command == "normperf" && args.size() > 2) rate = args[2];
  if (rate.empty()) return 0;
  char* end = nullptr;
  std::string text(rate);
  double v = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0' && v > 0 ? v : 0;
}

// Waits for SIGINT or SIGTERM, ends the run, then ends the process with the signal's default
// action.
void WaitForSignal(sigset_t set) {
  int sig = 0;
  if (sigwait(&set, &sig) != 0) return;
  EndRun();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  std::_Exit(128 + sig);  // not reached: the default action of both signals ends the process
}

}  // namespace

ReportSettings ReportSettings::FromEnvironment() {
  ReportSettings s;
  s.summary =
      report::ShouldPrintSummary(isatty(STDERR_FILENO) == 1, std::getenv("CHAINPERF_SUMMARY"));
  s.progress = report::ProgressInterval(std::getenv("CHAINPERF_PROGRESS"));
  const char* path = std::getenv("CHAINPERF_REPORT");
  if (path != nullptr) s.report_path = path;
  if (const char* addr = std::getenv("CHAINPERF_METRICS"); addr != nullptr) {
    s.metrics_address = addr;
  }
  return s;
}

void SetUpReporting(const ReportSettings& s) {
  {
    std::lock_guard<std::mutex> lock(run_mu);
    settings = s;
  }
  if (!s.active()) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForSignal, set).detach();
  if (!s.metrics_address.empty()) {
    run_metrics = metrics::RunMetrics::StartOrExit(s.metrics_address).release();
  }
}

std::optional<std::string> PublicKeyOf(std::string_view privkey_hex) {
  auto [driver, err] = common::crypto::New("secp256k1");
  if (err) return std::nullopt;
  auto [bytes, hex_err] = common::FromHex(privkey_hex);
  if (hex_err) return std::nullopt;
  auto [key, key_err] = driver->PrivKeyFromBytes(bytes);
  if (key_err || key == nullptr) return std::nullopt;
  auto pub = key->PubKey();
  if (pub == nullptr) return std::nullopt;
  return pub->KeyString();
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
              std::span<const std::string_view> args) {
  std::lock_guard<std::mutex> lock(run_mu);
  if (!settings.active() || run_recorder != nullptr) return;
  if (!settings.report_path.empty()) {
    auto [kind, err] = report::ReportKindOf(settings.report_path);
    if (err) {
      PrintLine(Stream::kErr, err.message());
      settings.report_path.clear();
    }
  }
  pending.command = std::string(command);
  pending.node = std::string(node);
  std::vector<std::string> words(args.begin(), args.end());
  pending.arguments = TakesPrivateKey(command)
                          ? report::RedactPrivateKey(std::move(words), 0, PublicKeyOf)
                          : std::move(words);
  pending.target_rate = TargetRate(command, args);
  pending.has_preparation = TakesPrivateKey(command);
  // Never freed: workers still running when the process ends may record into it.
  run_recorder = new report::Recorder();
  if (settings.progress) {
    progress = new report::Progress(*run_recorder, *settings.progress,
                                    [](std::string_view line) { PrintLine(Stream::kErr, line); });
  }
  if (run_metrics != nullptr) {
    run_metrics->Begin(pending.command, [rec = run_recorder, rate = pending.target_rate] {
      return MetricsState(rec->Snapshot(), rate);
    });
  }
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
  if (settings.summary) Write(Stream::kErr, report::Summary(run));
  if (!settings.report_path.empty()) {
    if (common::Error err = report::WriteReport(run, settings.report_path); err) {
      PrintLine(Stream::kErr, err.message());
    }
  }
  if (run_metrics != nullptr) run_metrics->End(MetricsState(run.totals, run.target_rate));
}

}  // namespace tool
