#include "report/model/figures_json.h"

#include <chrono>
#include <string>
#include <variant>

#include "common/overloaded.h"
#include "report/model/catalogue.h"
#include "report/model/format.h"
#include "report/model/threshold.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

int64_t UnixNs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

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

Json CountersJson(const Counters& c) {
  Json j = Json::object();
  for (const CounterField& f : kCounterFields) {
    if (!f.sparse || c.*f.member != 0) j[std::string(f.name)] = c.*f.member;
  }
  return j;
}

Json FailuresJson(const Counters& c) {
  Json failures = Json::array();
  for (int code = 0; code < kStatusSlots; ++code) {
    if (c.failed_by_code[code] == 0) continue;
    failures.push_back(
        Json{{"code", code}, {"name", StatusCodeName(code)}, {"count", c.failed_by_code[code]}});
  }
  return failures;
}

}  // namespace

nlohmann::ordered_json HistogramJson(const Histogram& h, bool buckets_too) {
  Json j;
  j["count"] = h.count();
  j["sum_ns"] = h.sum();
  j["min_ns"] = h.min();
  j["max_ns"] = h.max();
  j["mean_ns"] = h.Mean();
  for (const Percentile& p : kPercentiles) j[std::string(p.json_key)] = h.Percentile(p.q);
  if (!buckets_too) return j;
  Json buckets = Json::array();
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

namespace {

using common::Overloaded;

Json WatchJson(const Watch& w, bool buckets_too) {
  Json j;
  for (const WatchField& f : kWatchFields) {
    std::visit(
        Overloaded{[&](Histogram Watch::*m) { j[std::string(f.name)] = HistogramJson(w.*m, buckets_too);
                   },
                   [&](auto m) { j[std::string(f.name)] = w.*m; }},
        f.member);
  }
  return j;
}

// The members of what was run, in kSetupFields order.
void SetupJson(const RunSetup& s, Json& j) {
  for (const SetupField& f : kSetupFields) {
    Json v;
    std::visit(Overloaded{[&](Loop RunSetup::*m) { v = LoopName(s.*m); },
                          [&](RatePlan RunSetup::*m) { v = PlanJson(s.*m); },
                          [&](ShardMembers m) {
                            v = Json{{"index", s.*m.index}, {"count", s.*m.count}};
                          },
                          [&](auto m) { v = s.*m; }},
               f.member);
    if (f.optional && ((v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_number_integer() && v == 0))) {
      continue;
    }
    j[std::string(f.name)] = std::move(v);
  }
}

// The head of a report; without the histograms' buckets and the series' place when not
// `whole` (the figures).
Json HeadJson(const Run& run, bool whole) {
  Json j;
  SetupJson(run, j);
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
  j["failures"] = FailuresJson(run.counters);
  Json refusals = Json::array();
  for (const RefusalCount& r : run.refusals) {
    refusals.push_back(Json{{"text", r.text}, {"count", r.count}});
  }
  j["refusals"] = std::move(refusals);
  Json histograms = Json::object();
  for (const LatencyField& f : kLatencies) {
    if (f.sparse && (run.*f.member).count() == 0) continue;
    histograms[std::string(f.name)] = HistogramJson(run.*f.member, whole);
  }
  j["histograms"] = std::move(histograms);
  for (const KeyedDimension& d : kKeyedDimensions) {
    if ((run.*d.member).empty()) continue;
    Json list = Json::array();
    for (const KeyedFigures& k : run.*d.member) {
      Json one{{std::string(d.name), k.key},
               {"counters", CountersJson(k.figures.counters)},
               {"failures", FailuresJson(k.figures.counters)}};
      Json h = Json::object();
      for (const LatencyField& f : kLatencies) {
        if (f.sparse && (k.figures.*f.member).count() == 0) continue;
        h[std::string(f.name)] = HistogramJson(k.figures.*f.member, whole);
      }
      one["histograms"] = std::move(h);
      list.push_back(std::move(one));
    }
    j[std::string(d.plural)] = std::move(list);
  }
  if (run.loop == Loop::kOpen) {
    j["tool_cpu_seconds"] = run.tool_cpu_s;
    j["cores"] = run.cores;
    j["verdict"] = run.verdict.tool_bound ? kToolBound : kNodeBound;
    Json limits = Json::array();
    for (const LimitReached& l : run.verdict.limits) limits.push_back(l.measured);
    j["tool_limits"] = std::move(limits);
    if (!run.verdict.standout.empty()) j["standout_node"] = run.verdict.standout;
  }
  if (run.commit_tracking) j["watcher"] = WatchJson(run.watch, whole);
  if (whole) j["series"] = Json::array();
  j["thresholds"] = ThresholdsJson(run.thresholds);
  return j;
}

}  // namespace

nlohmann::ordered_json RunHeadJson(const Run& run) { return HeadJson(run, true); }

nlohmann::ordered_json FiguresDocument(const Run& run) { return HeadJson(run, false); }

}  // namespace report
