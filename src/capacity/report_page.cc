#include "capacity/report_page.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "capacity/judge.h"
#include "capacity/output.h"
#include "report/model/format.h"
#include "report/pages/line_chart.h"
#include "report/pages/page_parts.h"

namespace capacity {
namespace {

using report::HtmlEscape;

// What the shared page style lacks: the trial table's cells and outcomes.
constexpr std::string_view kStyle =
    "table.trials td{vertical-align:top;white-space:normal}.tool{color:#a60;font-weight:bold}";

std::string Cell(std::string_view text, std::string_view cls = "n") {
  return "<td class=\"" + std::string(cls) + "\">" + HtmlEscape(text) + "</td>";
}

// A percentage as few digits as it needs: "5%", "2.5%", "99%".
std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g%%", share * 100);
  return buf;
}

std::string OutcomeClass(TrialOutcome o) {
  switch (o) {
    case TrialOutcome::kPass:
      return "pass";
    case TrialOutcome::kToolBound:
      return "tool";
    default:
      return "fail";
  }
}

double P99(const report::SparseHistogram& h) {
  return h.count > 0 ? static_cast<double>(h.ToHistogram().Percentile(0.99)) : NAN;
}

// The charts: every second of the search from the first trial's start, each trial's seconds
// where it ran and gaps between them (the waits for the node to drain).
std::string Charts(const SearchRecord& r) {
  if (r.trials.empty()) return "";
  const int64_t first = std::chrono::duration_cast<std::chrono::seconds>(
                            r.trials.front().run.start.time_since_epoch())
                            .count();
  int64_t last = first;
  for (const Trial& t : r.trials) {
    if (!t.run.series.empty()) last = std::max(last, t.run.series.back().unix_s);
  }
  const size_t n = static_cast<size_t>(last - first + 1);
  const std::string x_title = "seconds since the search began (gaps: the node draining)";
  report::Chart rates{"Rates of the trials over time", x_title, "calls per second", {}, {}, {}};
  rates.lines = {{"target rate", "#7f7f7f", std::vector<double>(n, NAN), "7 4"},
                 {"sent", "#1f77b4", std::vector<double>(n, NAN), ""},
                 {"committed", "#9467bd", std::vector<double>(n, NAN), ""}};
  report::Chart p99{"p99 per second against the SLOs", x_title, "latency", {}, {}, {}};
  p99.y_label = [](double ns) {
    return ns > 0 ? report::FormatDuration(static_cast<int64_t>(ns)) : std::string("0");
  };
  p99.lines = {{"response p99", "#d62728", std::vector<double>(n, NAN), ""},
               {"commit p99", "#8c564b", std::vector<double>(n, NAN), ""}};
  for (const report::Threshold& t : r.settings->slos) {
    if (t.metric == "response_p99" || t.metric == "commit_p99") {
      p99.lines.push_back({"limit: " + t.text, t.metric == "response_p99" ? "#d62728" : "#8c564b",
                           std::vector<double>(n, t.value), "3 3"});
    }
  }
  for (size_t i = 0; i < n; ++i) {
    rates.x.push_back(static_cast<double>(i));
    p99.x.push_back(static_cast<double>(i));
  }
  for (const Trial& t : r.trials) {
    const Judgement& j = t.judgement;
    for (const report::Second& s : t.run.series) {
      const size_t i = static_cast<size_t>(s.unix_s - first);
      if (s.unix_s < first || i >= n) continue;
      rates.lines[1].y[i] = static_cast<double>(s.sent);
      if (t.run.commit_tracking) rates.lines[2].y[i] = static_cast<double>(s.committed);
      p99.lines[0].y[i] = P99(s.response);
      if (t.run.commit_tracking) p99.lines[1].y[i] = P99(s.commit);
    }
    const int64_t start_s =
        std::chrono::duration_cast<std::chrono::seconds>(t.run.start.time_since_epoch()).count();
    for (int64_t s = start_s; s < j.to_unix_s + 1; ++s) {
      if (s >= first && s <= last)
        rates.lines[0].y[static_cast<size_t>(s - first)] = t.request.rate;
    }
  }
  return "<h2>Over time</h2>\n" + report::SvgLineChart(rates) + report::SvgLineChart(p99);
}

std::string TrialTable(const SearchRecord& r) {
  std::string out =
      "<h2>Trials</h2>\n<table class=\"trials\">\n<tr><th>#</th><th>phase</th><th>rate</th>"
      "<th>outcome</th><th>sent</th>";
  for (const report::Threshold& t : r.settings->slos) {
    out += "<th><code>" + HtmlEscape(report::Printable(t.text)) + "</code></th>";
  }
  for (const ThroughputField& f : kThroughputFields) {
    out += "<th>" + HtmlEscape(f.title) + "</th>";
  }
  out += "<th>in flight</th><th>uncommitted</th><th>why</th></tr>\n";
  for (const Trial& t : r.trials) {
    const Judgement& j = t.judgement;
    char sent[32];
    std::snprintf(sent, sizeof sent, "%.1f%%", j.sent_share * 100);
    out += "<tr>" + Cell(std::to_string(t.number)) +
           Cell(std::string(PhaseName(t.request.phase)) + (t.request.attempt > 0 ? " (again)" : ""),
                "") +
           Cell(report::FormatRate(t.request.rate)) +
           Cell(OutcomeName(j.outcome), OutcomeClass(j.outcome)) + Cell(sent);
    for (const report::ThresholdResult& s : j.slos) {
      out += Cell(s.measured_text, s.passed ? "n pass" : "n fail");
    }
    for (const ThroughputField& f : kThroughputFields) {
      const double v = f.value(j.throughput);
      // The kept-up rate is what failed when it fell short.
      const bool short_fall = f.key == "done_rate" && !j.throughput.KeptUp();
      out += Cell(f.text(v), short_fall ? "n fail" : "n");
    }
    for (const char* name : {"in_flight", "uncommitted"}) {
      std::string level = "-";
      for (const Backlog& b : j.backlogs) {
        if (b.name == name && b.samples > 0) {
          level = report::FormatWhole(b.start) + " → " + report::FormatWhole(b.end) + " (±" +
                  report::FormatWhole(b.tolerance) + ")";
        }
      }
      out += Cell(level);
    }
    std::string why;
    for (const Reason& reason : j.reasons) why += (why.empty() ? "" : "; ") + reason.Text();
    if (!t.drain.settled) {
      why += std::string(why.empty() ? "" : "; ") + "the node had not drained after " +
             report::FormatSeconds(static_cast<double>(t.drain.waited_ns) / 1e9);
    }
    out += Cell(why, "") + "</tr>\n";
  }
  return out + "</table>\n";
}

// The trial the answer stands on (the last that held at the bracket's lower end, a confirming
// one first) and the first that failed above it; without an answer, the last trial.
std::vector<const Trial*> BracketTrials(const SearchRecord& r) {
  const Trial* held = nullptr;
  const Trial* failed = nullptr;
  for (const Trial& t : r.trials) {
    const bool passed = t.judgement.outcome == TrialOutcome::kPass;
    if (passed && t.request.rate == r.answer.held &&
        (held == nullptr || t.request.phase == Phase::kConfirm ||
         held->request.phase != Phase::kConfirm)) {
      held = &t;
    }
    if (!passed && t.request.rate == r.answer.failed && failed == nullptr) failed = &t;
  }
  std::vector<const Trial*> out;
  if (held != nullptr) out.push_back(held);
  if (failed != nullptr) out.push_back(failed);
  if (out.empty() && !r.trials.empty()) out.push_back(&r.trials.back());
  return out;
}

std::string TrialLabel(const Trial& t) {
  return "trial " + std::to_string(t.number) + ", " + report::FormatRate(t.request.rate) + " " +
         std::string(OutcomeName(t.judgement.outcome));
}

// Over several nodes, each node's evidence in every trial: a row a node, a trial's rows
// together; none for a search of one node.
std::string NodeTable(const SearchRecord& r) {
  std::string rows;
  for (const Trial& t : r.trials) {
    const std::vector<NodeEvidence> nodes = NodesOf(t);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const NodeEvidence& n = nodes[i];
      rows += "<tr>" + Cell(i == 0 ? TrialLabel(t) : "", "") + Cell(report::Printable(n.node), "") +
              Cell(std::to_string(n.sent)) + Cell(std::to_string(n.accepted)) +
              Cell(std::to_string(n.failed), n.failed > 0 ? "n fail" : "n") +
              Cell(n.response_p99_ns > 0 ? report::FormatDuration(n.response_p99_ns) : "-") +
              "</tr>\n";
    }
  }
  if (rows.empty()) return "";
  return "<h2>Each node in every trial</h2>\n<p>Each node's calls over the trial's whole run, "
         "its warm-up included.</p>\n<table class=\"trials nodes\">\n<tr><th>trial</th>"
         "<th>node</th><th>sent</th><th>accepted</th><th>failed</th><th>response p99</th></tr>\n" +
         rows + "</table>\n";
}

// Every trial's counters in one table; the latency of the trials at the bracket's ends on a
// nines axis and as heatmaps over their seconds.
std::string Latency(const SearchRecord& r) {
  if (r.trials.empty()) return "";
  static constexpr const char* kColors[] = {"#1f77b4", "#d62728"};
  std::vector<report::PageRun> all;
  for (const Trial& t : r.trials) all.push_back({TrialLabel(t), &t.run, ""});
  std::vector<report::PageRun> ends;
  std::vector<report::PageGroup> groups;
  for (const Trial* t : BracketTrials(r)) {
    ends.push_back({TrialLabel(*t), &t->run, kColors[ends.size() % std::size(kColors)]});
    groups.push_back({TrialLabel(*t), {&t->run}});
  }
  return "<h2>Counters of every trial</h2>\n" + report::CountersTable(all) +
         "<h2>Latency at the ends of the bracket</h2>\n" +
         report::CompareDistributionCharts(ends, groups) + report::Heatmaps(groups) +
         report::LatencyTable(ends);
}

}  // namespace

std::string SearchHtml(const SearchRecord& r) {
  const Settings& s = *r.settings;
  std::string answer = AnswerLine(r);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  std::string slos;
  for (const report::Threshold& t : s.slos) {
    slos +=
        (slos.empty() ? "" : ", ") + ("<code>" + HtmlEscape(report::Printable(t.text)) + "</code>");
  }
  std::string out = report::PageStart(
      "Capacity of " + report::Printable(r.node) + ", " + s.bench.options.workload_name, kStyle);
  out += "<p><b>" + HtmlEscape(answer) + "</b></p>\n";
  out += report::VersionsHtml(SearchVersions(r));
  out += "<p>Started " + report::FormatTime(r.start) + ". SLOs: " + slos + ".</p>\n";
  out += "<p>Each trial offers its rate for a warm-up of " +
         report::FormatSeconds(static_cast<double>(s.warmup.count()) / 1e9) +
         ", which is not measured, then for " +
         report::FormatSeconds(static_cast<double>(s.trial.count()) / 1e9) +
         " (a confirming trial for " +
         report::FormatSeconds(static_cast<double>(s.confirm.count()) / 1e9) +
         "). A trial holds when every SLO holds on the measured seconds, at least " +
         Percent(kMinSentShare) + " of its arrivals were sent, the node committed (without " +
         "commit tracking: accepted) at least " + Percent(1 - s.search.precision / 2) +
         " of the arrivals offered (the column \"kept up\"), the calls in flight and the calls "
         "accepted and not yet "
         "committed are on average no higher over its last " +
         std::to_string(kEdgeSeconds) + " seconds than over its first " +
         std::to_string(kEdgeSeconds) + ", give or take " +
         report::FormatSeconds(static_cast<double>(kBacklogSlackNs) / 1e9) +
         " of arrivals (two blocks' worth for the uncommitted), and the tool was not the "
         "limit. Rates double from " +
         report::FormatRate(s.search.min_rate) + ", then bisect to " + Percent(s.search.precision) +
         (s.search.retries > 0
              ? "; a failed short trial is run again up to " + std::to_string(s.search.retries) +
                    (s.search.retries == 1 ? " time" : " times") + " and holds when a run holds"
              : std::string("; a failed trial is not run again")) +
         ". A trial that failed because the node did not keep up bounds the capacity by what "
         "it committed, and the search tries that rate next. The column \"sees overloads of\" "
         "is the smallest overload (offered over capacity) each trial was sure to fail; trials "
         "shorter than " +
         std::to_string(ShortestTrial(s.search.precision, s.search.min_rate).count()) +
         " s, which could not see one of " + Percent(s.search.precision) + " at " +
         report::FormatRate(s.search.min_rate) + ", are refused.</p>\n";
  const std::string nodes = NodeTable(r);
  out += Charts(r) + report::Scroll(TrialTable(r)) +
         (nodes.empty() ? std::string() : report::Scroll(nodes)) + Latency(r) + report::PageEnd();
  return out;
}

}  // namespace capacity
