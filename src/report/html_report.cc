#include "report/html_report.h"

#include <cmath>
#include <cstdio>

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
    ".fail{color:#b00;font-weight:bold}.pass{color:#070}"
    "details{margin:12px 0}summary{cursor:pointer;font-weight:bold}";

std::string Cell(std::string_view text) { return "<td class=\"n\">" + HtmlEscape(text) + "</td>"; }

void Row(std::string& out, std::string_view label, std::string_view value) {
  out += "<tr><th>" + HtmlEscape(label) + "</th>" + Cell(value) + "</tr>\n";
}

void PercentileRows(std::string& out, std::string_view name, const Histogram& h) {
  if (h.count() == 0) return;
  Row(out, std::string(name) + " p50", FormatDuration(h.Percentile(0.50)));
  Row(out, std::string(name) + " p99", FormatDuration(h.Percentile(0.99)));
  Row(out, std::string(name) + " p99.9", FormatDuration(h.Percentile(0.999)));
  Row(out, std::string(name) + " max", FormatDuration(h.max()));
}

std::string Figures(const Run& run) {
  const Counters& c = run.counters;
  std::string out = "<table>\n";
  if (run.loop == Loop::kOpen) {
    Row(out, "offered", std::to_string(c.offered));
    Row(out, "sent", std::to_string(c.sent) + " (" + FormatRate(run.SentRate()) + ")");
    Row(out, "dropped", std::to_string(c.dropped));
    if (c.not_sent > 0) Row(out, "not sent (tool behind)", std::to_string(c.not_sent));
  } else {
    Row(out, "calls", std::to_string(c.calls()) + " (" + FormatRate(run.SentRate()) + ", " +
                          (run.TargetRate() > 0 ? FormatRate(run.TargetRate()) : "no") +
                          " target)");
  }
  Row(out, "accepted", std::to_string(c.accepted));
  Row(out, "refused", std::to_string(c.refused));
  Row(out, "failed", std::to_string(c.failed));
  if (c.unanswered > 0) Row(out, "unanswered", std::to_string(c.unanswered));
  if (run.loop == Loop::kOpen) {
    Row(out, "late",
        std::to_string(c.late) + " (" + std::to_string(c.late_due_to_signing) +
            " waiting for signing)");
    if (run.commit_tracking) {
      Row(out, "committed",
          std::to_string(c.committed) + " (" + FormatRate(run.CommittedRate()) + ")");
      Row(out, "not committed", std::to_string(c.not_committed));
    } else {
      Row(out, "committed", "not tracked");
    }
  }
  Row(out, "wall time", FormatSeconds(run.wall_s));
  if (run.active_s > 0) Row(out, "active time", FormatSeconds(run.active_s));
  if (run.loop == Loop::kOpen) {
    std::string verdict(run.verdict.tool_bound ? kToolBound : kNodeBound);
    for (const std::string& reason : run.verdict.reasons) verdict += "; " + reason;
    Row(out, "verdict", verdict);
  }
  if (run.commit_tracking && run.watch.lag.count() > 0) {
    Row(out, "watcher lag",
        "p50 " + FormatDuration(run.watch.lag.Percentile(0.5)) + ", p99 " +
            FormatDuration(run.watch.lag.Percentile(0.99)) + " (" + run.watch.mode + ", poll " +
            FormatDuration(run.watch.poll_ns) + ", " + std::to_string(run.watch.chain_changes) +
            " chain changes)");
  }
  PercentileRows(out, "response", run.response);
  PercentileRows(out, "service", run.service);
  PercentileRows(out, "lateness", run.lateness);
  PercentileRows(out, "commit", run.commit);
  PercentileRows(out, "commit (block time)", run.commit_block);
  if (run.signing.count() > 0) {
    Row(out, "signing per write", FormatSeconds(run.signing.Mean() / 1e9));
  }
  out += "</table>\n";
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

std::function<std::string(double)> DurationLabel() {
  return [](double ns) {
    return ns > 0 ? FormatDuration(static_cast<int64_t>(ns)) : std::string("0");
  };
}

double Quantile(const SparseHistogram& h, double q) {
  return h.count > 0 ? static_cast<double>(h.ToHistogram().Percentile(q)) : NAN;
}

std::string Charts(const Run& run) {
  const std::string x_title = "wall-clock second of the run (the first and last may be partial)";
  Chart calls{"Calls per second", x_title, "calls per second", {}, {}, {}};
  // The lines of the calls chart: what each second of the run counts, where the run has it.
  const bool open = run.loop == Loop::kOpen;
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
  const int64_t start_s =
      std::chrono::duration_cast<std::chrono::seconds>(run.start.time_since_epoch()).count();
  for (const Second& s : run.series) {
    const double x = static_cast<double>(s.unix_s - start_s);
    calls.x.push_back(x);
    for (size_t i = 0; i < counts.size(); ++i) calls.lines[i].y.push_back(s.*counts[i]);
    latency.x.push_back(x);
    latency.lines[0].y.push_back(Quantile(s.response, 0.50));
    latency.lines[1].y.push_back(Quantile(s.response, 0.99));
    latency.lines[2].y.push_back(Quantile(s.service, 0.50));
    latency.lines[3].y.push_back(Quantile(s.service, 0.99));
    commit.x.push_back(x);
    commit.lines[0].y.push_back(Quantile(s.commit, 0.50));
    commit.lines[1].y.push_back(Quantile(s.commit, 0.99));
  }
  if (!run.commit_tracking) commit.lines.clear();
  std::string out = "<h2>Over time</h2>\n" + SvgLineChart(calls) + SvgLineChart(latency);
  if (run.commit_tracking) out += SvgLineChart(commit);
  return out;
}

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

std::string SeriesTable(const Run& run) {
  std::string out = "<details><summary>Per-second series, " + std::to_string(run.series.size()) +
                    " seconds</summary>\n<table>\n<tr><th>second</th><th>offered</th>"
                    "<th>sent</th><th>dropped</th><th>accepted</th><th>refused</th>"
                    "<th>failed</th><th>committed</th><th>in flight</th><th>response p99</th>"
                    "<th>commit p99</th></tr>\n";
  for (const Second& s : run.series) {
    const auto p99 = [](const SparseHistogram& h) {
      return h.count > 0 ? FormatDuration(h.ToHistogram().Percentile(0.99)) : std::string("-");
    };
    out += "<tr>" +
           Cell(FormatTime(std::chrono::system_clock::time_point(std::chrono::seconds(s.unix_s)))) +
           Cell(std::to_string(s.offered)) + Cell(std::to_string(s.sent)) +
           Cell(std::to_string(s.dropped)) + Cell(std::to_string(s.accepted)) +
           Cell(std::to_string(s.refused)) + Cell(std::to_string(s.failed)) +
           Cell(std::to_string(s.committed)) + Cell(std::to_string(s.in_flight)) +
           Cell(p99(s.response)) + Cell(p99(s.commit)) + "</tr>\n";
  }
  return out + "</table>\n</details>\n";
}

}  // namespace

std::string HtmlReport(const Run& run) {
  std::string title = "chainperf " + run.command;
  if (run.loop == Loop::kOpen && !run.workload.empty()) title += " " + run.workload;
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
  out += "<p class=\"run\">node <code>" + HtmlEscape(Printable(run.node)) +
         "</code>, arguments <code>" + HtmlEscape(Printable(args)) + "</code></p>\n";
  out += "<p class=\"run\">from " + FormatTime(run.start) + " to " + FormatTime(run.end);
  if (run.shard_count > 1) {
    out += ", shard " + std::to_string(run.shard_index) + " of " + std::to_string(run.shard_count);
  }
  if (run.interrupted) out += ", interrupted";
  out += "</p>\n<h2>Figures</h2>\n" + Figures(run);
  out += Charts(run);
  out += Outcomes(run);
  out += "<h2>Details</h2>\n";
  out += BucketTable("Response time", run.response);
  out += BucketTable("Service time", run.service);
  if (run.lateness.count() > 0) out += BucketTable("Lateness", run.lateness);
  if (run.signing.count() > 0) out += BucketTable("Signing", run.signing);
  if (run.commit_tracking) {
    out += BucketTable("Commit latency", run.commit);
    out += BucketTable("Commit latency by block time", run.commit_block);
  }
  out += SeriesTable(run);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
