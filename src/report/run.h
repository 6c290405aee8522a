// What a run of a command measured, as plain values: the input of the summary, the progress
// lines and the report files. The Recorder fills the measured part; the caller names the
// command, its arguments and the rate it aimed at. Plain values, not thread-safe.
#ifndef CHAINPERF_REPORT_RUN_H_
#define CHAINPERF_REPORT_RUN_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_code.h"
#include "report/histogram.h"

namespace report {

// gRPC status codes are 0 (OK) to 16 (Unauthenticated); anything else is counted in one more
// slot.
inline constexpr int kStatusCodes = common::kStatusCodeCount;
inline constexpr int kStatusSlots = kStatusCodes + 1;

// The name of a status code as the tool's error lines spell it (common::StatusCodeName:
// "Canceled", "Unavailable"); "(other)", the name of the shared slot, outside 0..16.
std::string_view StatusCodeName(int code);

// The counters and histograms of a run at one moment. Plain value.
struct Totals {
  uint64_t accepted = 0;
  uint64_t refused = 0;  // answered by the node with a refusal text
  uint64_t failed = 0;   // ended with a status other than a reply
  std::array<uint64_t, kStatusSlots> failed_by_code{};
  Histogram latency;      // hand-over to reply, every call whatever its outcome
  Histogram lag;          // how late each cycle started against its schedule
  Histogram preparation;  // building and signing a write, where a command does that

  uint64_t calls() const { return accepted + refused + failed; }
};

// One step of the per-second series: the calls that ended in (t_s - span_s, t_s], seconds
// after the start. span_s is 1 except for the last step and after a late sample.
struct SeriesPoint {
  double t_s = 0;
  double span_s = 0;
  uint64_t calls = 0;
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  int64_t p50_ns = 0;  // latency percentiles of the calls of this step; 0 without calls
  int64_t p99_ns = 0;

  friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

struct RefusalCount {
  std::string text;
  uint64_t count = 0;

  friend bool operator==(const RefusalCount&, const RefusalCount&) = default;
};

// The text under which refusals are counted once the distinct texts are too many.
inline constexpr std::string_view kOtherText = "(other)";

struct RunRecord {
  // Set by the caller.
  std::string command;                 // "normperf"
  std::string node;                    // the node's address as given
  std::vector<std::string> arguments;  // as given, with any private key already replaced
  double target_rate = 0;              // calls per second aimed at; 0 when there is none
  bool has_preparation = false;        // the command prepares (encodes, signs) its writes

  // Measured.
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  double wall_s = 0;
  Totals totals;
  std::vector<RefusalCount> refusals;  // most frequent first, kOtherText last if present
  std::vector<SeriesPoint> series;
  bool series_truncated = false;  // the run outlasted the series, which kept its beginning

  double AchievedRate() const { return wall_s > 0 ? totals.calls() / wall_s : 0; }
};

struct FailureCount {
  int code = 0;  // kStatusCodes for codes outside 0..16
  std::string_view name;
  uint64_t count = 0;
};

// The non-zero failure counts by status code, most frequent first (ties by code).
std::vector<FailureCount> Failures(const Totals& totals);

// Returns `args` with args[index], a private key, replaced by what public_key_of makes of it,
// or by "(private key)" when that gives nothing: the key itself never leaves. An index past
// the end changes nothing.
std::vector<std::string> RedactPrivateKey(
    std::vector<std::string> args, size_t index,
    const std::function<std::optional<std::string>(std::string_view priv)>& public_key_of);

}  // namespace report

#endif  // CHAINPERF_REPORT_RUN_H_
