/*
 * Turns a Run into JSON in three forms that share one builder, HeadJson, which lays out everything
 * but the seconds and leaves "series" an empty list. RunToJson fills that list with documents,
 * FiguresJson drops it along with the bucket lists, and RunJson writes the text itself and puts
 * the seconds in when it comes to that key. The text of a second comes from AppendSecond in both
 * full forms, so the document and the text agree on it. Members keep the order in which they are
 * added, because the document is an ordered_json.
 */
#include "report/files/run_json.h"

#include <charconv>

#include "report/model/format.h"
#include "report/model/threshold.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

int64_t UnixNs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The reader takes back the count, sum, min, max and each bucket's index and count; it skips the
// mean, the percentiles and the bucket bounds, which are derived.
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
  // Rising i gives the ascending indexes that the reader insists on.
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

// Only the start rate, arrivals and stages are read back; the total duration and the expected
// arrivals come from the plan's own methods.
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
  // The reader takes its keys from the same table, so a name changed there changes what is written
  // and what is asked for together.
  for (const CounterField& f : kCounterFields) j[std::string(f.name)] = c.*f.member;
  return j;
}

void AppendNumber(int64_t v, std::string& out) {
  // Twenty characters are the most a 64-bit value needs, as in -9223372036854775808, so to_chars
  // cannot run out of room and its error code is not looked at.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void AppendNumber(uint64_t v, std::string& out) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// `before` (the separator and the key, plain ASCII) and the value.
template <typename T>
void AppendMember(std::string_view before, T value, std::string& out) {
  out += before;
  AppendNumber(value, out);
}

void AppendSparse(const SparseHistogram& h, std::string& out) {
  AppendMember("\"count\":", h.count, out);
  AppendMember(",\"sum_ns\":", h.sum, out);
  AppendMember(",\"min_ns\":", h.min, out);
  AppendMember(",\"max_ns\":", h.max, out);
  out += ",\"buckets\":[";
  bool first = true;
  for (const auto& [index, count] : h.buckets) {
    out += first ? "[" : ",[";
    first = false;
    AppendNumber(int64_t{index}, out);
    out += ',';
    AppendNumber(count, out);
    out += ']';
  }
  out += "]}";
}

// One second as compact JSON, written straight from the record: the series is the bulk of a
// long run's report, and a document of it would take many times the memory of its text.
void AppendSecond(const Second& s, std::string& out) {
  // Field names go out without escaping, so the tables must hold names that need none in JSON.
  out += '{';
  AppendMember("\"unix_s\":", s.unix_s, out);
  for (const SecondCountField& f : kSecondCountFields) {
    out += ",\"";
    out += f.name;
    out += "\":";
    AppendNumber(s.*f.member, out);
  }
  // Readable percentiles before the histograms they come from.
  Histogram whole[std::size(kSecondHistogramFields)];
  for (size_t i = 0; i < std::size(kSecondHistogramFields); ++i) {
    // The sparse buckets are spread into a full Histogram just to take percentiles; the lists
    // further down come from the sparse form.
    whole[i] = (s.*kSecondHistogramFields[i].member).ToHistogram();
    for (const auto& [suffix, q] : {std::pair{"_p50_ns\":", 0.50}, std::pair{"_p99_ns\":", 0.99}}) {
      out += ",\"";
      out += kSecondHistogramFields[i].name;
      out += suffix;
      AppendNumber(whole[i].Percentile(q), out);
    }
  }
  for (const SecondHistogramField& f : kSecondHistogramFields) {
    out += ",\"";
    out += f.name;
    out += "\":{";
    AppendSparse(s.*f.member, out);
  }
  out += '}';
}

// With the default strict handler dump() throws on bytes that are not UTF-8, and one such string
// would cost the whole report.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Appends `j` laid out for reading at nesting `depth`: an object one member a line, indented by
// two spaces a level; a list one element a line, each element compact.
void AppendLaidOut(const Json& j, int depth, std::string& out) {
  // At depth 1 members stand 4 spaces in and the closing bracket 2, which is what substr(2)
  // leaves.
  const std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
  if (j.is_object() && !j.empty()) {
    out += '{';
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += it == j.begin() ? "\n" : ",\n";
      // The key becomes a JSON string on its way into Dump, which quotes and escapes it.
      out += indent + Dump(it.key()) + ": ";
      AppendLaidOut(it.value(), depth + 1, out);
    }
    out += '\n' + indent.substr(2) + '}';
  } else if (j.is_array() && !j.empty()) {
    out += '[';
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += it == j.begin() ? "\n" : ",\n";
      out += indent + Dump(*it);
    }
    out += '\n' + indent.substr(2) + ']';
  } else {
    // Empty objects and lists also land here and stay on one line as {} or [].
    out += Dump(j);
  }
}

Json WatchJson(const Watch& w) {
  return Json{{"mode", w.mode},
              {"poll_ns", w.poll_ns},
              {"blocks_read", w.blocks_read},
              {"max_blocks_behind", w.max_blocks_behind},
              {"chain_changes", w.chain_changes},
              {"commits_returned", w.commits_returned},
              {"lag", HistogramJson(w.lag)}};
}

// The document of everything but the series, which is left an empty list.
Json HeadJson(const Run& run) {
  Json j;
  j["command"] = run.command;
  j["workload"] = run.workload;
  j["loop"] = LoopName(run.loop);
  j["node"] = run.node;
  j["arguments"] = run.arguments;
  j["plan"] = PlanJson(run.plan);
  j["shard"] = Json{{"index", run.shard_index}, {"count", run.shard_count}};
  j["seed"] = run.seed;
  j["max_inflight"] = run.max_inflight;
  j["connections"] = run.connections;
  j["keys"] = run.keys;
  j["signer_threads"] = run.signer_threads;
  if (!run.pool.empty()) j["pool"] = run.pool;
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
  Json histograms = Json::object();
  for (const HistogramField& f : kHistogramFields) {
    histograms[std::string(f.name)] = HistogramJson(run.*f.member);
  }
  j["histograms"] = std::move(histograms);
  // A closed-loop report lacks these keys altogether; the reader counts them among the optional
  // ones.
  if (run.loop == Loop::kOpen) {
    j["tool_cpu_seconds"] = run.tool_cpu_s;
    j["cores"] = run.cores;
    j["verdict"] = run.verdict.tool_bound ? kToolBound : kNodeBound;
    j["tool_limits"] = run.verdict.reasons;
  }
  if (run.commit_tracking) j["watcher"] = WatchJson(run.watch);
  // Keeps the place of the series ahead of the thresholds; RunJson writes the seconds on reaching
  // this key.
  j["series"] = Json::array();
  j["thresholds"] = ThresholdsJson(run.thresholds);
  return j;
}

}  // namespace

nlohmann::ordered_json RunToJson(const Run& run) {
  Json j = HeadJson(run);
  // ordered_json keeps its members in a vector, so adding one to j would leave this reference
  // dangling.
  Json& series = j["series"];
  std::string text;
  for (const Second& s : run.series) {
    text.clear();
    AppendSecond(s, text);
    series.push_back(Json::parse(text));
  }
  return j;
}

std::string FiguresJson(const Run& run, const nlohmann::ordered_json& extra) {
  Json j = HeadJson(run);
  j.erase("series");
  for (auto& [name, h] : j["histograms"].items()) h.erase("buckets");
  if (j.contains("watcher")) j["watcher"]["lag"].erase("buckets");
  // A name the run already has is overwritten where it stands; a new one goes to the end.
  for (const auto& [key, value] : extra.items()) j[key] = value;
  return Dump(j) + "\n";
}

std::string RunJson(const Run& run, bool indent, const nlohmann::ordered_json& extra) {
  Json head = HeadJson(run);
  for (const auto& [key, value] : extra.items()) head[key] = value;
  std::string out = "{";
  for (auto it = head.begin(); it != head.end(); ++it) {
    if (it != head.begin()) out += ',';
    if (indent) out += "\n  ";
    out += Dump(it.key()) + (indent ? ": " : ":");
    // Just a series with seconds in it is written by hand below; an empty one goes out as [] like
    // other values.
    if (it.key() != "series" || run.series.empty()) {
      if (indent) {
        AppendLaidOut(it.value(), 1, out);
      } else {
        out += Dump(it.value());
      }
      continue;
    }
    out += '[';
    for (size_t i = 0; i < run.series.size(); ++i) {
      if (i > 0) out += ',';
      // The same 4 spaces AppendLaidOut would give a list element at depth 1.
      if (indent) out += "\n    ";
      AppendSecond(run.series[i], out);
    }
    out += indent ? "\n  ]" : "]";
  }
  out += indent ? "\n}\n" : "}\n";
  return out;
}

}  // namespace report
