#include "bench/schedule.h"

#include <algorithm>
#include <cmath>

namespace bench {

RateCurve::RateCurve(const report::RatePlan& plan) {
  double from_rate = plan.start_rate;
  int64_t at = 0;
  for (const report::RateStage& s : plan.stages) {
    // A stage of no time is a step: the rate jumps to its target.
    if (s.duration_ns <= 0) {
      from_rate = s.target;
      continue;
    }
    segments_.push_back({at, s.duration_ns, from_rate, s.target, total_});
    total_ += (from_rate + s.target) / 2 * (static_cast<double>(s.duration_ns) / 1e9);
    at += s.duration_ns;
    ends_.push_back(at);
    from_rate = s.target;
  }
}

double RateCurve::ArrivalsBy(int64_t t_ns) const {
  for (const Segment& s : segments_) {
    if (t_ns >= s.from_ns + s.duration_ns) continue;
    const double t = static_cast<double>(std::max<int64_t>(0, t_ns - s.from_ns)) / 1e9;
    const double d = static_cast<double>(s.duration_ns) / 1e9;
    return s.cumulative_before + s.r0 * t + (s.r1 - s.r0) * t * t / (2 * d);
  }
  return total_;
}

double RateCurve::RateAt(int64_t t_ns) const {
  for (const Segment& s : segments_) {
    if (t_ns < s.from_ns || t_ns >= s.from_ns + s.duration_ns) continue;
    return s.r0 + (s.r1 - s.r0) * static_cast<double>(t_ns - s.from_ns) / s.duration_ns;
  }
  return 0;
}

double RateCurve::PeakRate() const {
  double peak = 0;
  for (const Segment& s : segments_) peak = std::max({peak, s.r0, s.r1});
  return peak;
}

std::optional<int64_t> RateCurve::TimeOf(double m) const {
  if (!(m < total_) || m < 0) return std::nullopt;
  // The segment holding m: the last one whose arrivals start at or below m (a segment of rate
  // 0 to 0 is never the last such one, since the next starts at the same count). A binary
  // search: a curve replayed second by second has thousands of segments.
  const auto after =
      std::upper_bound(segments_.begin(), segments_.end(), m,
                       [](double mark, const Segment& s) { return mark < s.cumulative_before; });
  if (after == segments_.begin()) return std::nullopt;
  const Segment* seg = &*(after - 1);
  const double x = m - seg->cumulative_before;
  const double d = static_cast<double>(seg->duration_ns) / 1e9;
  const double a = (seg->r1 - seg->r0) / (2 * d);
  const double b = seg->r0;
  // Solve a t^2 + b t = x for the smallest t >= 0, in the form that stays exact when a is 0.
  const double disc = b * b + 4 * a * x;
  const double denom = b + std::sqrt(std::max(0.0, disc));
  double t = denom > 0 ? 2 * x / denom : 0;
  int64_t ns = static_cast<int64_t>(std::llround(t * 1e9));
  ns = std::clamp<int64_t>(ns, 0, seg->duration_ns - 1);
  return seg->from_ns + ns;
}

double ExpDraw(uint64_t bits) {
  // A uniform in [0, 1) from the top 53 bits; -log(1 - u) is then finite.
  const double u = static_cast<double>(bits >> 11) * 0x1.0p-53;
  return -std::log1p(-u);
}

Schedule::Schedule(const report::RatePlan& plan, ShardSpec shard, uint64_t seed)
    : curve_(plan), shard_(shard), poisson_(plan.arrivals == "poisson"), rng_(seed) {}

double Schedule::NextMark() {
  if (!poisson_) return static_cast<double>(k_);
  poisson_sum_ += ExpDraw(rng_());
  return poisson_sum_;
}

std::optional<Arrival> Schedule::Next() {
  while (!done_) {
    const double m = NextMark();
    const std::optional<int64_t> t = curve_.TimeOf(m);
    const uint64_t k = k_++;
    if (!t) {
      done_ = true;
      break;
    }
    if (static_cast<int>(k % static_cast<uint64_t>(shard_.count)) != shard_.index) continue;
    return Arrival{k, seq_++, *t};
  }
  return std::nullopt;
}

}  // namespace bench
