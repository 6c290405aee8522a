// Fixed runs for the tests of the summary and the report files.
#ifndef CHAINPERF_REPORT_MODEL_TEST_RECORD_H_
#define CHAINPERF_REPORT_MODEL_TEST_RECORD_H_

#include <chrono>
#include <cmath>
#include <functional>
#include <random>

#include "report/model/run.h"

namespace report {

// normperf at 100 writes a second for 10 s, a closed-loop run: 1000 calls, 980 accepted, 12
// refused under seven texts (one with a line feed, one lumped), 8 failed (5 Unavailable, 3
// DeadlineExceeded); service times 900 x 1 ms, 90 x 5 ms, 9 x 50 ms, 1 x 2 s; every call
// 250 us late, every preparation 85 us; no response times (FixedClosedRunWithResponse has
// them); ten seconds of series.
inline Run FixedRecord() {
  Run r;
  r.command = "normperf";
  r.workload = "norm";
  r.loop = Loop::kClosed;
  r.node = "127.0.0.1:8802";
  r.arguments = {"pub:02ab", "16", "100", "10"};
  r.plan = RatePlan::Constant(100, 10'000'000'000);
  r.keys = 1;
  r.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714564800123));
  r.end = r.start + std::chrono::seconds(10);
  r.wall_s = 10;
  Counters& c = r.counters;
  c.offered = c.sent = 1000;
  c.accepted = 980;
  c.refused = 12;
  c.failed = 8;
  c.failed_by_code[14] = 5;
  c.failed_by_code[4] = 3;
  const struct {
    int n;
    int64_t ns;
  } latencies[] = {{900, 1'000'000}, {90, 5'000'000}, {9, 50'000'000}, {1, 2'000'000'000}};
  for (const auto& [n, ns] : latencies) {
    for (int i = 0; i < n; ++i) r.service.Record(ns);
  }
  for (int i = 0; i < 1000; ++i) {
    r.lateness.Record(250'000);
    r.signing.Record(85'000);
  }
  r.refusals = {
      {"ErrTxFeeTooLow", 5}, {"ErrNoBalance", 2}, {"a\nb", 1}, {"t4", 1}, {"t5", 1}, {"t6", 1},
      {"(other)", 1}};
  const int64_t start_s = 1714564800;
  for (int s = 0; s < 10; ++s) {
    Second second;
    second.unix_s = start_s + s;
    second.offered = second.sent = 100;
    second.accepted = 98;
    second.refused = s == 3 ? 2 : 1;
    second.failed = s == 3 ? 0 : 1;
    Histogram h;
    for (int i = 0; i < 100; ++i) h.Record(1'000'000 + s * 10'000 + i * 1000);
    second.service = SparseHistogram::Of(h);
    r.series.push_back(std::move(second));
  }
  return r;
}

// FixedRecord with response times: each call's service time plus its 250 us of lateness.
inline Run FixedClosedRunWithResponse() {
  Run r = FixedRecord();
  r.response = r.service;
  Histogram shifted;
  const struct {
    int n;
    int64_t ns;
  } latencies[] = {{900, 1'250'000}, {90, 5'250'000}, {9, 50'250'000}, {1, 2'000'250'000}};
  for (const auto& [n, ns] : latencies) {
    for (int i = 0; i < n; ++i) shifted.Record(ns);
  }
  r.response = shifted;
  return r;
}

// Draws one time in ns.
using Draw = std::function<double(std::mt19937_64&)>;

// An open-loop run of bench norm, `seconds` at `rate` calls a second, its response and service
// times drawn by `draw`. Runs differ a little from one another, as real ones do: every time of
// a run is scaled by a factor of its own, about 2% apart.
inline Run SyntheticRun(int seconds, int rate, const Draw& draw, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double run_factor = std::exp(0.02 * std::normal_distribution<double>()(rng));
  Run r;
  r.command = "bench";
  r.workload = "norm";
  r.node = "127.0.0.1";
  r.plan = RatePlan::Constant(rate, int64_t{seconds} * 1'000'000'000);
  const int64_t start_s = 1'700'000'000;
  r.start = std::chrono::system_clock::time_point(std::chrono::seconds(start_s));
  r.end = r.start + std::chrono::seconds(seconds);
  r.wall_s = r.active_s = seconds;
  for (int s = 0; s < seconds; ++s) {
    Histogram h;
    for (int k = 0; k < rate; ++k) h.Record(static_cast<int64_t>(run_factor * draw(rng)));
    Second sec;
    sec.unix_s = start_s + s;
    sec.offered = sec.sent = sec.accepted = static_cast<uint64_t>(rate);
    sec.response = sec.service = SparseHistogram::Of(h);
    r.response.Merge(h);
    r.service.Merge(h);
    r.series.push_back(std::move(sec));
  }
  r.counters.offered = r.counters.sent = r.counters.accepted = uint64_t(seconds) * rate;
  return r;
}

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_TEST_RECORD_H_
