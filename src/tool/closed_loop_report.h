// The run report of the tool: measurement of the calls, and the summary, progress lines and
// report file that CHAINPERF_SUMMARY, CHAINPERF_PROGRESS and CHAINPERF_REPORT ask for, and the
// metrics endpoint that CHAINPERF_METRICS asks for.
//
// With none of them active nothing is measured, no thread is started and no signal is
// touched, so the tool's output stays exactly what the commands print.
#ifndef CHAINPERF_TOOL_CLOSED_LOOP_REPORT_H_
#define CHAINPERF_TOOL_CLOSED_LOOP_REPORT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/recorder.h"

namespace tool {

// What the environment asks for.
struct ReportSettings {
  bool summary = false;
  std::optional<std::chrono::nanoseconds> progress;
  std::string report_path;      // empty: no report file
  std::string metrics_address;  // empty: no metrics endpoint
  // One line for each variable that is set to a value it does not understand (and ignores).
  std::vector<std::string> warnings;

  bool active() const {
    return summary || progress.has_value() || !report_path.empty() || !metrics_address.empty();
  }

  // From CHAINPERF_SUMMARY (and whether standard error is a terminal), CHAINPERF_PROGRESS,
  // CHAINPERF_REPORT and CHAINPERF_METRICS.
  static ReportSettings FromEnvironment();
};

// Takes the settings for the whole process and prints their warnings on standard error. When
// they are active, catches SIGINT and SIGTERM (client::CatchStopSignals): the first ends the run
// (summary, report) and then the process as the signal would have, a second ends the process
// at once. With a metrics address, starts serving it, or ends the process with status 2 and one
// line when it cannot. Call once from main before anything starts a thread (gRPC's threads must
// inherit the blocked signals).
void SetUpReporting(const ReportSettings& settings);

// The recorder of the running command; null when reporting is off or no command runs. Set
// before the command starts any worker and never freed.
extern report::Recorder* run_recorder;

// The time to measure from: report::NowNs() while a run is measured, else 0 (not read).
inline int64_t MeasureStart() { return run_recorder != nullptr ? report::NowNs() : 0; }

// Records one call handed to gRPC at `start_ns` (from MeasureStart) whose cycle began
// `lag_ns` late: failed when `code` (a gRPC status code) is not 0, else refused with the
// node's text when `refusal` is set, else accepted. No-op while no run is measured.
void RecordCall(int code, const std::string* refusal, int64_t start_ns, int64_t lag_ns);

// Records the preparation of one write that began at `start_ns` (from MeasureStart).
void RecordPreparation(int64_t start_ns);

// Starts measuring the command `command` on `node` with its arguments `args` (those after the
// command's name), of which args[*private_key], when given, is a private key: the run names
// its public key instead. No-op when reporting is off. False, after one line on standard error,
// when the report file (CHAINPERF_REPORT) could not be written: the command must not run.
[[nodiscard]] bool BeginRun(std::string_view node, std::string_view command,
              std::span<const std::string_view> args, std::optional<size_t> private_key);

// The calls a second the running command aims at, as the command itself works it out from its
// arguments, for `duration_s` cycles of one second (0: without end); without it, a run has no
// target (single calls). No-op without a run.
void SetTargetRate(double per_second, int64_t duration_s);

// Ends the run: stops the progress lines, prints the summary and writes the report file, once
// (whichever of the command's end and a signal comes first). No-op without a run. False when
// the report file could not be written (one line on standard error says why).
bool EndRun();

// The secp256k1 public key of the private key in hex, as the report names it; nothing when
// client::DecodePrivKey refuses the text.
std::optional<std::string> PublicKeyOf(std::string_view privkey_hex);

}  // namespace tool

#endif  // CHAINPERF_TOOL_CLOSED_LOOP_REPORT_H_
