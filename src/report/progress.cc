#include "report/progress.h"

#include <algorithm>
#include <utility>

#include "common/number.h"
#include "report/format.h"

namespace report {

std::optional<std::chrono::nanoseconds> ProgressInterval(const char* env) {
  if (env == nullptr || *env == '\0') return std::nullopt;
  std::string_view text(env);
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\n\v\f\r")));
  double s = 0;
  if (common::ParseDecimal(text, &s) != common::NumberError::kNone || s <= 0 || s > 1e6) {
    return std::nullopt;
  }
  return std::max(kMinProgressInterval, std::chrono::nanoseconds(static_cast<int64_t>(s * 1e9)));
}

std::string ProgressLine(double elapsed_s, const Totals& now, const Totals& before, double span_s) {
  const uint64_t step_calls = now.calls() - before.calls();
  const Histogram step = now.latency.Since(before.latency);
  std::string line = "progress " + FormatSeconds(elapsed_s) + ": " + std::to_string(now.calls()) +
                     " calls, " + std::to_string(now.accepted) + " accepted, " +
                     std::to_string(now.refused) + " refused, " + std::to_string(now.failed) +
                     " failed, " + FormatRate(span_s > 0 ? step_calls / span_s : 0);
  line += step.count() > 0 ? ", p99 " + FormatDuration(step.Percentile(0.99)) : ", p99 -";
  return line;
}

Progress::Progress(const Recorder& recorder, std::chrono::nanoseconds interval,
                   std::function<void(std::string_view line)> write_line)
    : recorder_(recorder),
      write_line_(std::move(write_line)),
      before_(recorder.Snapshot()),
      before_ns_(recorder.ElapsedNs()),
      ticker_(std::make_unique<Ticker>(interval, [this] { Tick(); })) {}

void Progress::Tick() {
  const int64_t now_ns = recorder_.ElapsedNs();
  Totals now = recorder_.Snapshot();
  write_line_(ProgressLine(now_ns / 1e9, now, before_, (now_ns - before_ns_) / 1e9));
  before_ = std::move(now);
  before_ns_ = now_ns;
}

}  // namespace report
