#include "report/json_report.h"

#include "report/format.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

Json HistogramJson(const Histogram& h) {
  Json j;
  j["count"] = h.count();
  j["min_ns"] = h.min();
  j["mean_ns"] = h.Mean();
  j["p50_ns"] = h.Percentile(0.50);
  j["p90_ns"] = h.Percentile(0.90);
  j["p99_ns"] = h.Percentile(0.99);
  j["p99_9_ns"] = h.Percentile(0.999);
  j["max_ns"] = h.max();
  // Each bucket holds the values from lower_ns up to but not including upper_ns.
  Json buckets = Json::array();
  h.ForEachBucket([&](int64_t lower, int64_t upper, uint64_t count) {
    buckets.push_back(Json{{"lower_ns", lower}, {"upper_ns", upper}, {"count", count}});
  });
  j["buckets"] = std::move(buckets);
  return j;
}

}  // namespace

nlohmann::ordered_json RunRecordToJson(const RunRecord& run) {
  const Totals& t = run.totals;
  Json j;
  j["command"] = run.command;
  j["node"] = run.node;
  j["arguments"] = run.arguments;
  j["start"] = FormatTime(run.start);
  j["end"] = FormatTime(run.end);
  j["wall_seconds"] = run.wall_s;
  j["schedule_seconds"] = run.schedule_s > 0 ? Json(run.schedule_s) : Json(nullptr);
  j["target_rate"] = run.target_rate > 0 ? Json(run.target_rate) : Json(nullptr);
  j["achieved_rate"] = run.AchievedRate();
  j["calls"] = t.calls();
  j["accepted"] = t.accepted;
  j["refused"] = t.refused;
  j["failed"] = t.failed;
  Json refusals = Json::array();
  for (const RefusalCount& r : run.refusals) {
    refusals.push_back(Json{{"text", r.text}, {"count", r.count}});
  }
  j["refusals"] = std::move(refusals);
  Json failures = Json::array();
  for (const FailureCount& f : Failures(t)) {
    failures.push_back(Json{{"code", f.code}, {"name", f.name}, {"count", f.count}});
  }
  j["failures"] = std::move(failures);
  j["latency"] = HistogramJson(t.latency);
  j["pacing_lag"] = HistogramJson(t.lag);
  if (run.has_preparation) j["preparation"] = HistogramJson(t.preparation);
  Json series = Json::array();
  for (const SeriesPoint& p : run.series) {
    series.push_back(Json{{"t_seconds", p.t_s},
                          {"span_seconds", p.span_s},
                          {"calls", p.calls},
                          {"accepted", p.accepted},
                          {"refused", p.refused},
                          {"failed", p.failed},
                          {"p50_ns", p.p50_ns},
                          {"p99_ns", p.p99_ns}});
  }
  j["series"] = std::move(series);
  j["series_truncated"] = run.series_truncated;
  return j;
}

std::string JsonReport(const RunRecord& run) {
  return RunRecordToJson(run).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace report
