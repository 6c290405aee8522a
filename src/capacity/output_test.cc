// What a search prints and writes, from fixed trials: the exact lines, the JSON's fields and
// the page's parts.
#include "capacity/output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "capacity/report_page.h"
#include "common/json_text.h"
#include "common/version.h"
#include "report/files/run_json.h"

namespace capacity {
namespace {

constexpr int64_t kStartS = 1714564800;

report::SparseHistogram Values(uint64_t n, int64_t ns) {
  report::Histogram h;
  for (uint64_t i = 0; i < n; ++i) h.Record(ns);
  return report::SparseHistogram::Of(h);
}

Settings FixedSettings() {
  Settings s;
  s.bench.options.workload_name = "norm";
  s.slos = {report::ParseThreshold("commit_p99 < 1s").value};
  s.arguments = {"norm", "--slo", "commit_p99 < 1s"};
  return s;
}

// A trial at `rate` whose node committed `committed` of every second's `rate` arrivals.
Trial FixedTrial(int number, Phase phase, double rate, uint64_t committed) {
  Trial t;
  t.number = number;
  t.request = {rate, phase, 0};
  t.warmup_ns = 2'000'000'000;
  t.measure_ns = 10'000'000'000;
  report::Run& r = t.run;
  r.loop = report::Loop::kOpen;
  r.start = std::chrono::system_clock::time_point(std::chrono::seconds(kStartS + number * 20));
  r.active_s = 12;
  r.wall_s = 12.2;
  r.end = r.start + std::chrono::milliseconds(12'200);
  r.commit_tracking = true;
  r.watch.blocks_read = 120;
  const auto n = static_cast<uint64_t>(rate);
  for (int i = 0; i < 12; ++i) {
    report::Second s;
    s.unix_s = kStartS + number * 20 + i;
    s.offered = s.sent = s.accepted = n;
    s.committed = committed;
    s.in_flight = 2;
    s.response = Values(n, 2'000'000);
    s.commit = Values(committed, 300'000'000);
    r.series.push_back(s);
    r.counters.offered += n;
    r.counters.sent += n;
    r.counters.accepted += n;
    r.counters.committed += committed;
    for (uint64_t k = 0; k < n; ++k) r.response.Record(2'000'000);
    for (uint64_t k = 0; k < committed; ++k) r.commit.Record(300'000'000);
  }
  t.judgement = Judge(r, rate, t.warmup_ns, FixedSettings().search.precision, FixedSettings().slos);
  return t;
}

TEST(CapacityOutputTest, Lines) {
  const Settings s = FixedSettings();
  EXPECT_EQ(StartLine(s),
            "capacity: norm from 100/s, SLOs commit_p99 < 1s; trials of 5.00 s after a 1.00 s "
            "warm-up, confirmed over 10.0 s, precision 5.0%\n");
  EXPECT_EQ(TrialLine(FixedTrial(1, Phase::kBracket, 400, 400)),
            "trial 1 bracket 400/s for 10.0 s: pass [sent 100.0%, offered 400/s, kept up 400/s, at "
            "least 97.5%, sees overloads of 2.9%, response p99 2.00 ms, commit p99 300 ms, "
            "in_flight 2 -> 2, uncommitted 0 -> 0]\n");
  Trial failed = FixedTrial(2, Phase::kBisect, 800, 700);
  failed.drain = {"mempool", 30'000'000'000, 5120, false};
  EXPECT_EQ(TrialLine(failed),
            "trial 2 bisect 800/s for 10.0 s: fail: committed >= 97.5% of offered (measured "
            "700/s committed of 800/s offered); uncommitted grows by at most 200 (measured grew "
            "from 250 to 1150) [sent 100.0%, offered 800/s, kept up 700/s, at least 97.5%, sees "
            "overloads of 2.9%, response p99 2.00 ms, commit p99 300 ms, in_flight 2 -> 2, "
            "uncommitted 250 -> 1150, not drained after 30.0 s (mempool 5120)]\n");
  EXPECT_EQ(failed.judgement.bound, 700);
}

SearchAnswer Made(SearchResult result, double rate, bool confirmed, double held, double failed,
                  double tool_bound_at = 0) {
  SearchAnswer a;
  a.result = result;
  a.rate = rate;
  a.confirmed = confirmed;
  a.held = held;
  a.failed = failed;
  a.tool_bound_at = tool_bound_at;
  return a;
}

TEST(CapacityOutputTest, AnswerLines) {
  const Settings s = FixedSettings();
  const auto line = [&](SearchAnswer a) {
    SearchRecord r;
    r.settings = &s;
    r.wall_s = 95;
    r.answer = std::move(a);
    r.trials.resize(3);
    return AnswerLine(r);
  };
  const SearchAnswer capacity = Made(SearchResult::kCapacity, 525, true, 525, 550);
  EXPECT_EQ(line(capacity),
            "capacity: 525/s (held 525/s, failed 550/s; confirmed over 10.0 s); 3 trials in 95.0 "
            "s\n");
  SearchAnswer bounded = Made(SearchResult::kCapacity, 2000, true, 2000, 3200);
  bounded.ceiling = 2003;
  EXPECT_EQ(line(bounded),
            "capacity: 2000/s (held 2000/s, failed 3200/s, committed at most 2003/s; confirmed "
            "over 10.0 s); 3 trials in 95.0 s\n");
  const SearchAnswer above = Made(SearchResult::kAboveMax, 5000, true, 5000, 0);
  EXPECT_EQ(line(above),
            "capacity: at least 5000/s, the --max-rate (confirmed over 10.0 s); 3 trials in 95.0 "
            "s\n");
  SearchAnswer below = Made(SearchResult::kBelowMin, 0, false, 0, 100);
  below.steps = {{{100, Phase::kBracket, 0}, {TrialOutcome::kFail, 0}}};
  EXPECT_EQ(line(below), "capacity: none: even 100/s failed its SLOs; 3 trials in 95.0 s\n");
  const SearchAnswer unconfirmed = Made(SearchResult::kUnconfirmed, 0, false, 400, 474);
  EXPECT_EQ(line(unconfirmed),
            "capacity: none confirmed: short trials held 400/s and more, but no confirming trial "
            "down to 474/s held; 3 trials in 95.0 s\n");
  const SearchAnswer tool = Made(SearchResult::kToolBound, 0, false, 1600, 0, 3200);
  EXPECT_EQ(line(tool),
            "capacity: tool-bound above 1600/s: at 3200/s the tool was the limit (); the node's "
            "capacity above 1600/s was not measured; 3 trials in 95.0 s\n");
}

TEST(CapacityOutputTest, JsonAndPage) {
  const Settings s = FixedSettings();
  SearchRecord r;
  r.node = "127.0.0.1<b>";
  r.settings = &s;
  r.start = std::chrono::system_clock::time_point(std::chrono::seconds(kStartS));
  r.wall_s = 60;
  r.mempool_baseline = 0;
  r.trials = {FixedTrial(1, Phase::kBracket, 400, 400), FixedTrial(2, Phase::kBisect, 800, 700),
              FixedTrial(3, Phase::kConfirm, 400, 400)};
  r.trials[0].run.node_version = "chainperf-devnode 9.9";
  r.answer = Made(SearchResult::kCapacity, 400, true, 400, 800);
  const nlohmann::ordered_json j = SearchJson(r, false);
  EXPECT_EQ(j["tool_version"], common::ToolVersion());
  EXPECT_EQ(j["node_version"], "chainperf-devnode 9.9");
  EXPECT_EQ(j["result"], "capacity");
  EXPECT_EQ(j["capacity"], 400);
  EXPECT_EQ(j["bracket"]["failed"], 800);
  EXPECT_TRUE(j["tool_bound_at"].is_null());
  EXPECT_EQ(j["search"]["warmup_s"], 1);
  EXPECT_EQ(j["search"]["shortest_trial_s"], 5);
  ASSERT_EQ(j["trials"].size(), 3u);
  const auto& failed = j["trials"][1];
  EXPECT_EQ(failed["outcome"], "fail");
  EXPECT_EQ(failed["phase"], "bisect");
  EXPECT_EQ(failed["backlogs"][1]["name"], "uncommitted");
  EXPECT_EQ(failed["backlogs"][1]["grew"], true);
  EXPECT_EQ(failed["slos"][0]["passed"], true);
  EXPECT_FALSE(failed.contains("series"));
  // Why, as the verdict names a limit; the throughput rule's figures, the bound among them.
  EXPECT_EQ(failed["reasons"][0]["limit"], "committed >= 97.5% of offered");
  EXPECT_EQ(failed["reasons"][0]["measured"], "700/s committed of 800/s offered");
  EXPECT_EQ(failed["throughput"]["offered_rate"], 800);
  EXPECT_EQ(failed["throughput"]["done_rate"], 700);
  EXPECT_EQ(failed["throughput"]["bound"], 700);
  EXPECT_NEAR(failed["throughput"]["overload_seen"].get<double>(), 0.029, 0.001);
  EXPECT_TRUE(j["trials"][0]["throughput"]["bound"].is_null());
  const nlohmann::ordered_json with_series = SearchJson(r, true);
  ASSERT_EQ(with_series["trials"][1]["series"].size(), 12u);
  EXPECT_EQ(with_series["trials"][1]["series"][3]["uncommitted"], 400);

  const std::string page = SearchHtml(r);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("Capacity of 127.0.0.1&lt;b&gt;"), std::string::npos);
  EXPECT_NE(page.find("a warm-up of 1.00 s, which is not measured"), std::string::npos);
  EXPECT_NE(page.find("made by chainperf <code>" + std::string(common::ToolVersion()) +
                      "</code>, the node says <code>chainperf-devnode 9.9</code>"),
            std::string::npos);
  EXPECT_NE(page.find("<th>sees overloads of</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"n fail\">700/s</td>"), std::string::npos);
  EXPECT_NE(page.find("trials shorter than 5 s"), std::string::npos);
  EXPECT_NE(page.find("limit: commit_p99 &lt; 1s"), std::string::npos);
  EXPECT_NE(page.find("uncommitted grows by at most 200 (measured grew from 250 to 1150)"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The counters of every trial; the latency of the trials at the bracket's ends (the
  // confirming trial at 400/s, the failure at 800/s) on a nines axis and over their seconds.
  EXPECT_NE(page.find("<table class=\"n counters\">"), std::string::npos);
  for (const char* label : {"trial 1, 400/s pass", "trial 2, 800/s fail", "trial 3, 400/s pass"}) {
    EXPECT_NE(page.find(std::string(label) + "</td>"), std::string::npos) << label;
  }
  for (const char* label : {"Response time distribution", "Commit time distribution",
                            "Commit time over the run, trial 3, 400/s pass",
                            "Commit time over the run, trial 2, 800/s fail"}) {
    EXPECT_NE(page.find("aria-label=\"" + std::string(label) + "\""), std::string::npos) << label;
  }
  EXPECT_EQ(page.find("over the run, trial 1,"), std::string::npos);
}

// Over several nodes a trial's line and the page give each node's evidence; the line of a
// trial of one node is the line it always was, and its page has no node table.
TEST(CapacityOutputTest, ATrialOverSeveralNodesGivesEachNodesEvidence) {
  const Settings s = FixedSettings();
  const Trial one = FixedTrial(1, Phase::kBracket, 300, 300);
  Trial three = one;
  struct Node {
    const char* key;
    uint64_t sent, failed;
    int64_t response_ns;
  };
  for (const Node& n :
       {Node{"127.0.0.40", 1200, 0, 2'000'000}, Node{"127.0.0.41", 1200, 0, 3'000'000},
        Node{"127.0.0.42", 1200, 300, 90'000'000}}) {
    report::KeyedFigures k{n.key, {}};
    k.figures.counters.sent = n.sent;
    k.figures.counters.accepted = n.sent - n.failed;
    k.figures.counters.failed = n.failed;
    for (uint64_t i = 0; i < n.sent; ++i) k.figures.response.Record(n.response_ns);
    three.run.nodes.push_back(std::move(k));
  }
  three.run.verdict.standout = "127.0.0.42: 25.0% of its calls failed, the others' at most 0.0%";
  std::string line = TrialLine(one);
  ASSERT_TRUE(line.ends_with("]\n"));
  line.pop_back();
  EXPECT_EQ(TrialLine(three),
            line +
                " nodes [127.0.0.40 sent 1200 failed 0 p99 2.00 ms | 127.0.0.41 sent 1200 failed 0 "
                "p99 3.00 ms | 127.0.0.42 sent 1200 failed 300 p99 90.0 ms] stands out: "
                "127.0.0.42: 25.0% of its calls failed, the others' at most 0.0%\n");
  // The evidence adds up to the trial's: what every node was sent is what was sent.
  uint64_t sent = 0;
  for (const NodeEvidence& n : NodesOf(three)) sent += n.sent;
  EXPECT_EQ(sent, three.run.counters.sent);
  EXPECT_TRUE(NodesOf(one).empty());

  SearchRecord r;
  r.node = "127.0.0.40,127.0.0.41,127.0.0.42";
  r.settings = &s;
  r.trials = {three};
  r.answer = Made(SearchResult::kCapacity, 300, false, 300, 600);
  const std::string page = SearchHtml(r);
  EXPECT_NE(page.find("<h2>Each node in every trial</h2>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"\">trial 1, 300/s pass</td><td class=\"\">127.0.0.40</td>"
                      "<td class=\"n\">1200</td><td class=\"n\">1200</td><td class=\"n\">0</td>"
                      "<td class=\"n\">2.00 ms</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"\"></td><td class=\"\">127.0.0.42</td>"
                      "<td class=\"n\">1200</td><td class=\"n\">900</td>"
                      "<td class=\"n fail\">300</td><td class=\"n\">90.0 ms</td></tr>"),
            std::string::npos);
  r.trials = {one};
  EXPECT_EQ(SearchHtml(r).find("Each node in every trial"), std::string::npos);
}

// A trial carries its run's figures under the keys bench writes them with (FiguresJson), with
// the same values; durations in _ns.
TEST(CapacityOutputTest, ATrialHasTheFiguresOfABenchRun) {
  const Settings s = FixedSettings();
  SearchRecord r;
  r.settings = &s;
  r.trials = {FixedTrial(1, Phase::kBracket, 400, 400)};
  r.trials[0].run.node = "127.0.0.1:\xff";  // not UTF-8: still valid JSON
  const nlohmann::json trial =
      nlohmann::json::parse(common::JsonText(SearchJson(r, false)))["trials"][0];
  const nlohmann::json bench = nlohmann::json::parse(report::FiguresJson(r.trials[0].run));
  ASSERT_TRUE(bench.is_object());
  for (const auto& [key, value] : bench.items()) {
    ASSERT_TRUE(trial.contains(key)) << key;
    EXPECT_EQ(trial[key], value) << key;
  }
  EXPECT_EQ(trial["node"], "127.0.0.1:\xef\xbf\xbd");
  EXPECT_EQ(trial["warmup_ns"], r.trials[0].warmup_ns);
  EXPECT_EQ(trial["measure_ns"], r.trials[0].measure_ns);
  for (const auto& [key, value] : trial.items()) {
    EXPECT_FALSE(key.ends_with("_s") && key != "unix_s") << key << ": durations are in _ns";
  }
}

}  // namespace
}  // namespace capacity
