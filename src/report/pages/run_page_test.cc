#include "report/pages/run_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "report/model/summary.h"
#include "report/model/test_record.h"
#include "report/pages/page_parts.h"
#include "report/pages/page_test_util.h"

namespace report {
namespace {

using page_test::Count;

void ExpectSelfContained(const std::string& page) {
  for (const char* external : {"<script", "<link", "<img", "<iframe", "<object",
                               "src=", "href=", "url(", "@import", "://"}) {
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  }
}

// The counters table's cell under `heading`, or nothing.
std::string CounterCell(const std::string& page, std::string_view heading) {
  const size_t table = page.find("<table class=\"n counters\">");
  if (table == std::string::npos) return "no table";
  const size_t head_end = page.find("</tr>", table);
  const std::string head = page.substr(table, head_end - table);
  const size_t at = head.find("<th>" + std::string(heading) + "</th>");
  if (at == std::string::npos) return "no column";
  const int column = Count(head.substr(0, at), "<th>");
  size_t cell = head_end;
  for (int i = 0; i <= column; ++i) cell = page.find("<td", cell + 1);
  const size_t open = page.find('>', cell) + 1;
  return page.substr(open, page.find("</td>", open) - open);
}

TEST(HtmlReportTest, ChartsTablesAndNoExternalReference) {
  const std::string page = HtmlReport(FixedRecord());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // The distribution, two charts over time and the service times' heatmap (the series has no
  // response times).
  EXPECT_EQ(Count(page, "<svg"), 4);
  EXPECT_EQ(Count(page, "</svg>"), 4);
  for (const char* label : {"Latency distribution", "Calls per second",
                            "Response and service time per second", "Service time over the run"}) {
    EXPECT_NE(page.find("aria-label=\"" + std::string(label) + "\""), std::string::npos) << label;
  }
  ExpectSelfContained(page);
  // The figures of the summary are on the page: the counters in one table, a row of
  // percentiles per latency.
  for (const char* figure : {">1000<", ">980<", ">12<", ">8<", "10.0 s", "100/s", "1.00 ms",
                             "5.01 ms", "50.1 ms", "2.00 s", "250 us", "85.0 us", "ErrTxFeeTooLow",
                             "Unavailable", "DeadlineExceeded", "2024-05-01T12:00:00.123Z"}) {
    EXPECT_NE(page.find(figure), std::string::npos) << figure;
  }
  EXPECT_EQ(Count(page, "<table class=\"n counters\">"), 1);
  EXPECT_EQ(CounterCell(page, "calls"), "1000");
  EXPECT_EQ(CounterCell(page, "failed"), "8");
  EXPECT_EQ(CounterCell(page, "target"), "100/s");
  EXPECT_EQ(CounterCell(page, "dropped"), "no column");  // a closed-loop run drops nothing
  EXPECT_NE(page.find("<tr><td class=\"l\">service</td><td>1000</td><td>1.00 ms</td>"
                      "<td>1.00 ms</td><td>5.01 ms</td><td>50.1 ms</td><td>2.00 s</td></tr>"),
            std::string::npos);
}

TEST(HtmlReportTest, EscapesEverythingGiven) {
  report::Run r = FixedRecord();
  r.command = "<script>alert(1)</script>";
  r.node = "\"127.0.0.1\"";
  r.arguments = {"a&b", "<i>"};
  r.refusals = {{"<b onload=x>", 3}};
  r.tool_version = "0.1.0";
  r.node_version = "<u>node</u>";  // the node's own words
  const std::string page = HtmlReport(r);
  for (const char* raw : {"<script>", "\"127.0.0.1\"", "a&b", "<i>", "<b onload", "<u>"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  for (const char* escaped : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;127.0.0.1&quot;",
                              "a&amp;b &lt;i&gt;", "&lt;b onload=x&gt;",
                              "made by chainperf <code>0.1.0</code>, the node says "
                              "<code>&lt;u&gt;node&lt;/u&gt;</code>"}) {
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
  }
}

// A second of the series: `calls` accepted, each answered in `service_ns`.
Second SecondOf(int64_t unix_s, uint64_t calls, int64_t service_ns) {
  Second s;
  s.unix_s = unix_s;
  s.offered = s.sent = s.accepted = calls;
  Histogram h;
  for (uint64_t i = 0; i < calls; ++i) h.Record(service_ns);
  s.service = s.response = SparseHistogram::Of(h);
  return s;
}

TEST(HtmlReportTest, EmptySeriesAndGaps) {
  report::Run r = FixedRecord();
  r.series.clear();
  std::string page = HtmlReport(r);
  // No heatmap without a series; the distribution's one curve (the service times).
  EXPECT_EQ(Count(page, "<svg"), 3);
  EXPECT_EQ(Count(page, ">no data<"), 2);
  EXPECT_EQ(Count(page, "<polyline"), 1);

  // A second without answers (calls still in flight) has no latency: each latency line breaks
  // there, the rate lines go on through zero.
  const int64_t start_s = 1714564800;
  Second waiting;
  waiting.unix_s = start_s + 1;
  waiting.in_flight = 10;
  r.series = {SecondOf(start_s, 10, 1'000'000), waiting, SecondOf(start_s + 2, 10, 1'000'000)};
  page = HtmlReport(r);
  EXPECT_EQ(Count(page, "<polyline"), 1 + 2 + 4 * 2);
}

// An open-loop run's page has its arrivals and, where commits were followed, a third chart.
TEST(HtmlReportTest, OpenLoopRunShowsArrivalsAndCommits) {
  report::Run r = FixedRecord();
  r.command = "bench";
  r.loop = Loop::kOpen;
  r.commit_tracking = true;
  r.counters.dropped = 7;
  r.commit.Record(20'000'000);
  const std::string page = HtmlReport(r);
  EXPECT_NE(page.find("<title>chainperf bench norm</title>"), std::string::npos);
  EXPECT_EQ(Count(page, "<svg"), 5);
  EXPECT_NE(page.find("aria-label=\"Commit latency per second\""), std::string::npos);
  EXPECT_EQ(CounterCell(page, "dropped"), "7");
  EXPECT_EQ(CounterCell(page, "sent"), "1000");
  EXPECT_EQ(CounterCell(page, "committed"), "0 (0/s)");
  // Stale reads and their staleness show when a mix's reads had some.
  EXPECT_EQ(page.find("stale reads"), std::string::npos);
  EXPECT_EQ(page.find(">staleness<"), std::string::npos);
  r.counters.stale_reads = 3;
  for (int i = 0; i < 3; ++i) r.staleness.Record(40'000'000);
  const std::string stale = HtmlReport(r);
  EXPECT_EQ(CounterCell(stale, "stale reads"), "3");
  EXPECT_NE(stale.find(">staleness<"), std::string::npos);
}

// Over several nodes: a table row per node under "By node", labelled with its address
// (escaped), and the node that stands out in the verdict.
TEST(HtmlReportTest, ARunOverSeveralNodesHasARowPerNode) {
  report::Run r = FixedRecord();
  r.command = "bench";
  r.loop = Loop::kOpen;
  r.route = "round-robin";
  for (const char* key : {"127.0.0.1", "<b>"}) {
    KeyedFigures k{key, {}};
    k.figures.counters.sent = 500;
    k.figures.counters.accepted = 499;
    k.figures.response.Record(3'000'000);
    r.nodes.push_back(std::move(k));
  }
  r.verdict.standout = "<b>: response p99 3.00 ms";
  const std::string page = HtmlReport(r);
  const size_t by_node = page.find("<h3>By node</h3>");
  ASSERT_NE(by_node, std::string::npos);
  const std::string after = page.substr(by_node);
  EXPECT_NE(after.find(">127.0.0.1<"), std::string::npos);
  EXPECT_NE(after.find(">&lt;b&gt;<"), std::string::npos);
  EXPECT_EQ(after.find("<b>"), std::string::npos);
  EXPECT_GE(Count(after, ">500<"), 2);
  EXPECT_NE(page.find("stands out: &lt;b&gt;: response p99 3.00 ms"), std::string::npos);
  ExpectSelfContained(page);
}

// A mix: rows per workload under "By workload", its commits with it (the watcher keeps them
// per workload), after the run's.
TEST(HtmlReportTest, AMixHasATableRowPerWorkloadWithItsCommits) {
  report::Run r = FixedRecord();
  r.command = "bench";
  r.loop = Loop::kOpen;
  r.commit_tracking = true;
  KeyedFigures norm{"norm", {}};
  norm.figures.counters = {.offered = 321, .sent = 321, .accepted = 321, .committed = 320};
  norm.figures.response.Record(3'000'000);
  for (int i = 0; i < 320; ++i) norm.figures.commit.Record(700'000'000);
  KeyedFigures get{"get", {}};
  get.figures.counters = {.offered = 123, .sent = 123, .accepted = 123, .stale_reads = 4};
  get.figures.response.Record(1'000'000);
  get.figures.staleness.Record(50'000'000);
  r.workloads = {norm, get};
  const std::string page = HtmlReport(r);
  const size_t by = page.find("<h3>By workload</h3>");
  ASSERT_NE(by, std::string::npos);
  EXPECT_EQ(page.find("<h3>By node</h3>"), std::string::npos);
  const std::string after = page.substr(by);
  EXPECT_LT(after.find(">norm<"), after.find(">get<"));
  EXPECT_GE(Count(after, ">321<"), 1);
  EXPECT_NE(after.find("<td class=\"l\">commit</td><td class=\"l\">norm</td><td>320</td>"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("<td class=\"l\">staleness</td><td class=\"l\">get</td><td>1</td>"),
            std::string::npos);
  ExpectSelfContained(page);
}

// Commits followed on every node: the nines chart draws the first, the K-th and the last
// sight of the writes; each node's panel has its own commits and propagation lag, and the
// summary's node table its sights, lags and blocks behind.
TEST(HtmlReportTest, CommitsOnEveryNodeAreDrawnAndTabledPerNode) {
  report::Run r = FixedRecord();
  r.command = "bench";
  r.loop = Loop::kOpen;
  r.route = "round-robin";
  r.commit_tracking = true;
  r.commit_quorum = 2;
  for (int64_t ms : {300, 320, 500}) {
    r.commit_k.Record(ms * 1'000'000);
    r.commit_all.Record((ms + 200) * 1'000'000);
  }
  for (const char* key : {"127.0.0.1", "127.0.0.2"}) {
    KeyedFigures k{key, {}};
    k.figures.counters.sent = 500;
    k.figures.counters.accepted = 499;
    k.figures.counters.committed = 777;
    k.figures.counters.height_lag_polls = 4;
    k.figures.counters.height_lag_blocks = key[8] == '2' ? 6 : 0;
    k.figures.response.Record(3'000'000);
    k.figures.commit.Record(400'000'000);
    k.figures.propagation.Record(key[8] == '2' ? 210'000'000 : 0);
    r.nodes.push_back(std::move(k));
  }
  const std::string page = HtmlReport(r);
  EXPECT_NE(page.find("data-name=\"commit_k\""), std::string::npos);
  EXPECT_NE(page.find("data-name=\"commit_all\""), std::string::npos);
  const size_t by_node = page.find("<h3>By node</h3>");
  ASSERT_NE(by_node, std::string::npos);
  const std::string after = page.substr(by_node);
  EXPECT_GE(Count(after, ">propagation lag<"), 2);
  EXPECT_GE(Count(after, ">777 ("), 2);  // each node's own commits, not "not tracked"
  EXPECT_EQ(after.find("not tracked"), std::string::npos);
  const std::string summary = Summary(r);
  EXPECT_NE(summary.find("committed  prop p50  prop p99    behind"), std::string::npos) << summary;
  EXPECT_NE(summary.find("       777    210 ms    210 ms      1.50\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("  commit k=2   3 writes, p50 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("  commit all   3 writes, p50 "), std::string::npos) << summary;
  ExpectSelfContained(page);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// The block's own time is in whole seconds: the summary and the page's latency table show it
// by one rule (LatencyShown), only for commits slow enough for whole seconds to say something.
TEST(CommitBlockRowTest, TheSummaryAndThePageAgree) {
  const struct {
    const char* name;
    int64_t commit_ns;
    bool shown;
  } cases[] = {{"200 ms blocks", 200'000'000, false},
               {"just below 10 s", 9'900'000'000, false},
               {"12 s blocks", 12'000'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report::Run run = FixedRecord();
    run.command = "bench";  // commits are followed by open-loop runs
    run.loop = Loop::kOpen;
    run.commit_tracking = true;
    for (int i = 0; i < 100; ++i) {
      run.commit.Record(c.commit_ns);
      run.commit_block.Record(c.commit_ns / 1'000'000'000 * 1'000'000'000);
    }
    const PageRun runs[] = {{"", &run, ""}};
    EXPECT_EQ(Summary(run).find("commit block") != std::string::npos, c.shown);
    EXPECT_EQ(LatencyTable(runs).find("commit (block time)") != std::string::npos, c.shown);
  }
}

}  // namespace
}  // namespace report
