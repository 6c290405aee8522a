#include "report/html_report.h"

#include <algorithm>
#include <cmath>

#include "report/format.h"
#include "report/svg_chart.h"

namespace report {
namespace {

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;color:#222;margin:24px auto;max-width:1120px;padding:0 16px}"
    "h1{font-size:22px;margin-bottom:4px}h2{font-size:17px;margin:28px 0 8px}"
    "p.run{color:#555;margin:2px 0}code{background:#f3f3f3;padding:1px 4px}"
    "table{border-collapse:collapse;font-size:14px}"
    "th,td{padding:3px 12px;border-bottom:1px solid #e3e3e3;text-align:left}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "details{margin:12px 0}summary{cursor:pointer;font-weight:bold}";

void Row(std::string& out, std::string_view label, std::string_view value) {
  out +=
      "<tr><th>" + HtmlEscape(label) + "</th><td class=\"n\">" + HtmlEscape(value) + "</td></tr>\n";
}

std::string Figures(const RunRecord& run) {
  const Totals& t = run.totals;
  std::string out = "<table>\n";
  Row(out, "calls", std::to_string(t.calls()));
  Row(out, "accepted", std::to_string(t.accepted));
  Row(out, "refused", std::to_string(t.refused));
  Row(out, "failed", std::to_string(t.failed));
  Row(out, "wall time", FormatSeconds(run.wall_s));
  if (run.schedule_s > 0) Row(out, "schedule", FormatSeconds(run.schedule_s));
  Row(out, "target rate", run.target_rate > 0 ? FormatRate(run.target_rate) : "none");
  Row(out, "achieved rate", FormatRate(run.AchievedRate()));
  const Histogram& l = t.latency;
  if (l.count() > 0) {
    Row(out, "latency p50", FormatDuration(l.Percentile(0.50)));
    Row(out, "latency p90", FormatDuration(l.Percentile(0.90)));
    Row(out, "latency p99", FormatDuration(l.Percentile(0.99)));
    Row(out, "latency p99.9", FormatDuration(l.Percentile(0.999)));
    Row(out, "latency max", FormatDuration(l.max()));
    Row(out, "latency mean", FormatSeconds(l.Mean() / 1e9));
  }
  if (t.lag.count() > 0) Row(out, "pacing lag p99", FormatDuration(t.lag.Percentile(0.99)));
  if (run.has_preparation && t.preparation.count() > 0) {
    Row(out, "preparation per write", FormatSeconds(t.preparation.Mean() / 1e9));
    Row(out, "preparation p99", FormatDuration(t.preparation.Percentile(0.99)));
  }
  out += "</table>\n";
  return out;
}

std::string Charts(const RunRecord& run) {
  Chart calls;
  calls.title = "Calls per second";
  calls.x_title = "seconds since the start";
  calls.y_title = "calls per second";
  calls.lines = {{"calls", "#1f77b4", {}, "7 4"},
                 {"accepted", "#2ca02c", {}, ""},
                 {"refused", "#ff7f0e", {}, ""},
                 {"failed", "#d62728", {}, ""}};
  Chart latency;
  latency.title = "Latency per second";
  latency.x_title = "seconds since the start";
  latency.y_title = "latency";
  latency.lines = {{"p50", "#1f77b4", {}, ""}, {"p99", "#9467bd", {}, ""}};
  latency.y_label = [](double ns) {
    return ns > 0 ? FormatDuration(static_cast<int64_t>(ns)) : std::string("0");
  };
  for (const SeriesPoint& p : run.series) {
    // A step counts at least a second. The workers start their calls in bursts, one per
    // one-second cycle, and the last step (the run ends during it) may hold a whole burst in a
    // sliver of a second: over its own span it would show a rate no second of the run had.
    const double span = std::max(p.span_s, 1.0);
    calls.x.push_back(p.t_s);
    calls.lines[0].y.push_back(p.calls / span);
    calls.lines[1].y.push_back(p.accepted / span);
    calls.lines[2].y.push_back(p.refused / span);
    calls.lines[3].y.push_back(p.failed / span);
    latency.x.push_back(p.t_s);
    // A second without calls has no latency: a gap, not a fall to zero.
    latency.lines[0].y.push_back(p.calls > 0 ? p.p50_ns : NAN);
    latency.lines[1].y.push_back(p.calls > 0 ? p.p99_ns : NAN);
  }
  std::string out = "<h2>Over time</h2>\n" + SvgLineChart(calls) + SvgLineChart(latency);
  if (run.series_truncated) {
    out += "<p>The series covers the beginning of the run only.</p>\n";
  }
  return out;
}

std::string Outcomes(const RunRecord& run) {
  std::string out;
  if (!run.refusals.empty()) {
    out += "<h2>Refusals</h2>\n<table>\n<tr><th>text</th><th>calls</th></tr>\n";
    for (const RefusalCount& r : run.refusals) {
      out += "<tr><td><code>" + HtmlEscape(Printable(r.text)) + "</code></td><td class=\"n\">" +
             std::to_string(r.count) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  const std::vector<FailureCount> failures = Failures(run.totals);
  if (!failures.empty()) {
    out += "<h2>Failures</h2>\n<table>\n<tr><th>status</th><th>code</th><th>calls</th></tr>\n";
    for (const FailureCount& f : failures) {
      out += "<tr><td>" + HtmlEscape(f.name) + "</td><td class=\"n\">" + std::to_string(f.code) +
             "</td><td class=\"n\">" + std::to_string(f.count) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  return out;
}

std::string Buckets(std::string_view name, const Histogram& h) {
  int n = 0;
  std::string rows;
  h.ForEachBucket([&](int64_t lower, int64_t upper, uint64_t count) {
    ++n;
    rows += "<tr><td class=\"n\">" + std::to_string(lower) + "</td><td class=\"n\">" +
            std::to_string(upper) + "</td><td class=\"n\">" + FormatDuration(lower) +
            "</td><td class=\"n\">" + std::to_string(count) + "</td></tr>\n";
  });
  return "<details><summary>" + HtmlEscape(name) + " histogram, " + std::to_string(n) +
         " buckets</summary>\n<table>\n<tr><th>from ns</th><th>below ns</th><th>from</th>"
         "<th>count</th></tr>\n" +
         rows + "</table>\n</details>\n";
}

std::string Series(const RunRecord& run) {
  std::string out = "<details><summary>Per-second series, " + std::to_string(run.series.size()) +
                    " steps</summary>\n<table>\n<tr><th>t s</th><th>span s</th><th>calls</th>"
                    "<th>accepted</th><th>refused</th><th>failed</th><th>p50</th><th>p99</th>"
                    "</tr>\n";
  char buf[64];
  for (const SeriesPoint& p : run.series) {
    std::snprintf(buf, sizeof buf, "%.3f</td><td class=\"n\">%.3f", p.t_s, p.span_s);
    out += "<tr><td class=\"n\">" + std::string(buf) + "</td><td class=\"n\">" +
           std::to_string(p.calls) + "</td><td class=\"n\">" + std::to_string(p.accepted) +
           "</td><td class=\"n\">" + std::to_string(p.refused) + "</td><td class=\"n\">" +
           std::to_string(p.failed) + "</td><td class=\"n\">" +
           (p.calls > 0 ? FormatDuration(p.p50_ns) : "-") + "</td><td class=\"n\">" +
           (p.calls > 0 ? FormatDuration(p.p99_ns) : "-") + "</td></tr>\n";
  }
  return out + "</table>\n</details>\n";
}

}  // namespace

std::string HtmlReport(const RunRecord& run) {
  const std::string title = "chainperf " + run.command;
  std::string args;
  for (const std::string& a : run.arguments) {
    if (!args.empty()) args += ' ';
    args += a;
  }
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + HtmlEscape(title) + "</title>\n<style>" + std::string(kStyle) +
         "</style>\n</head>\n<body>\n";
  out += "<h1>" + HtmlEscape(title) + "</h1>\n";
  out += "<p class=\"run\">node <code>" + HtmlEscape(run.node) + "</code>, arguments <code>" +
         HtmlEscape(Printable(args)) + "</code></p>\n";
  out += "<p class=\"run\">from " + FormatTime(run.start) + " to " + FormatTime(run.end) + "</p>\n";
  out += "<h2>Figures</h2>\n" + Figures(run);
  out += Charts(run);
  out += Outcomes(run);
  out += "<h2>Details</h2>\n";
  out += Buckets("Latency", run.totals.latency);
  out += Buckets("Pacing lag", run.totals.lag);
  if (run.has_preparation) out += Buckets("Preparation", run.totals.preparation);
  out += Series(run);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
