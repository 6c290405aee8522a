/*
 * Builds the page of one run as a single string: HtmlReport calls the section builders in page
 * order and appends the HTML each returns. The builders only read the Run and share no state, so a
 * section depends on the others only for its place on the page. Per-second data is used twice:
 * Charts merges it into windows that fit a chart, while SeriesTable lists it second by second.
 * Tables and charts shared with other pages come from the page parts, which take the run by
 * pointer, so it must outlive those calls.
 */
#include "report/pages/run_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"
#include "report/pages/line_chart.h"
#include "report/pages/page_parts.h"

namespace report {
namespace {

// Takes plain text and escapes it here; text that is already escaped would show its entities to
// the reader.
std::string Cell(std::string_view text) { return "<td class=\"n\">" + HtmlEscape(text) + "</td>"; }

// Puts the whole run's two tables first, then the same two for each keyed dimension that has
// entries, by turning every entry into a Run of its own through KeyedRun so that the same table
// functions serve both.
std::string FiguresSection(const Run& run) {
  const PageRun runs[] = {{"", &run, ""}};
  std::string out = CountersTable(runs) + LatencyTable(runs);
  for (const KeyedDimension& d : kKeyedDimensions) {
    const std::vector<KeyedFigures>& list = run.*d.member;
    if (list.empty()) continue;
    std::vector<Run> keyed;
    keyed.reserve(list.size());
    for (const KeyedFigures& k : list) keyed.push_back(KeyedRun(run, k, d));
    // The rows point into `keyed`, so they are made only once it is full: a later push_back that
    // reallocated it would leave them dangling. Row i takes its label from list[i], which relies
    // on both vectors having the same order.
    std::vector<PageRun> rows;
    for (size_t i = 0; i < keyed.size(); ++i) rows.push_back({list[i].key, &keyed[i], ""});
    out += "<h3>By " + std::string(d.name) + "</h3>\n" + CountersTable(rows) + LatencyTable(rows);
  }
  // What an open-loop run measured of the tool and of its commit watcher.
  if (run.loop == Loop::kOpen) {
    // The verdict is joined as raw text and escaped once, as a whole, when it is written; escaping
    // a part here as well would double its entities.
    std::string verdict(run.verdict.tool_bound ? kToolBound : kNodeBound);
    for (const LimitReached& l : run.verdict.limits) verdict += "; " + l.measured;
    if (!run.verdict.standout.empty()) verdict += "; stands out: " + run.verdict.standout;
    out += "<p class=\"run\">verdict: " + HtmlEscape(verdict) + "</p>\n";
  }
  // Tracking alone is not enough: without a recorded lag there are no percentiles to state, so the
  // line is left out.
  if (run.commit_tracking && run.watch.lag.count() > 0) {
    out += "<p class=\"run\">watcher lag: p50 " + FormatDuration(run.watch.lag.Percentile(0.5)) +
           ", p99 " + FormatDuration(run.watch.lag.Percentile(0.99)) + " (" +
           HtmlEscape(run.watch.mode) + ", poll " + FormatDuration(run.watch.poll_ns) + ", " +
           std::to_string(run.watch.chain_changes) + " chain changes)</p>\n";
  }
  if (!run.thresholds.empty()) {
    out +=
        "<h2>Thresholds</h2>\n<table>\n<tr><th>threshold</th><th>measured</th>"
        "<th>verdict</th></tr>\n";
    for (const ThresholdResult& t : run.thresholds) {
      out += "<tr><td><code>" + HtmlEscape(Printable(t.threshold)) + "</code></td>" +
             Cell(t.measured_text) +
             (t.passed ? "<td class=\"pass\">passed</td>" : "<td class=\"fail\">FAILED</td>") +
             "</tr>\n";
    }
    out += "</table>\n";
  }
  return out;
}

// Labels for a latency axis. Zero gets a bare "0" instead of a formatted duration, and fractions
// of a nanosecond are cut off.
std::function<std::string(double)> DurationLabel() {
  return [](double ns) {
    return ns > 0 ? FormatDuration(static_cast<int64_t>(ns)) : std::string("0");
  };
}

// An empty histogram gives NAN, not 0, so that a second without answers breaks the latency line
// instead of drawing it down to zero.
double Quantile(const SparseHistogram& h, double q) {
  return h.count > 0 ? static_cast<double>(h.ToHistogram().Percentile(q)) : NAN;
}

// The most points a line over time has.
constexpr int64_t kMaxPoints = 720;

// Fills three charts in one pass over the series, which must be in ascending order of time. With
// an empty series the loop adds no points and the charts are still drawn, saying that there is no
// data.
std::string Charts(const Run& run) {
  const std::string x_title = "wall-clock second of the run (the first and last may be partial)";
  Chart calls{"Calls per second", x_title, "calls per second", {}, {}, {}};
  // The lines of the calls chart: what each second of the run counts, where the run has it.
  const bool open = run.loop == Loop::kOpen;
  // Each entry ties a line to the counter it plots. The label "sent" becomes "calls" in a
  // closed-loop run, which has no offered or dropped lines beside it.
  const struct {
    bool shown;
    ChartLine line;
    uint64_t Second::*count;
  } count_lines[] = {
      {open, {"offered", "#7f7f7f", {}, "7 4"}, &Second::offered},
      {true, {open ? "sent" : "calls", "#1f77b4", {}, ""}, &Second::sent},
      {true, {"accepted", "#2ca02c", {}, ""}, &Second::accepted},
      {run.commit_tracking, {"committed", "#9467bd", {}, ""}, &Second::committed},
      {open, {"dropped", "#d62728", {}, ""}, &Second::dropped},
  };
  // Runs parallel to calls.lines: counts[k] is the counter behind line k, so both are appended to
  // together and hidden lines are skipped in both.
  std::vector<uint64_t Second::*> counts;
  for (const auto& l : count_lines) {
    if (!l.shown) continue;
    calls.lines.push_back(l.line);
    counts.push_back(l.count);
  }
  Chart latency{
      "Response and service time per second", x_title, "latency", {}, {}, DurationLabel()};
  latency.lines = {{"response p50", "#1f77b4", {}, ""},
                   {"response p99", "#d62728", {}, ""},
                   {"service p50", "#2ca02c", {}, "6 3"},
                   {"service p99", "#ff7f0e", {}, "6 3"}};
  Chart commit{"Commit latency per second", x_title, "latency", {}, {}, DurationLabel()};
  commit.lines = {{"commit p50", "#9467bd", {}, ""}, {"commit p99", "#8c564b", {}, ""}};
  // Cut to a whole second to match unix_s, so that x = 0 is the second in which the run started.
  const int64_t start_s =
      std::chrono::duration_cast<std::chrono::seconds>(run.start.time_since_epoch()).count();
  // A long run's points are windows of several seconds: an hour's 3600 points a line would be
  // most of the page, and more than a chart's width shows.
  int64_t first = 0, last = 0;
  if (!run.series.empty()) {
    first = run.series.front().unix_s - start_s;
    last = run.series.back().unix_s - start_s;
  }
  // This is the number of seconds, last - first + 1, divided by kMaxPoints and rounded up. 720
  // seconds give 1439 / 720 = 1, 721 give 1440 / 720 = 2, and an hour (last - first = 3599) gives
  // 4319 / 720 = 5, thus 720 points.
  const int64_t step = std::max<int64_t>(1, (last - first + kMaxPoints) / kMaxPoints);
  if (step > 1) {
    const std::string mean = " (each point " + std::to_string(step) + " s)";
    calls.x_title = latency.x_title = commit.x_title = x_title + mean;
  }
  // The header does not advance i; the inner loop does. It consumes at least the second that chose
  // the window, since that second lies in [from, to), so the outer loop ends. A window in which
  // the series has no second gets no point.
  for (size_t i = 0; i < run.series.size();) {
    const int64_t window = (run.series[i].unix_s - start_s - first) / step;
    const int64_t from = first + window * step;
    const int64_t to = std::min(last + 1, from + step);  // the seconds [from, to) of the run
    Second sum;
    // Whole histograms are merged and the percentiles taken from the sum, because averaging the
    // p99 of several seconds would not give the p99 of the window.
    for (; i < run.series.size() && run.series[i].unix_s - start_s < to; ++i) {
      Merge(&sum, run.series[i]);
    }
    // The last window may be cut short by the end of the run, and dividing by the full step would
    // show a false drop. With 3602 seconds the step is 6 and the last window is [3600, 3602), so
    // its counts are divided by 2.
    const double seconds = static_cast<double>(to - from);
    const double x = static_cast<double>(from);
    calls.x.push_back(x);
    for (size_t k = 0; k < counts.size(); ++k) {
      calls.lines[k].y.push_back(static_cast<double>(sum.*counts[k]) / seconds);
    }
    latency.x.push_back(x);
    latency.lines[0].y.push_back(Quantile(sum.response, 0.50));
    latency.lines[1].y.push_back(Quantile(sum.response, 0.99));
    latency.lines[2].y.push_back(Quantile(sum.service, 0.50));
    latency.lines[3].y.push_back(Quantile(sum.service, 0.99));
    commit.x.push_back(x);
    commit.lines[0].y.push_back(Quantile(sum.commit, 0.50));
    commit.lines[1].y.push_back(Quantile(sum.commit, 0.99));
  }
  if (!run.commit_tracking) commit.lines.clear();
  std::string out =
      "<h2>Over time</h2>\n" + Scroll(SvgLineChart(calls)) + Scroll(SvgLineChart(latency));
  if (run.commit_tracking) out += Scroll(SvgLineChart(commit));
  return out;
}

// Either table is left out together with its heading when it would have no rows, so a run without
// refusals or failures gets an empty string.
std::string Outcomes(const Run& run) {
  std::string out;
  if (!run.refusals.empty()) {
    out += "<h2>Refusals</h2>\n<table>\n<tr><th>text</th><th>calls</th></tr>\n";
    for (const RefusalCount& r : run.refusals) {
      out += "<tr><td><code>" + HtmlEscape(Printable(r.text)) + "</code></td>" +
             Cell(std::to_string(r.count)) + "</tr>\n";
    }
    out += "</table>\n";
  }
  const std::vector<FailureCount> failures = Failures(run.counters);
  if (!failures.empty()) {
    out += "<h2>Failures</h2>\n<table>\n<tr><th>status</th><th>code</th><th>calls</th></tr>\n";
    for (const FailureCount& f : failures) {
      out += "<tr><td>" + HtmlEscape(f.name) + "</td>" + Cell(std::to_string(f.code)) +
             Cell(std::to_string(f.count)) + "</tr>\n";
    }
    out += "</table>\n";
  }
  return out;
}

// The rows are collected before the heading is written because the summary line, which precedes
// them, states how many buckets there are. Each bucket covers [lower, upper).
std::string BucketTable(std::string_view name, const Histogram& h) {
  std::string rows;
  int n = 0;
  h.ForEachBucket([&](int64_t lower, int64_t upper, uint64_t count) {
    ++n;
    rows += "<tr>" + Cell(std::to_string(lower)) + Cell(std::to_string(upper)) +
            Cell(FormatDuration(lower)) + Cell(std::to_string(count)) + "</tr>\n";
  });
  return "<details><summary>" + HtmlEscape(name) + " histogram, " + std::to_string(n) +
         " buckets</summary>\n<table>\n<tr><th>from ns</th><th>below ns</th><th>from</th>"
         "<th>count</th></tr>\n" +
         rows + "</table>\n</details>\n";
}

// One row per entry of the series, however long the run is; nothing is merged here as it is for
// the charts.
std::string SeriesTable(const Run& run) {
  // A long run's page is mostly this table: its cells are bare, the table's class aligns them.
  std::string out = "<details><summary>Per-second series, " + std::to_string(run.series.size()) +
                    " seconds</summary>\n<table class=\"n\">\n<tr><th>second</th><th>offered</th>"
                    "<th>sent</th><th>dropped</th><th>accepted</th><th>refused</th>"
                    "<th>failed</th><th>committed</th><th>in flight</th><th>response p99</th>"
                    "<th>commit p99</th></tr>\n";
  // Appends without escaping, so it must be given only numbers and the program's own formatted
  // text.
  const auto td = [&out](std::string_view text) {
    out += "<td>";
    out += text;
    out += "</td>";
  };
  for (const Second& s : run.series) {
    // A second without samples shows "-", which keeps it apart from a measured latency of zero.
    const auto p99 = [](const SparseHistogram& h) {
      return h.count > 0 ? FormatDuration(h.ToHistogram().Percentile(0.99)) : std::string("-");
    };
    out += "<tr>";
    td(FormatTime(std::chrono::system_clock::time_point(std::chrono::seconds(s.unix_s))));
    // The order of this list must match the headings above; nothing else ties a value to its
    // column.
    for (uint64_t n : {s.offered, s.sent, s.dropped, s.accepted, s.refused, s.failed, s.committed,
                       s.in_flight}) {
      td(std::to_string(n));
    }
    td(p99(s.response));
    td(p99(s.commit));
    out += "</tr>\n";
  }
  return out + "</table>\n</details>\n";
}

}  // namespace

// The title is passed on raw because PageStart escapes it. The workload is named only for an
// open-loop run.
std::string HtmlReport(const Run& run) {
  std::string title = "chainperf " + run.command;
  if (run.loop == Loop::kOpen && !run.workload.empty()) title += " " + run.workload;
  std::string args;
  // Arguments are joined by single spaces for reading, without quoting: "a&b" and "<i>" become
  // "a&b <i>", and an argument that itself holds a space looks like two.
  for (const std::string& a : run.arguments) {
    if (!args.empty()) args += ' ';
    args += a;
  }
  std::string out = PageStart(title);
  out += "<p class=\"run\">node <code>" + HtmlEscape(Printable(run.node)) +
         "</code>, arguments <code>" + HtmlEscape(Printable(args)) + "</code></p>\n";
  out += VersionsHtml(run);
  out += "<p class=\"run\">from " + FormatTime(run.start) + " to " + FormatTime(run.end);
  if (run.shard_count > 1) {
    out += ", shard " + std::to_string(run.shard_index) + " of " + std::to_string(run.shard_count);
  }
  if (run.interrupted) out += ", interrupted";
  out += "</p>\n<h2>Figures</h2>\n" + FiguresSection(run);
  out += "<h2>Distribution</h2>\n" + RunDistributionChart(run);
  out += Charts(run);
  // The heatmaps work on groups, so the run goes in as a group of one with an empty label.
  const PageGroup groups[] = {{"", {&run}}};
  out += Heatmaps(groups);
  out += Outcomes(run);
  out += "<h2>Details</h2>\n";
  out += BucketTable("Response time", run.response);
  out += BucketTable("Service time", run.service);
  // Lateness and signing are listed by what was recorded, the commit tables by whether commits
  // were followed, even if none was seen.
  if (run.lateness.count() > 0) out += BucketTable("Lateness", run.lateness);
  if (run.signing.count() > 0) out += BucketTable("Signing", run.signing);
  if (run.commit_tracking) {
    out += BucketTable("Commit latency", run.commit);
    out += BucketTable("Commit latency by block time", run.commit_block);
  }
  out += SeriesTable(run);
  return out + PageEnd();
}

}  // namespace report
