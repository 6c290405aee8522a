/*
 * Turns a capacity search into what its user reads: a line as the search starts, a line for each
 * trial, a closing answer, and a report file. The functions only read the records handed to them
 * and share no mutable state. WriteSearchReport picks the format from the path and, for JSON, goes
 * through SearchJson, which calls TrialJson for each trial. TrialLine and TrialJson take their
 * throughput figures from the same kThroughputFields table, so console and report name the same
 * ones. AnswerLine and SearchJson dereference the record's settings pointer, which must be set
 * before either is called.
 */
#include "capacity/output.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "capacity/judge.h"
#include "capacity/report_page.h"
#include "common/json_text.h"
#include "common/version.h"
#include "report/files/report_file.h"
#include "report/model/figures_json.h"
#include "report/model/format.h"

namespace capacity {
namespace {

using Json = nlohmann::ordered_json;

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share * 100);
  return buf;
}

// Rounds a backlog level to a whole number of calls for the console, so 4.6 reads "5"; TrialJson
// writes the unrounded value.
std::string Level(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string Seconds(int64_t ns) { return report::FormatSeconds(static_cast<double>(ns) / 1e9); }

// null for 0: a rate or bound that is not known.
Json RateOrNull(double rate) { return rate > 0 ? Json(rate) : Json(nullptr); }

// The separator goes in only once something has been written, so an empty list gives an empty
// string and empty parts at the front leave no separator behind: "", "a" gives "a". An empty part
// further on still gets its separator.
std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

std::string Join(const std::vector<Reason>& reasons, std::string_view sep) {
  std::vector<std::string> texts;
  for (const Reason& r : reasons) texts.push_back(r.Text());
  return Join(texts, sep);
}

// A figure of the throughput rule; null when it is not finite (no overload is sure to fail).
Json Figure(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json ThroughputJson(const Judgement& j) {
  const Throughput& t = j.throughput;
  Json out = {{"basis", t.basis},
              {"shift_s", t.shift_s},
              {"offered", t.offered},
              {"done", t.done},
              {"slack", t.slack}};
  // Figures of this table may be infinite, which JSON cannot hold, so each passes through Figure
  // and becomes null when it is not finite.
  for (const ThroughputField& f : kThroughputFields) out[std::string(f.key)] = Figure(f.value(t));
  // A bound of 0 means the trial set no bound on the node, hence null rather than a rate of zero.
  out["bound"] = RateOrNull(j.bound);
  return out;
}

// The reasons the last tool-bound trial gave.
std::string ToolReasons(const SearchRecord& r) {
  // Walks backwards because several trials may have been tool-bound and the closing line quotes
  // the latest. The result is empty when there was none.
  for (auto it = r.trials.rbegin(); it != r.trials.rend(); ++it) {
    if (it->judgement.outcome == TrialOutcome::kToolBound) {
      return Join(it->judgement.reasons, "; ");
    }
  }
  return "";
}

Json ReasonsJson(const std::vector<Reason>& reasons) {
  // Starts as an explicit array: a default Json is null, and a trial that passed without reasons
  // should give [] instead.
  Json out = Json::array();
  for (const Reason& r : reasons) out.push_back({{"limit", r.limit}, {"measured", r.measured}});
  return out;
}

// Builds the trial's object in reading order, since ordered_json keeps keys as they were inserted:
// the judgement first, then the run's figures, the counters and, when asked for, the seconds.
Json TrialJson(const Trial& t, bool series) {
  const report::Run& run = t.run;
  const report::Counters& c = run.counters;
  const Judgement& j = t.judgement;
  Json backlogs = Json::array();
  for (const Backlog& b : j.backlogs) {
    // The result of Grew() is stored beside the levels and tolerance it goes with, so a reader of
    // the report need not repeat the rule.
    backlogs.push_back({{"name", b.name},
                        {"samples", b.samples},
                        {"start", b.start},
                        {"end", b.end},
                        {"tolerance", b.tolerance},
                        {"grew", b.Grew()}});
  }
  Json out = {
      {"trial", t.number},
      {"phase", PhaseName(t.request.phase)},
      {"attempt", t.request.attempt},
      {"rate", t.request.rate},
      {"warmup_ns", t.warmup_ns},
      {"measure_ns", t.measure_ns},
      {"outcome", OutcomeName(j.outcome)},
      {"reasons", ReasonsJson(j.reasons)},
      {"throughput", ThroughputJson(j)},
      {"window", {{"from_unix_s", j.from_unix_s}, {"to_unix_s", j.to_unix_s}}},
      {"sent_share", j.sent_share},
      {"slos", report::ThresholdsJson(j.slos)},
      {"backlogs", std::move(backlogs)},
      {"drain",
       {{"how", t.drain.how},
        {"waited_ns", t.drain.waited_ns},
        {"mempool_left", t.drain.mempool_left >= 0 ? Json(t.drain.mempool_left) : Json(nullptr)},
        {"settled", t.drain.settled}}},
  };
  // The trial's run as every report writes a run's figures: the same keys as bench's.
  Json figures = report::FiguresDocument(run);
  // A key that is already in the trial's object takes the run's value and keeps its place, so a
  // new key above must not share a name with one of the run's figures. The document is a named
  // variable because items() refers to it throughout the loop.
  for (auto& [key, value] : figures.items()) out[key] = std::move(value);
  // Every counter at the top too, where trials gave their counters before.
  for (const report::CounterField& f : report::kCounterFields) {
    // A sparse counter is written only when it is not zero; the others appear even at 0, so
    // readers can rely on those keys.
    if (!f.sparse || c.*f.member != 0) out[std::string(f.name)] = c.*f.member;
  }
  if (series) {
    Json seconds = Json::array();
    const std::vector<std::pair<int64_t, int64_t>> uncommitted = UncommittedLevels(run);
    // Index into the levels, which cover every second while the series may skip some. Both run in
    // ascending time, so one pass pairs them. With series seconds 10, 11, 14 and levels for 10 to
    // 14, reaching 14 steps over 12 and 13 and takes the level of 14. Resetting the index for each
    // second would only repeat work.
    size_t u = 0;
    for (const report::Second& s : run.series) {
      while (u < uncommitted.size() && uncommitted[u].first < s.unix_s) ++u;
      Json one = {{"unix_s", s.unix_s},     {"offered", s.offered},     {"sent", s.sent},
                  {"accepted", s.accepted}, {"committed", s.committed}, {"in_flight", s.in_flight}};
      // Without commit tracking the key is left out altogether, as a level worked out from unseen
      // commits would mean nothing.
      if (run.commit_tracking && u < uncommitted.size()) one["uncommitted"] = uncommitted[u].second;
      // Null marks a second in which nothing was answered, keeping it apart from a measured
      // latency. The sparse histogram has to be expanded for each percentile, work that is skipped
      // when the series is not asked for.
      one["response_p99_ns"] =
          s.response.count > 0 ? Json(s.response.ToHistogram().Percentile(0.99)) : Json(nullptr);
      one["commit_p99_ns"] =
          s.commit.count > 0 ? Json(s.commit.ToHistogram().Percentile(0.99)) : Json(nullptr);
      seconds.push_back(std::move(one));
    }
    out["series"] = std::move(seconds);
  }
  return out;
}

}  // namespace

// Ends in a newline, as the other two console lines do, so the caller prints it as it is.
std::string StartLine(const Settings& s) {
  std::vector<std::string> slos;
  for (const report::Threshold& t : s.slos) slos.push_back(t.text);
  std::string line = "capacity: " + s.bench.options.workload_name + " from " +
                     report::FormatRate(s.search.min_rate) + ", SLOs " + Join(slos, ", ") +
                     "; trials of " + Seconds(s.trial.count()) + " after a " +
                     Seconds(s.warmup.count()) + " warm-up, ";
  line += s.search.confirm ? "confirmed over " + Seconds(s.confirm.count())
                           : std::string("not confirmed");
  return line + ", precision " + Percent(s.search.precision) + "\n";
}

std::vector<NodeEvidence> NodesOf(const Trial& t) {
  std::vector<NodeEvidence> out;
  for (const report::KeyedFigures& k : t.run.nodes) {
    const report::Figures& f = k.figures;
    // The values are matched by position and several are counts, so a changed order could swap
    // them without an error. A node that answered nothing gets a p99 of 0, which TrialLine shows
    // as "-".
    out.push_back({k.key, f.counters.sent, f.counters.accepted, f.counters.failed,
                   f.response.count() > 0 ? f.response.Percentile(0.99) : 0});
  }
  return out;
}

// The parts keep a fixed order: number, phase, rate and length, outcome with its reasons, figures
// in brackets, then nodes and the one that stands out if there are any.
std::string TrialLine(const Trial& t) {
  const Judgement& j = t.judgement;
  std::string line = "trial " + std::to_string(t.number) + " " +
                     std::string(PhaseName(t.request.phase)) + " " +
                     report::FormatRate(t.request.rate) + " for " + Seconds(t.measure_ns) + ": " +
                     std::string(OutcomeName(j.outcome));
  if (!j.reasons.empty()) line += ": " + Join(j.reasons, "; ");
  std::vector<std::string> figures = {"sent " + Percent(j.sent_share)};
  for (const ThroughputField& f : kThroughputFields) {
    figures.push_back(std::string(f.title) + " " + f.text(f.value(j.throughput)));
  }
  // A p99 of 0 stands for no data and is left off the line, here and for commits.
  if (j.response_p99_ns > 0) {
    figures.push_back("response p99 " + report::FormatDuration(j.response_p99_ns));
  }
  if (j.commit_p99_ns > 0)
    figures.push_back("commit p99 " + report::FormatDuration(j.commit_p99_ns));
  for (const Backlog& b : j.backlogs) {
    // A backlog without samples has no levels to show. Otherwise it reads like "in_flight 5 ->
    // 125", the start and end of the window.
    if (b.samples > 0) figures.push_back(b.name + " " + Level(b.start) + " -> " + Level(b.end));
  }
  // Shown only when the wait after the trial ended unsettled. A negative mempool count means
  // unknown and is left out, while 0 is a real count and is printed.
  if (!t.drain.settled) {
    figures.push_back("not drained after " + Seconds(t.drain.waited_ns) +
                      (t.drain.mempool_left >= 0
                           ? " (mempool " + std::to_string(t.drain.mempool_left) + ")"
                           : std::string()));
  }
  line += " [" + Join(figures, ", ") + "]";
  std::vector<std::string> nodes;
  for (const NodeEvidence& n : NodesOf(t)) {
    nodes.push_back(n.node + " sent " + std::to_string(n.sent) + " failed " +
                    std::to_string(n.failed) + " p99 " +
                    (n.response_p99_ns > 0 ? report::FormatDuration(n.response_p99_ns) : "-"));
  }
  if (!nodes.empty()) line += " nodes [" + Join(nodes, " | ") + "]";
  if (!t.run.verdict.standout.empty()) line += " stands out: " + t.run.verdict.standout;
  return line + "\n";
}

std::string AnswerLine(const SearchRecord& r) {
  const SearchAnswer& a = r.answer;
  const Settings& s = *r.settings;
  const auto rate = [](double v) { return report::FormatRate(v); };
  std::string line = "capacity: ";
  // There is no default, so a new SearchResult needs a case here; without one the line would give
  // no result, only the trial count and time.
  switch (a.result) {
    case SearchResult::kCapacity:
      line += rate(a.rate) + " (held " + rate(a.held) + ", failed " + rate(a.failed) +
              (a.ceiling > 0 ? ", committed at most " + rate(a.ceiling) : std::string()) + "; " +
              (a.confirmed ? "confirmed over " + Seconds(s.confirm.count()) : "not confirmed") +
              ")";
      break;
    case SearchResult::kAboveMax:
      // No rate above this one was tried, so it is worded as a lower limit and names the option
      // that set it.
      line += "at least " + rate(a.rate) + ", the --max-rate (" +
              (a.confirmed ? "confirmed over " + Seconds(s.confirm.count()) : "not confirmed") +
              ")";
      break;
    case SearchResult::kToolBound:
      // With a held rate the node is known to be good up to there and only the range above is
      // open; without one the trials say nothing about the node.
      line += a.held > 0 ? "tool-bound above " + rate(a.held) + ": at " + rate(a.tool_bound_at) +
                               " the tool was the limit (" + ToolReasons(r) +
                               "); the node's capacity above " + rate(a.held) + " was not measured"
                         : "tool-bound at " + rate(a.tool_bound_at) + " (" + ToolReasons(r) +
                               "): nothing was measured of the node";
      break;
    case SearchResult::kBelowMin:
      line += "none: even " + rate(a.failed) + " failed its SLOs";
      // The last step tells whether the lowest rate failed in a short trial or only in the
      // confirming one. The empty check must come first, as back() on an empty list is undefined.
      if (!a.steps.empty() && a.steps.back().request.phase == Phase::kConfirm) {
        line += " in a confirming trial";
      }
      break;
    case SearchResult::kUnconfirmed:
      // Here held comes from short trials alone, and failed is the lowest rate at which a
      // confirming trial was tried, so neither is given as the capacity.
      line += "none confirmed: short trials held " + rate(a.held) +
              " and more, but no confirming trial down to " + rate(a.failed) + " held";
      break;
    case SearchResult::kInterrupted:
      line += "interrupted";
      // Either side may still be 0 when the search stops early; a stop before any result prints
      // just "interrupted".
      if (a.held > 0) line += ", " + rate(a.held) + " held so far";
      if (a.failed > 0) line += ", " + rate(a.failed) + " failed";
      break;
  }
  return line + "; " + std::to_string(r.trials.size()) + " trials in " +
         report::FormatSeconds(r.wall_s) + "\n";
}

report::RunSetup SearchVersions(const SearchRecord& record) {
  report::RunSetup v;
  v.tool_version = std::string(common::ToolVersion());
  // The node's version is taken from the first trial's run. It stays empty when no trial ran, and
  // SearchJson then omits the key.
  if (!record.trials.empty()) v.node_version = record.trials.front().run.node_version;
  return v;
}

Json SearchJson(const SearchRecord& r, bool series) {
  const Settings& s = *r.settings;
  const SearchAnswer& a = r.answer;
  std::vector<std::string> slos;
  for (const report::Threshold& t : s.slos) slos.push_back(t.text);
  // Only these two results give a capacity; for the others it is null even if the bracket has a
  // held rate. For kAboveMax the number is a lower limit, which the result key tells apart.
  const bool answered = a.result == SearchResult::kCapacity || a.result == SearchResult::kAboveMax;
  Json trials = Json::array();
  for (const Trial& t : r.trials) trials.push_back(TrialJson(t, series));
  const report::RunSetup versions = SearchVersions(r);
  // Taken at the lowest rate because low rates need the longest window: at a precision of 0.05,
  // 100/s needs 5 s but 50/s needs 9 s.
  const std::chrono::seconds shortest = ShortestTrial(s.search.precision, s.search.min_rate);
  // Durations appear twice, as fractional seconds for people and as exact integer nanoseconds:
  // 1500000000 ns is also 1.5 s. The judging constants are included so that a trial's outcome can
  // be retraced from the report alone.
  Json out = {
      {"command", "capacity"},
      {"workload", s.bench.options.workload_name},
      {"node", r.node},
      {"arguments", s.arguments},
      {"tool_version", versions.tool_version},
      {"result", SearchResultName(a.result)},
      {"capacity", answered ? Json(a.rate) : Json(nullptr)},
      {"confirmed", a.confirmed},
      {"bracket",
       {{"held", RateOrNull(a.held)},
        {"failed", RateOrNull(a.failed)},
        {"ceiling", RateOrNull(a.ceiling)}}},
      {"tool_bound_at", RateOrNull(a.tool_bound_at)},
      {"slos", slos},
      {"search",
       {{"min_rate", s.search.min_rate},
        {"max_rate", s.search.max_rate},
        {"precision", s.search.precision},
        {"retries", s.search.retries},
        {"trial_s", static_cast<double>(s.trial.count()) / 1e9},
        {"trial_ns", s.trial.count()},
        {"warmup_s", static_cast<double>(s.warmup.count()) / 1e9},
        {"warmup_ns", s.warmup.count()},
        {"confirm_s", static_cast<double>(s.confirm.count()) / 1e9},
        {"confirm_ns", s.confirm.count()},
        {"settle_s", static_cast<double>(s.settle.count()) / 1e9},
        {"settle_ns", s.settle.count()},
        {"min_sent_share", kMinSentShare},
        {"shortest_trial_s", shortest.count()},
        {"shortest_trial_ns", std::chrono::nanoseconds(shortest).count()},
        {"count_slack_ns", kCountSlackNs},
        {"backlog",
         {{"edge_seconds", kEdgeSeconds},
          {"slack_s", static_cast<double>(kBacklogSlackNs) / 1e9},
          {"slack_ns", kBacklogSlackNs},
          {"min_calls", kMinBacklogSlack}}}}},
      {"mempool_baseline", r.mempool_baseline >= 0 ? Json(r.mempool_baseline) : Json(nullptr)},
      {"start", report::FormatTime(r.start)},
      {"wall_s", r.wall_s},
      {"trials", std::move(trials)},
  };
  if (!versions.node_version.empty()) out["node_version"] = versions.node_version;
  return out;
}

common::Error WriteSearchReport(const SearchRecord& record, const std::string& path) {
  // The path is checked before anything is rendered, so one that gives no report kind returns its
  // error with no file written.
  common::Result<report::ReportKind> kind = report::ReportKindOf(path);
  if (kind.err) return kind.err;
  const std::string text = kind.value == report::ReportKind::kJson
                               ? common::JsonText(SearchJson(record, true), 1) + "\n"
                               : SearchHtml(record);
  return report::WriteTextFile(path, text);
}

}  // namespace capacity
