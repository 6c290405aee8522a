/*
 * Builds the HTML fragments that report pages are put together from: the page frame, a version
 * line, tables, distribution charts and heatmaps. Each function returns a string and keeps no
 * state, so a page is PageStart, then fragments, then PageEnd. The counters table picks its
 * columns from all runs together before it fills a row per run. The charts gather histograms by
 * latency and leave the drawing to SvgNinesChart and SvgHeatmaps. Scroll passes its input through
 * unescaped and so needs finished markup.
 */
#include "report/pages/page_parts.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "report/model/catalogue.h"
#include "report/model/format.h"
#include "report/model/threshold.h"
#include "report/pages/heatmap.h"
#include "report/pages/nines_chart.h"
#include "report/stats/compare_stats.h"

namespace report {
namespace {

// A chart keeps at least 720 px and scrolls inside its own box, so a narrow screen does not
// squeeze it. The td.l rule is more specific than the one for table.n td, which keeps names
// left-aligned among right-aligned numbers.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;color:#222;margin:24px auto;max-width:1120px;padding:0 16px}"
    "h1{font-size:22px;margin-bottom:4px}h2{font-size:17px;margin:28px 0 8px}"
    "p.run{color:#555;margin:2px 0}code{background:#f3f3f3;padding:1px 4px}"
    "table{border-collapse:collapse;font-size:14px}"
    "th,td{padding:3px 10px;border-bottom:1px solid #e3e3e3;text-align:left;white-space:nowrap}"
    "td.n,table.n td{text-align:right;font-variant-numeric:tabular-nums}"
    "table.n td.l{text-align:left}"
    ".fail,.worse{color:#b00;font-weight:bold}.pass,.better{color:#070}"
    ".scroll{overflow-x:auto;margin:8px 0}.scroll svg.chart{min-width:720px;display:block}"
    "details{margin:12px 0}summary{cursor:pointer;font-weight:bold}"
    "@media (max-width:600px){body{margin:8px auto;padding:0 8px}th,td{padding:2px 6px}}";

std::string Td(std::string_view text) { return "<td>" + HtmlEscape(text) + "</td>"; }
std::string Th(std::string_view text) { return "<th>" + HtmlEscape(text) + "</th>"; }

// False when there are no runs. The run pointer is dereferenced, so it must not be null.
bool AnyRun(std::span<const PageRun> runs, const std::function<bool(const Run&)>& f) {
  return std::any_of(runs.begin(), runs.end(), [&](const PageRun& r) { return f(*r.run); });
}

// A column of the counters table: its heading and its cell for a run.
struct Column {
  std::string heading;
  // Called after CounterColumns has returned, so it must capture that function's locals by value,
  // never by reference.
  std::function<std::string(const Run&)> cell;
};

std::string Count(uint64_t n) { return std::to_string(n); }

// A column that depends on a property appears as soon as one run has it; the other runs then show
// a 0, a dash or a word, so all rows have the same cells.
std::vector<Column> CounterColumns(std::span<const PageRun> runs) {
  const auto open = [](const Run& r) { return r.loop == Loop::kOpen; };
  const auto tracked = [](const Run& r) { return r.commit_tracking; };
  std::vector<Column> cols;
  const bool any_open = AnyRun(runs, open);
  if (any_open) cols.push_back({"offered", [](const Run& r) { return Count(r.counters.offered); }});
  // In a mixed table the heading is "sent", and closed-loop runs put their number of calls under
  // it.
  cols.push_back({any_open ? "sent" : "calls", [](const Run& r) {
                    return Count(r.loop == Loop::kOpen ? r.counters.sent : r.counters.calls());
                  }});
  cols.push_back({"rate", [](const Run& r) { return FormatRate(r.SentRate()); }});
  if (AnyRun(runs, [](const Run& r) { return r.TargetRate() > 0; })) {
    cols.push_back({"target", [](const Run& r) {
                      return r.TargetRate() > 0 ? FormatRate(r.TargetRate()) : std::string("no");
                    }});
  }
  if (any_open) {
    cols.push_back({"dropped", [=](const Run& r) {
                      return open(r) ? Count(r.counters.dropped) : std::string("-");
                    }});
  }
  if (AnyRun(runs, [](const Run& r) { return r.counters.not_sent > 0; })) {
    cols.push_back(
        {"not sent (tool behind)", [](const Run& r) { return Count(r.counters.not_sent); }});
  }
  cols.push_back({"accepted", [](const Run& r) { return Count(r.counters.accepted); }});
  cols.push_back({"refused", [](const Run& r) { return Count(r.counters.refused); }});
  cols.push_back({"failed", [](const Run& r) { return Count(r.counters.failed); }});
  if (AnyRun(runs, [](const Run& r) { return r.counters.unanswered > 0; })) {
    cols.push_back({"unanswered", [](const Run& r) { return Count(r.counters.unanswered); }});
  }
  if (any_open) {
    cols.push_back({"late", [=](const Run& r) {
                      if (!open(r)) return std::string("-");
                      std::string s = Count(r.counters.late);
                      // The share due to signing is added only when there is some, as in "12 (3
                      // signing)".
                      if (r.counters.late_due_to_signing > 0) {
                        s += " (" + Count(r.counters.late_due_to_signing) + " signing)";
                      }
                      return s;
                    }});
  }
  // With a tracked run both columns appear, and untracked runs say so in theirs. With none tracked
  // but an open-loop run present, a single column says "not tracked". With closed-loop runs only,
  // there is no column.
  if (AnyRun(runs, tracked)) {
    cols.push_back({"committed", [=](const Run& r) {
                      return tracked(r) ? Count(r.counters.committed) + " (" +
                                              FormatRate(r.CommittedRate()) + ")"
                                        : std::string("not tracked");
                    }});
    cols.push_back({"not committed", [=](const Run& r) {
                      return tracked(r) ? Count(r.counters.not_committed) : std::string("-");
                    }});
  } else if (any_open) {
    cols.push_back({"committed", [](const Run&) { return std::string("not tracked"); }});
  }
  if (AnyRun(runs, [](const Run& r) { return r.counters.stale_reads > 0; })) {
    cols.push_back({"stale reads", [](const Run& r) { return Count(r.counters.stale_reads); }});
  }
  cols.push_back({"wall time", [](const Run& r) { return FormatSeconds(r.wall_s); }});
  if (AnyRun(runs, [](const Run& r) { return r.active_s > 0; })) {
    cols.push_back({"active time", [](const Run& r) {
                      return r.active_s > 0 ? FormatSeconds(r.active_s) : std::string("-");
                    }});
  }
  if (AnyRun(runs, [](const Run& r) { return r.signing.count() > 0; })) {
    cols.push_back({"signing per write", [](const Run& r) {
                      return r.signing.count() > 0 ? FormatSeconds(r.signing.Mean() / 1e9)
                                                   : std::string("-");
                    }});
  }
  return cols;
}

// The latency thresholds of a run, as lines on its chart.
std::vector<NinesThreshold> ThresholdLines(const Run& run, Latency latency) {
  std::vector<NinesThreshold> out;
  for (const ThresholdResult& r : run.thresholds) {
    // The result keeps its threshold as text, so it is parsed again to learn the metric,
    // percentile and limit. Text that does not parse, or a threshold on something else, gives no
    // line.
    common::Result<Threshold> t = ParseThreshold(r.threshold);
    if (t.err || t.value.kind != MetricKind::kLatency || t.value.latency != latency) continue;
    // The limit goes into value_ns unchanged, so for a latency it has to be in nanoseconds.
    out.push_back({r.threshold, t.value.quantile, t.value.value, r.passed});
  }
  return out;
}

}  // namespace

// The caller's style follows the shared one, so its rules win where both are equally specific. It
// is inserted as it stands and must be finished CSS, while the title is escaped.
std::string PageStart(std::string_view title, std::string_view style) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         HtmlEscape(title) + "</title>\n<style>" + std::string(kStyle) + std::string(style) +
         "</style>\n</head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n";
}

std::string PageEnd() { return "</body>\n</html>\n"; }

// Printable has to run before HtmlEscape, so that it works on the raw text and not on the
// entities. With neither version known the result is empty, not an empty paragraph.
std::string VersionsHtml(const RunSetup& setup) {
  std::string parts;
  if (!setup.tool_version.empty()) {
    parts += "made by chainperf <code>" + HtmlEscape(Printable(setup.tool_version)) + "</code>";
  }
  if (!setup.node_version.empty()) {
    parts += std::string(parts.empty() ? "" : ", ") + "the node says <code>" +
             HtmlEscape(Printable(setup.node_version)) + "</code>";
  }
  return parts.empty() ? "" : "<p class=\"run\">" + parts + "</p>\n";
}

std::string Scroll(const std::string& html) {
  return "<div class=\"scroll\">\n" + html + "</div>\n";
}

std::string CountersTable(std::span<const PageRun> runs) {
  const std::vector<Column> cols = CounterColumns(runs);
  // A single run without a label gets no run column. Heading and rows test the same flag, or the
  // cells would shift against their headings.
  const bool labelled = runs.size() > 1 || (!runs.empty() && !runs[0].label.empty());
  std::string out = "<table class=\"n counters\">\n<tr>";
  if (labelled) out += Th("run");
  for (const Column& c : cols) out += Th(c.heading);
  out += "</tr>\n";
  for (const PageRun& r : runs) {
    out += "<tr>";
    if (labelled) out += "<td class=\"l\">" + HtmlEscape(r.label) + "</td>";
    for (const Column& c : cols) out += Td(c.cell(*r.run));
    out += "</tr>\n";
  }
  return Scroll(out + "</table>\n");
}

std::string LatencyTable(std::span<const PageRun> runs) {
  const bool labelled = runs.size() > 1 || (!runs.empty() && !runs[0].label.empty());
  std::string out = "<table class=\"n latencies\">\n<tr>" + Th("latency");
  if (labelled) out += Th("run");
  out += Th("calls");
  for (const Percentile& p : kPercentiles) out += Th(p.name);
  out += Th("max");
  out += "</tr>\n";
  for (const LatencyField& row : kLatencies) {
    if (!row.in_table) continue;
    // Runs are the inner loop, so the rows of one latency stand together for comparison.
    for (const PageRun& r : runs) {
      if (!LatencyShown(*r.run, row)) continue;
      const Histogram& h = r.run->*row.member;
      out += "<tr><td class=\"l\">" + HtmlEscape(row.label) + "</td>";
      if (labelled) out += "<td class=\"l\">" + HtmlEscape(r.label) + "</td>";
      out += Td(Count(h.count()));
      for (const Percentile& p : kPercentiles) out += Td(FormatDuration(h.Percentile(p.q)));
      out += Td(FormatDuration(h.max())) + "</tr>\n";
    }
  }
  return Scroll(out + "</table>\n");
}

// The order of the array matters: earlier latencies are drawn on top and come first in the legend.
std::string RunDistributionChart(const Run& run) {
  NinesChart chart{"Latency distribution", {}, {}};
  const struct {
    Latency latency;
    const char* color;
    const char* dash;
  } curves[] = {{Latency::kResponse, "#1f77b4", ""},
                {Latency::kService, "#2ca02c", "6 3"},
                {Latency::kCommit, "#9467bd", ""},
                // Over several nodes: the K-th node's sight and every healthy node's.
                {Latency::kCommitK, "#8c564b", "6 3"},
                {Latency::kCommitAll, "#d62728", "2 2"}};
  for (const auto& c : curves) {
    const Histogram& h = run.*WholeHistogram(c.latency);
    // Skips the thresholds of this latency too, as they are added together with its curve.
    if (h.count() == 0) continue;
    chart.curves.push_back({std::string(LatencyName(c.latency)), c.color, c.dash, 2, h});
    for (NinesThreshold& t : ThresholdLines(run, c.latency)) {
      chart.thresholds.push_back(std::move(t));
    }
  }
  return Scroll(SvgNinesChart(chart));
}

// Makes one chart per compared latency, with a thin curve for each run that has values and a wide
// dashed one for each group of several runs.
std::string CompareDistributionCharts(std::span<const PageRun> runs,
                                      std::span<const PageGroup> groups) {
  // The index is capped at 2, so groups from the third on share the last colour.
  static constexpr const char* kGroupColors[] = {"#0b3d91", "#8b1a1a", "#333333"};
  std::string out;
  for (Latency latency : kComparedLatencies) {
    const std::string name(LatencyName(latency));
    NinesChart chart{name + " time distribution", {}, {}};
    // ASCII arithmetic that needs a lower-case first letter: 'r' is 114 - 97 + 65 = 82, 'R'.
    chart.title[0] = static_cast<char>(chart.title[0] - 'a' + 'A');
    for (const PageRun& r : runs) {
      const Histogram& h = r.run->*WholeHistogram(latency);
      if (h.count() > 0) chart.curves.push_back({r.label, r.color, "", 1.5, h});
    }
    if (chart.curves.empty()) continue;
    for (size_t g = 0; g < groups.size(); ++g) {
      // The merged curve of a single run would only repeat that run's own.
      if (groups[g].runs.size() < 2) continue;
      Histogram merged;
      // Pools the values before any percentile is read, so a run with more calls weighs more than
      // it would in an average of percentiles.
      for (const Run* run : groups[g].runs) merged.Merge(run->*WholeHistogram(latency));
      if (merged.count() == 0) continue;
      chart.curves.insert(chart.curves.begin() + static_cast<std::ptrdiff_t>(g),
                          {groups[g].label + " (all runs)", kGroupColors[std::min<size_t>(g, 2)],
                           "7 4", 3, merged});
    }
    out += Scroll(SvgNinesChart(chart));
  }
  return out;
}

// Gives one heatmap per group for each compared latency that has values. The groups go to
// SvgHeatmaps in one call, which is what puts them on a common scale.
std::string Heatmaps(std::span<const PageGroup> groups) {
  std::string out;
  for (Latency latency : kComparedLatencies) {
    const SparseHistogram Second::*field = SecondHistogram(latency);
    std::vector<HeatmapSeries> series;
    bool any = false;
    for (const PageGroup& g : groups) {
      std::string name(LatencyName(latency));
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      HeatmapSeries s{name + " time over the run" + (g.label.empty() ? "" : ", " + g.label), {}};
      for (const Run* run : g.runs) {
        // Cuts the start to whole seconds: a start at 100.7 and a second 103 give an offset of 3.
        // Runs of a group thus line up by elapsed time.
        const int64_t start_s =
            std::chrono::duration_cast<std::chrono::seconds>(run->start.time_since_epoch()).count();
        // Has to stay a reference: the series keep the addresses of its histograms, so these must
        // lie in run->series, which may not change until SvgHeatmaps returns.
        for (const Second& sec : run->series) {
          if ((sec.*field).count == 0) continue;
          s.seconds.emplace_back(sec.unix_s - start_s, &(sec.*field));
          any = true;
        }
      }
      // Added even without values, so that each group keeps its place and shows "no data" beside
      // the others.
      series.push_back(std::move(s));
    }
    if (!any) continue;
    for (const std::string& svg : SvgHeatmaps(series)) out += Scroll(svg);
  }
  return out;
}

}  // namespace report
