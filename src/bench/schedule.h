// The arrival schedule of a bench run: pure functions from (rate plan, shard, seed) to the
// intended times of the arrivals, in nanoseconds after the run's time 0. No clock inside.
//
// The plan's rate r(t) is piecewise linear, with steps where a stage of no time sets a new
// rate (a rate curve's steps, bench/curve_file.h); A(t) is the number of arrivals it asks for by t
// (the area under r). Arrival k of the whole run (k = 0, 1, 2, ...) is due at the time t with
// A(t) = m_k: m_k = k for uniform arrivals (evenly spaced within every second, so a second at
// a constant integer rate R holds exactly R of them), and m_k = E_0 + ... + E_k with E_i drawn
// from Exp(1) for Poisson arrivals (a Poisson process of rate r(t)). The draws come from a
// stream seeded with `seed` alone, the same in every shard. Shard I of N offers the arrivals
// with k % N == I, so the N shards together offer exactly the arrivals of one process.
//
// Not thread-safe; one Schedule per thread that needs one.
#ifndef CHAINPERF_BENCH_SCHEDULE_H_
#define CHAINPERF_BENCH_SCHEDULE_H_

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "report/model/run.h"

namespace bench {

struct ShardSpec {
  int index = 0;
  int count = 1;
};

// A(t) of a plan and its inverse. Immutable, thread-safe.
class RateCurve {
 public:
  explicit RateCurve(const report::RatePlan& plan);

  // The arrivals asked for in [0, t_ns); t_ns past the end counts the whole plan.
  double ArrivalsBy(int64_t t_ns) const;
  // The rate at t_ns, arrivals a second (0 outside the plan).
  double RateAt(int64_t t_ns) const;
  // The earliest time t (ns) with A(t) = m; nothing when m is not below the whole plan's
  // arrivals (the arrival would fall at or after the end).
  std::optional<int64_t> TimeOf(double m) const;
  int64_t end_ns() const { return ends_.empty() ? 0 : ends_.back(); }
  // The highest rate anywhere in the plan.
  double PeakRate() const;

 private:
  struct Segment {
    int64_t from_ns;
    int64_t duration_ns;
    double r0;  // rate at from_ns
    double r1;  // rate at from_ns + duration_ns
    double cumulative_before;
  };
  std::vector<Segment> segments_;
  std::vector<int64_t> ends_;
  double total_ = 0;
};

struct Arrival {
  uint64_t k = 0;     // number in the whole run
  uint64_t seq = 0;   // number in this shard: 0, 1, 2, ...
  int64_t due_ns = 0;  // intended time after the run's time 0
};

class Schedule {
 public:
  Schedule(const report::RatePlan& plan, ShardSpec shard, uint64_t seed);

  // The shard's next arrival, or nothing once the plan is over.
  std::optional<Arrival> Next();
  // When the plan ends, ns after time 0.
  int64_t end_ns() const { return curve_.end_ns(); }

 private:
  // The m of arrival k_ (advancing the Poisson stream when it applies).
  double NextMark();

  RateCurve curve_;
  ShardSpec shard_;
  bool poisson_;
  std::mt19937_64 rng_;
  uint64_t k_ = 0;
  uint64_t seq_ = 0;
  double poisson_sum_ = 0;
  bool done_ = false;
};

// The exponential draw used for Poisson arrivals, from one 64-bit output of the engine.
double ExpDraw(uint64_t bits);

}  // namespace bench

#endif  // CHAINPERF_BENCH_SCHEDULE_H_
