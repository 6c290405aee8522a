// A rate curve file: the arrivals a second a run aims at, second by second, as a CSV of
// `seconds,rate` rows, and how bench turns it into a rate plan.
//
//   # comment lines start with '#'; blank lines and a header row "seconds,rate" are skipped
//   # mix: norm=812,transfer=188     (optional: the share of each workload, for bench mix)
//   seconds,rate
//   0,100          from second 0 the rate is 100 a second
//   10,1000        from second 10, 1000: a step, no ramp between rows
//   12,100
//   60,0           the last row ends the curve at second 60; its rate must be 0
//
// The curve is a step function: each row's rate holds from its time until the next row's
// (steps, because a replayed chain is counted per second and each second's count is what
// should be sent in it again; a ramp is written as finer steps). Times start at 0 and rise;
// rates are 0 to common::kMaxRate. `--speed K` replays the curve K times faster: every time K
// times shorter and every rate K times higher, the same arrivals in 1/K of the time (a day's
// curve at K = 24 in an hour); `--scale X` multiplies every rate, the times as they are.
// Shards split the plan as they split any plan.
//
// Pure functions, thread-safe; reading the file is LoadCurveFile's only effect.
#ifndef CHAINPERF_BENCH_CURVE_FILE_H_
#define CHAINPERF_BENCH_CURVE_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "report/model/run.h"

namespace bench {

struct CurvePoint {
  double seconds = 0;
  double rate = 0;

  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

struct Curve {
  std::vector<CurvePoint> points;  // at least two; the last one's rate is 0
  std::string mix;                 // the "# mix:" line's text, trimmed; empty without one

  friend bool operator==(const Curve&, const Curve&) = default;
};

// The most rows a curve file may have: a day second by second, with room.
inline constexpr size_t kMaxCurveRows = 200'000;

// The curve of a file's `text`, or one error line (naming the line when one is wrong) to
// follow "the rate curve FILE: ".
[[nodiscard]] common::Result<Curve> ParseCurve(std::string_view text);

// The text of `curve` as ParseCurve reads it: the mix line when there is one, the header
// row, then one row a point. `comment` (may be empty) becomes a comment line first.
std::string CurveText(const Curve& curve, std::string_view comment);

// The rate plan of `curve` with times divided by `speed` and rates times speed and `scale`:
// one stage of duration 0 for each change of rate (a step) and one of constant rate for each
// row, the times rounded to whole nanoseconds from the start, so the plan ends exactly at the
// curve's end over speed. REQUIRES: speed > 0, scale >= 0.
report::RatePlan CurvePlan(const Curve& curve, double speed, double scale);

// "FILE, speed K, scale X": what a run's record says of a plan made from a curve file.
std::string CurveSetupText(const std::string& path, double speed, double scale);

// The curve of the file at `path`, or one error line naming the file.
[[nodiscard]] common::Result<Curve> LoadCurveFile(const std::string& path);

}  // namespace bench

#endif  // CHAINPERF_BENCH_CURVE_FILE_H_
