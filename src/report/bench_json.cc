/*
 * Builds the JSON document of a bench run from small parts: each helper turns one piece of the
 * record into a JSON value, BenchRecordToJson joins them under fixed keys, and BenchJson prints
 * the result. The ordered JSON type keeps the keys in the order of insertion. The keys are a
 * contract with the reader in bench_merge.cc, which refuses a report that lacks one it asks for;
 * rates, percentiles and threshold results are written too, but it does not read them back.
 */
#include "report/bench_json.h"

#include "report/format.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

// An int64_t holds nanoseconds since 1970 until the year 2262.
int64_t UnixNs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Json HistogramJson(const Histogram& h) {
  Json j;
  j["count"] = h.count();
  j["sum_ns"] = h.sum();
  j["min_ns"] = h.min();
  j["max_ns"] = h.max();
  j["mean_ns"] = h.Mean();
  j["p50_ns"] = h.Percentile(0.50);
  j["p90_ns"] = h.Percentile(0.90);
  j["p99_ns"] = h.Percentile(0.99);
  j["p99_9_ns"] = h.Percentile(0.999);
  Json buckets = Json::array();
  // Goes up by index, which the reader relies on: it refuses buckets that are not in ascending
  // order.
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    if (h.BucketCount(i) == 0) continue;
    buckets.push_back(Json{{"index", i},
                           {"lower_ns", Histogram::BucketLower(i)},
                           {"upper_ns", Histogram::BucketUpper(i)},
                           {"count", h.BucketCount(i)}});
  }
  j["buckets"] = std::move(buckets);
  return j;
}

// The short form: a bucket with index 12 and 3 values becomes [12,3]. The buckets are written in
// the order they are held, so they must already be ascending to be read back.
Json SparseJson(const SparseHistogram& h) {
  Json buckets = Json::array();
  for (const auto& [index, count] : h.buckets) buckets.push_back(Json::array({index, count}));
  return Json{{"count", h.count},
              {"sum_ns", h.sum},
              {"min_ns", h.min},
              {"max_ns", h.max},
              {"buckets", std::move(buckets)}};
}

// The duration and the expected arrivals are worked out from the plan for whoever reads the text;
// the start rate, the arrivals and the stages are enough to rebuild it.
Json PlanJson(const RatePlan& plan) {
  Json stages = Json::array();
  for (const RateStage& s : plan.stages) {
    stages.push_back(Json{{"duration_ns", s.duration_ns}, {"target", s.target}});
  }
  return Json{{"start_rate", plan.start_rate},
              {"stages", std::move(stages)},
              {"arrivals", plan.arrivals},
              {"duration_ns", plan.DurationNs()},
              {"expected_arrivals", plan.ExpectedArrivals()}};
}

// Here failed is one total; its split by status is the separate "failures" list of the document.
Json CountersJson(const BenchCounters& c) {
  return Json{{"offered", c.offered},
              {"sent", c.sent},
              {"dropped", c.dropped},
              {"accepted", c.accepted},
              {"refused", c.refused},
              {"failed", c.failed},
              {"unanswered", c.unanswered},
              {"late", c.late},
              {"late_due_to_signing", c.late_due_to_signing},
              {"committed", c.committed},
              {"not_committed", c.not_committed}};
}

// The percentiles are ready to read, but a merge needs the whole histograms beside them: the p99
// of two shards cannot be worked out from their two p99 values.
Json SecondJson(const BenchSecond& s) {
  return Json{{"unix_s", s.unix_s},
              {"offered", s.offered},
              {"sent", s.sent},
              {"dropped", s.dropped},
              {"accepted", s.accepted},
              {"refused", s.refused},
              {"failed", s.failed},
              {"committed", s.committed},
              {"in_flight", s.in_flight},
              {"response_p50_ns", s.response.ToHistogram().Percentile(0.50)},
              {"response_p99_ns", s.response.ToHistogram().Percentile(0.99)},
              {"service_p50_ns", s.service.ToHistogram().Percentile(0.50)},
              {"service_p99_ns", s.service.ToHistogram().Percentile(0.99)},
              {"commit_p50_ns", s.commit.ToHistogram().Percentile(0.50)},
              {"commit_p99_ns", s.commit.ToHistogram().Percentile(0.99)},
              {"response", SparseJson(s.response)},
              {"service", SparseJson(s.service)},
              {"commit", SparseJson(s.commit)}};
}

}  // namespace

nlohmann::ordered_json BenchRecordToJson(const BenchRecord& run) {
  Json j;
  j["command"] = "bench";
  j["workload"] = run.workload;
  j["node"] = run.node;
  j["arguments"] = run.arguments;
  j["plan"] = PlanJson(run.plan);
  j["shard"] = Json{{"index", run.shard_index}, {"count", run.shard_count}};
  j["seed"] = run.seed;
  j["max_inflight"] = run.max_inflight;
  j["connections"] = run.connections;
  j["keys"] = run.keys;
  j["signer_threads"] = run.signer_threads;
  j["commit_timeout_ns"] = run.commit_timeout_ns;
  j["commit_tracking"] = run.commit_tracking;
  j["start"] = FormatTime(run.start);
  j["start_unix_ns"] = UnixNs(run.start);
  j["end"] = FormatTime(run.end);
  j["end_unix_ns"] = UnixNs(run.end);
  j["wall_seconds"] = run.wall_s;
  j["active_seconds"] = run.active_s;
  j["interrupted"] = run.interrupted;
  j["counters"] = CountersJson(run.counters);
  j["sent_rate"] = run.SentRate();
  j["committed_rate"] = run.CommittedRate();
  j["achieved_ratio"] = run.AchievedRatio();
  Json failures = Json::array();
  // Unused codes are left out. The reader adds each count it finds to the slot of its code, so an
  // absent code adds nothing.
  for (int code = 0; code < kStatusSlots; ++code) {
    if (run.counters.failed_by_code[code] == 0) continue;
    failures.push_back(Json{{"code", code},
                            {"name", StatusCodeName(code)},
                            {"count", run.counters.failed_by_code[code]}});
  }
  j["failures"] = std::move(failures);
  Json refusals = Json::array();
  for (const RefusalCount& r : run.refusals) {
    refusals.push_back(Json{{"text", r.text}, {"count", r.count}});
  }
  j["refusals"] = std::move(refusals);
  // An empty histogram is written as well, since the reader requires each of these six names.
  j["histograms"] = Json{{"response", HistogramJson(run.response)},
                         {"service", HistogramJson(run.service)},
                         {"lateness", HistogramJson(run.lateness)},
                         {"signing", HistogramJson(run.signing)},
                         {"commit", HistogramJson(run.commit)},
                         {"commit_block", HistogramJson(run.commit_block)}};
  Json series = Json::array();
  // The reader wants unix_s to rise strictly from one entry to the next, so the record's series
  // must be in that order.
  for (const BenchSecond& s : run.series) series.push_back(SecondJson(s));
  j["series"] = std::move(series);
  Json thresholds = Json::array();
  for (const ThresholdResult& t : run.thresholds) {
    thresholds.push_back(
        Json{{"expression", t.expression}, {"measured", t.measured}, {"passed", t.passed}});
  }
  j["thresholds"] = std::move(thresholds);
  return j;
}

std::string BenchJson(const BenchRecord& run, bool indent) {
  // An indent of -1 selects dump's one-line form. The replace handler matters for texts that came
  // from outside, such as refusals: with the default handler, bytes that are not UTF-8 would
  // throw.
  return BenchRecordToJson(run).dump(indent ? 2 : -1, ' ', false,
                                     Json::error_handler_t::replace) +
         "\n";
}

}  // namespace report
