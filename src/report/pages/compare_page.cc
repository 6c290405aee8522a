/*
 * Renders a finished comparison of base and new runs three ways: a text table, a JSON object and
 * an HTML page. The text and the page share the helpers for figures, intervals and verdicts, so
 * both word a result alike, while the JSON carries the unformatted numbers. Two further checks
 * explain in a phrase why runs can't be compared, with an empty string for no objection. The three
 * renderers read the first base run for the workload, so runs.base must not be empty.
 */
#include "report/pages/compare_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"
#include "report/pages/page_parts.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

std::string Figure(const Change& c, double v) {
  // Durations are held as doubles of nanoseconds, so they are rounded to the nearest whole one,
  // not cut off.
  if (c.duration) return FormatDuration(static_cast<int64_t>(std::llround(v)));
  return FormatRate(v);
}

std::string Interval(const Change& c) {
  if (!c.judged) return "not judged";
  return FormatChange(c.low) + " to " + FormatChange(c.high);
}

std::string VerdictText(const Change& c, const CompareOptions& o) {
  if (c.verdict == ChangeVerdict::kBelowMinChange) {
    char buf[48];
    // min_change is a fraction: 0.05 prints as "below 5%", and %g keeps 0.025 as "2.5%" without
    // trailing zeros.
    std::snprintf(buf, sizeof buf, "below %g%%", o.min_change * 100);
    return buf;
  }
  return std::string(ChangeVerdictName(c.verdict));
}

// "3 base runs", "1 new run".
std::string Runs(size_t n, std::string_view side) {
  return std::to_string(n) + " " + std::string(side) + (n == 1 ? " run" : " runs");
}

// Widths count bytes. A string already at or over the width is returned whole, so a long cell
// pushes the later columns right and loses no text.
std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string PValue(double p) {
  char buf[32];
  // Small values get a fourth decimal: 0.0004 stays "0.0004" where three decimals would show
  // "0.000", and 0.0123 is "0.012".
  std::snprintf(buf, sizeof buf, p < 0.001 ? "%.4f" : "%.3f", p);
  return buf;
}

std::string DistanceLine(const Distance& d) {
  char ks[32];
  std::snprintf(ks, sizeof ks, "%.3f", d.ks);
  return std::string(LatencyName(d.latency)) + " distribution: KS distance " + ks + " at " +
         FormatDuration(d.at_ns) + ", p = " + PValue(d.p_value) +
         (d.changed ? ": the shape changed" : ": ~");
}

// Joins the worse figures in the order of c.changes, as in "p99 +12%, p50 +8.0%"; empty when none
// is worse.
std::string WorseList(const Comparison& c) {
  std::string out;
  for (const Change& ch : c.changes) {
    if (ch.verdict != ChangeVerdict::kWorse) continue;
    out += (out.empty() ? "" : ", ") + ch.metric + " " + FormatChange(ch.change);
  }
  return out;
}

std::string VerdictLine(const Comparison& c, const CompareOptions& o) {
  char min[32];
  std::snprintf(min, sizeof min, "%g%%", o.min_change * 100);
  if (c.AnyWorse()) return "verdict: worse (" + WorseList(c) + ")";
  return "verdict: no figure worse by " + std::string(min) + " or more";
}

Json HistogramFigures(const Histogram& h) {
  return Json{{"count", h.count()},
              {"p50_ns", h.Percentile(0.50)},
              {"p90_ns", h.Percentile(0.90)},
              {"p99_ns", h.Percentile(0.99)},
              {"p99_9_ns", h.Percentile(0.999)},
              {"max_ns", h.max()}};
}

Json RunFigures(const std::string& path, const Run& r) {
  Json j{{"report", path},
         {"start", FormatTime(r.start)},
         {"interrupted", r.interrupted},
         {"sent", r.counters.sent},
         {"accepted", r.counters.accepted},
         {"refused", r.counters.refused},
         {"failed", r.counters.failed},
         {"sent_rate", r.SentRate()}};
  if (r.commit_tracking) {
    j["committed"] = r.counters.committed;
    j["committed_rate"] = r.CommittedRate();
  }
  for (Latency l : kLatencies) {
    // WholeHistogram gives a pointer to a member of Run, which .* applies to this run. A latency
    // without samples gets no key, so a reader can tell "not measured" from zeros; the commit
    // figures above follow the same rule.
    const Histogram& h = r.*WholeHistogram(l);
    if (h.count() > 0) j[std::string(LatencyName(l))] = HistogramFigures(h);
  }
  return j;
}

Json SideJson(const std::vector<std::string>& paths, const std::vector<Run>& runs) {
  // Made an array explicitly, because a default Json is null and an empty list would be written as
  // null instead of [].
  Json list = Json::array();
  // The two vectors run in parallel: paths needs at least as many entries as runs, in the same
  // order.
  for (size_t i = 0; i < runs.size(); ++i) list.push_back(RunFigures(paths[i], runs[i]));
  return Json{{"runs", runs.size()}, {"reports", list}};
}

}  // namespace

std::string FormatChange(double change) {
  char buf[32];
  const double pct = change * 100;
  // The switch is at 9.95 and not 10 because %.1f would round from there to "10.0": 0.0994 gives
  // "+9.9%", 0.0996 gives "+10%" and -0.253 gives "-25%". The sign is always printed.
  std::snprintf(buf, sizeof buf, std::abs(pct) < 9.95 ? "%+.1f%%" : "%+.0f%%", pct);
  return buf;
}

// Reports only the first difference, worded as how b departs from a. The tests go from the
// broadest property to the narrowest, and arrivals come before the whole plan so that they get a
// message of their own.
std::string WorkloadDifference(const Run& a, const Run& b) {
  if (a.command != b.command) {
    return "command \"" + Printable(b.command) + "\" is not \"" + Printable(a.command) + "\"";
  }
  if (a.workload != b.workload) {
    return "workload \"" + Printable(b.workload) + "\" is not \"" + Printable(a.workload) + "\"";
  }
  if (a.loop != b.loop) return "a " + std::string(LoopName(b.loop)) + "-loop run";
  if (a.plan.arrivals != b.plan.arrivals) return "arrivals " + Printable(b.plan.arrivals);
  if (!(a.plan == b.plan)) return "another rate plan (" + WorkloadText(b) + ")";
  return "";
}

std::string Uncomparable(const Run& run) {
  // A shard count of 0 or 1 means a whole run.
  if (run.shard_count > 1) {
    return "shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count) +
           " of a run: merge its shards first (chainperf merge)";
  }
  return "";
}

std::string WorkloadText(const Run& run) {
  std::string s = run.command;
  if (run.loop == Loop::kOpen && !run.workload.empty()) s += " " + run.workload;
  // Leaving here matters: all_of is true for an empty list, so a plan without stages would
  // otherwise be described as a constant rate.
  if (run.plan.stages.empty()) return s;
  const bool constant =
      std::all_of(run.plan.stages.begin(), run.plan.stages.end(),
                  [&](const RateStage& st) { return st.target == run.plan.start_rate; });
  // Constant means that every stage targets the start rate. A single stage that ramps from 100 to
  // 200 therefore reads "in 1 stages", not "at" a rate.
  if (constant) {
    s += " at " + FormatRate(run.plan.start_rate);
  } else {
    s += " in " + std::to_string(run.plan.stages.size()) + " stages";
  }
  if (run.plan.DurationNs() > 0) s += " for " + FormatSeconds(run.plan.DurationNs() / 1e9);
  return s;
}

std::string CompareSummary(const ComparedRuns& runs, const Comparison& c,
                           const CompareOptions& options) {
  char min[32];
  std::snprintf(min, sizeof min, "%g%%", options.min_change * 100);
  std::string out = "compare " + WorkloadText(runs.base.front()) + ": " +
                    Runs(runs.base.size(), "base") + ", " + Runs(runs.next.size(), "new") +
                    "; a change counts from " + min + "\n";
  // Starts at 6, the length of the heading "metric", so the column fits its title even when all
  // metric names are shorter.
  size_t width = 6;
  for (const Change& ch : c.changes) width = std::max(width, ch.metric.size());
  out += "  " + Pad("metric", width + 2) + Pad("base", 11) + Pad("new", 11) + Pad("change", 9) +
         Pad("95% interval", 20) + "verdict\n";
  for (const Change& ch : c.changes) {
    // The cells use the same widths as the heading above, so a change to one needs the other. The
    // verdict comes last and unpadded, which leaves room for the note of an unjudged figure.
    std::string line = "  " + Pad(ch.metric, width + 2) + Pad(Figure(ch, ch.base), 11) +
                       Pad(Figure(ch, ch.next), 11) + Pad(FormatChange(ch.change), 9) +
                       Pad(Interval(ch), 20) + VerdictText(ch, options);
    if (!ch.judged) line += " (" + ch.note + ")";
    out += line + "\n";
  }
  for (const Distance& d : c.distances) out += "  " + DistanceLine(d) + "\n";
  for (const std::string& n : c.notes) out += "note: " + n + "\n";
  return out + VerdictLine(c, options) + "\n";
}

Json CompareJson(const ComparedRuns& runs, const Comparison& c, const CompareOptions& options) {
  const Run& first = runs.base.front();
  Json latencies = Json::array();
  // Lists the latencies asked for in the options, whether or not the runs have samples for them.
  for (Latency l : options.latencies) latencies.push_back(LatencyName(l));
  Json changes = Json::array();
  for (const Change& ch : c.changes) {
    // The change and its bounds are fractions, not percentages: 0.12 stands for 12%.
    Json j{{"metric", ch.metric},
           {"unit", ch.duration ? "ns" : "/s"},
           {"base", ch.base},
           {"new", ch.next},
           {"change", ch.change}};
    if (ch.judged) {
      j["low"] = ch.low;
      j["high"] = ch.high;
    } else {
      // Both keys are present in each entry, and null keeps an unjudged figure apart from one
      // whose bound is really 0.
      j["low"] = nullptr;
      j["high"] = nullptr;
    }
    j["verdict"] = ChangeVerdictName(ch.verdict);
    j["judged"] = ch.judged;
    if (!ch.note.empty()) j["note"] = ch.note;
    changes.push_back(std::move(j));
  }
  Json distances = Json::array();
  for (const Distance& d : c.distances) {
    distances.push_back(Json{{"latency", LatencyName(d.latency)},
                             {"ks", d.ks},
                             {"at_ns", d.at_ns},
                             {"p_value", d.p_value},
                             {"changed", d.changed}});
  }
  // The workload block describes the first base run alone; per-run figures are under "base" and
  // "new". The JSON type keeps insertion order, so the order here is the order of the output.
  return Json{{"command", "compare"},
              {"workload",
               {{"command", first.command},
                {"workload", first.workload},
                {"loop", LoopName(first.loop)},
                {"target_rate", first.TargetRate()},
                {"duration_ns", first.plan.DurationNs()}}},
              {"latencies", std::move(latencies)},
              {"min_change", options.min_change},
              {"confidence", kConfidence},
              {"base", SideJson(runs.base_paths, runs.base)},
              {"new", SideJson(runs.next_paths, runs.next)},
              {"changes", std::move(changes)},
              {"distances", std::move(distances)},
              {"notes", c.notes},
              {"worse", c.AnyWorse()}};
}

std::string CompareHtml(const ComparedRuns& runs, const Comparison& c,
                        const CompareOptions& options) {
  static constexpr const char* kBaseColors[] = {"#1f77b4", "#5aa0d8", "#93c4ec", "#17507f"};
  static constexpr const char* kNewColors[] = {"#d62728", "#f07b3f", "#f4a582", "#8c1c13"};
  // page_runs and groups hold pointers into runs, not copies, and are used only within this call.
  std::vector<PageRun> page_runs;
  PageGroup groups[2] = {{"base", {}}, {"new", {}}};
  for (int side = 0; side < 2; ++side) {
    const std::vector<Run>& list = side == 0 ? runs.base : runs.next;
    for (size_t i = 0; i < list.size(); ++i) {
      // Labels count from 1, matching the numbered paths listed further down, which is how a
      // reader gets from a label to its report. Colors repeat after four runs, so the fifth base
      // run shares the first one's and only the label tells them apart.
      page_runs.push_back({(side == 0 ? "base " : "new ") + std::to_string(i + 1), &list[i],
                           side == 0 ? kBaseColors[i % 4] : kNewColors[i % 4]});
      groups[side].runs.push_back(&list[i]);
    }
  }
  std::string out = PageStart("chainperf compare");
  out += "<p class=\"run\">" + HtmlEscape(WorkloadText(runs.base.front())) + ": " +
         Runs(runs.base.size(), "base") + ", " + Runs(runs.next.size(), "new") + "</p>\n";
  for (int side = 0; side < 2; ++side) {
    const std::vector<std::string>& paths = side == 0 ? runs.base_paths : runs.next_paths;
    out += "<p class=\"run\">" + std::string(side == 0 ? "base" : "new") + ":";
    for (size_t i = 0; i < paths.size(); ++i) {
      // Escaping is the outer call, since whatever Printable returns still goes into markup.
      out += " " + std::to_string(i + 1) + " <code>" + HtmlEscape(Printable(paths[i])) + "</code>";
    }
    out += "</p>\n";
  }
  // The class and the sentence both follow AnyWorse, so the styling can't contradict the text.
  out += "<h2>Verdict</h2>\n<p class=\"" + std::string(c.AnyWorse() ? "worse" : "pass") + "\">" +
         HtmlEscape(VerdictLine(c, options)) + "</p>\n";
  std::string table =
      "<table class=\"n verdicts\">\n<tr><th>figure</th><th>base</th><th>new</th><th>change</th>"
      "<th>95% interval</th><th>verdict</th></tr>\n";
  for (const Change& ch : c.changes) {
    // Other verdicts, such as a change below the minimum, get no class and keep the plain style.
    const std::string verdict_class = ch.verdict == ChangeVerdict::kWorse    ? " class=\"worse\""
                                      : ch.verdict == ChangeVerdict::kBetter ? " class=\"better\""
                                                                             : "";
    table += "<tr><td class=\"l\">" + HtmlEscape(ch.metric) + "</td><td>" +
             HtmlEscape(Figure(ch, ch.base)) + "</td><td>" + HtmlEscape(Figure(ch, ch.next)) +
             "</td><td>" + HtmlEscape(FormatChange(ch.change)) + "</td><td>" +
             HtmlEscape(Interval(ch)) + "</td><td" + verdict_class + ">" +
             HtmlEscape(VerdictText(ch, options)) +
             (ch.judged ? "" : " (" + HtmlEscape(ch.note) + ")") + "</td></tr>\n";
  }
  // The table is closed before Scroll wraps it, so the wrapper encloses one complete element.
  out += Scroll(table + "</table>\n");
  for (const Distance& d : c.distances) out += "<p>" + HtmlEscape(DistanceLine(d)) + "</p>\n";
  for (const std::string& n : c.notes) out += "<p>note: " + HtmlEscape(n) + "</p>\n";
  out += "<h2>Distribution</h2>\n" + CompareDistributionCharts(page_runs, groups);
  out += "<h2>Over time</h2>\n" + Heatmaps(groups);
  out += "<h2>Runs</h2>\n" + CountersTable(page_runs) + LatencyTable(page_runs);
  return out + PageEnd();
}

}  // namespace report
