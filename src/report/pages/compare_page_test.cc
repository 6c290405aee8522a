/*
 * Checks the text, JSON and HTML forms of a run comparison. The summary and JSON tests take
 * hand-written figures from FixedComparison, so the expected text does not depend on the
 * statistics, while synthetic runs supply the workload and the per-run figures. The page test
 * instead runs the real Compare, renders the page in a browser and holds the plotted markers
 * against the JSON document of the same comparison. The remaining test alters copies of one run to
 * exercise the workload and shard checks.
 */
#include "report/pages/compare_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "report/model/test_record.h"
#include "report/pages/page_test_util.h"

namespace report {
namespace {

// Draws a log-normal latency with a median of 1e6. The distribution object is new on each call, so
// a value depends only on the state of `rng` and not on draws kept from an earlier call.
double Quiet(std::mt19937_64& rng) {
  return 1e6 * std::exp(0.3 * std::normal_distribution<double>()(rng));
}

// Three runs a side, the new ones 20% slower.
ComparedRuns ThreeAndThree() {
  ComparedRuns r;
  for (int i = 0; i < 3; ++i) {
    r.base_paths.push_back("base-" + std::to_string(i + 1) + ".json");
    // Seeds are 10 to 12 for the base and 20 to 22 for the new side, so runs of one side vary
    // among themselves and the sides are not scaled copies of each other.
    r.base.push_back(SyntheticRun(10, 200, Quiet, 10 + i));
    r.next_paths.push_back("new-" + std::to_string(i + 1) + ".json");
    r.next.push_back(SyntheticRun(
        10, 200, [](std::mt19937_64& g) { return 1.2 * Quiet(g); }, 20 + i));
  }
  return r;
}

// A comparison with every kind of line, its figures fixed.
Comparison FixedComparison() {
  Comparison c;
  // The change is new / base - 1, then come the bounds of its interval: 1,103,000 over 1,000,000
  // gives 0.103. The p90 interval lies clear of zero, yet 2% is under the 5% minimum. The p99.9
  // change is past 5% but not judged, so it stays kSame and carries a reason.
  c.changes = {
      {"response p50", true, 1'000'000, 1'103'000, 0.103, 0.081, 0.126, ChangeVerdict::kWorse, true,
       ""},
      {"response p90", true, 2'000'000, 2'040'000, 0.02, 0.011, 0.029,
       ChangeVerdict::kBelowMinChange, true, ""},
      {"response p99", true, 5'000'000, 4'000'000, -0.2, -0.31, -0.08, ChangeVerdict::kBetter, true,
       ""},
      {"response p99.9", true, 9'000'000, 9'500'000, 0.0556, 0, 0, ChangeVerdict::kSame, false,
       "too few calls: fewer than 5 above p99.9 on a side"},
      {"sent rate", false, 200, 199.5, -0.0025, -0.004, 0.001, ChangeVerdict::kSame, true, ""},
  };
  c.distances = {{Latency::kResponse, 0.1312, 1'048'576, 0.002, true}};
  c.notes = {
      "two runs on a side: the distance cannot include how much runs differ from one "
      "another; make 3 or more runs a side"};
  return c;
}

TEST(CompareReportTest, SummaryLines) {
  ComparedRuns runs = ThreeAndThree();
  // Uneven sides show that the head line counts the runs of each side separately. The figures in
  // the table still come from FixedComparison, so dropping a run changes no other line.
  runs.base.pop_back();
  runs.base_paths.pop_back();
  const std::string summary = CompareSummary(runs, FixedComparison(), CompareOptions{});
  EXPECT_EQ(summary,
            "compare bench norm at 200/s for 10.0 s: 2 base runs, 3 new runs; a change counts "
            "from 5%\n"
            "  metric          base       new        change   95% interval        verdict\n"
            "  response p50    1.00 ms    1.10 ms    +10%     +8.1% to +13%       worse\n"
            "  response p90    2.00 ms    2.04 ms    +2.0%    +1.1% to +2.9%      below 5%\n"
            "  response p99    5.00 ms    4.00 ms    -20%     -31% to -8.0%       better\n"
            "  response p99.9  9.00 ms    9.50 ms    +5.6%    not judged          ~ (too few "
            "calls: fewer than 5 above p99.9 on a side)\n"
            "  sent rate       200/s      200/s      -0.2%    -0.4% to +0.1%      ~\n"
            "  response distribution: KS distance 0.131 at 1.05 ms, p = 0.002: the shape "
            "changed\n"
            "note: two runs on a side: the distance cannot include how much runs differ from one "
            "another; make 3 or more runs a side\n"
            "verdict: worse (response p50 +10%)\n");
  Comparison none = FixedComparison();
  // The first entry is the only one with verdict kWorse. Without it the p90 slowdown below the
  // minimum and the unjudged p99.9 must not make the comparison worse.
  none.changes.erase(none.changes.begin());
  EXPECT_TRUE(CompareSummary(runs, none, CompareOptions{})
                  .ends_with("verdict: no figure worse by 5% or more\n"));
}

TEST(CompareReportTest, JsonDocument) {
  const ComparedRuns runs = ThreeAndThree();
  const nlohmann::ordered_json j = CompareJson(runs, FixedComparison(), CompareOptions{});
  EXPECT_EQ(j["command"], "compare");
  EXPECT_EQ(j["workload"]["command"], "bench");
  EXPECT_EQ(j["workload"]["target_rate"], 200.0);
  EXPECT_EQ(j["latencies"], nlohmann::json::array({"response"}));
  EXPECT_EQ(j["min_change"], 0.05);
  EXPECT_EQ(j["confidence"], 0.95);
  EXPECT_EQ(j["base"]["runs"], 3);
  EXPECT_EQ(j["new"]["reports"][2]["report"], "new-3.json");
  // Per-run figures are taken from the runs themselves, not from the comparison, so the expected
  // value is computed here. The 2000 calls sent are 200 a second for 10 seconds.
  EXPECT_EQ(j["base"]["reports"][0]["response"]["p99_ns"], runs.base[0].response.Percentile(0.99));
  EXPECT_EQ(j["base"]["reports"][0]["sent"], 2000);
  ASSERT_EQ(j["changes"].size(), 5u);
  EXPECT_EQ(j["changes"][0],
            nlohmann::ordered_json::parse(
                R"({"metric":"response p50","unit":"ns","base":1000000.0,"new":1103000.0,)"
                R"("change":0.103,"low":0.081,"high":0.126,"verdict":"worse","judged":true})"));
  EXPECT_EQ(j["changes"][1]["verdict"], "below_min_change");
  EXPECT_EQ(j["changes"][2]["verdict"], "better");
  EXPECT_EQ(j["changes"][3]["verdict"], "~");
  // The interval of an unjudged change is written as null, although the struct holds 0 for both
  // bounds; a reader could take a 0 for a measured bound.
  EXPECT_TRUE(j["changes"][3]["low"].is_null());
  EXPECT_EQ(j["changes"][3]["judged"], false);
  EXPECT_EQ(j["changes"][4]["unit"], "/s");
  EXPECT_EQ(j["distances"][0]["latency"], "response");
  EXPECT_EQ(j["distances"][0]["changed"], true);
  EXPECT_EQ(j["notes"].size(), 1u);
  EXPECT_EQ(j["worse"], true);
}

TEST(CompareReportTest, WorkloadsAndShards) {
  const report::Run a = SyntheticRun(2, 10, Quiet, 1);
  struct Case {
    std::string name;
    std::function<void(report::Run&)> change;
    std::string why;
  };
  // Each case alters a copy of `a` and gives the exact message, where an empty one means the same
  // workload. Seed and node may differ between comparable runs. The rate case keeps the 2 s
  // duration (2'000'000'000 ns) and doubles the rate from 10 to 20, so only the rate sets the
  // plans apart.
  const Case cases[] = {
      {"same", [](report::Run&) {}, ""},
      {"another seed and node",
       [](report::Run& r) {
         r.seed = 9;
         r.node = "127.0.0.2";
       },
       ""},
      {"command", [](report::Run& r) { r.command = "normperf"; },
       "command \"normperf\" is not \"bench\""},
      {"workload", [](report::Run& r) { r.workload = "get"; }, "workload \"get\" is not \"norm\""},
      {"loop", [](report::Run& r) { r.loop = Loop::kClosed; }, "a closed-loop run"},
      {"arrivals", [](report::Run& r) { r.plan.arrivals = "poisson"; }, "arrivals poisson"},
      {"rate", [](report::Run& r) { r.plan = RatePlan::Constant(20, 2'000'000'000); },
       "another rate plan (bench norm at 20.0/s for 2.00 s)"},
  };
  for (const Case& c : cases) {
    report::Run b = a;
    c.change(b);
    EXPECT_EQ(WorkloadDifference(a, b), c.why) << c.name;
  }
  report::Run shard = a;
  EXPECT_EQ(Uncomparable(shard), "");
  shard.shard_index = 1;
  shard.shard_count = 4;
  EXPECT_EQ(Uncomparable(shard), "shard 1/4 of a run: merge its shards first (chainperf merge)");
  // From 10% up the text has no decimals, below it one: 0.103 gives +10% and 0.0994 gives +9.9%.
  // Zero takes a plus sign.
  EXPECT_EQ(FormatChange(0.103), "+10%");
  EXPECT_EQ(FormatChange(-0.004), "-0.4%");
  EXPECT_EQ(FormatChange(0.0994), "+9.9%");
  EXPECT_EQ(FormatChange(0), "+0.0%");
}

// The page of a comparison renders, overlays every run and each side's merge on a nines chart
// per latency, and plots the percentiles of the JSON document to within one bucket.
TEST(CompareReportTest, PageRendersAndPlotsTheDocumentsPercentiles) {
  const ComparedRuns runs = ThreeAndThree();
  const Comparison c = Compare(runs.base, runs.next, CompareOptions{});
  const std::string page = CompareHtml(runs, c, CompareOptions{});
  // The page must load nothing from elsewhere, so no tag, attribute or scheme that could fetch a
  // resource may occur in it. This and the verdict check need no browser and come before the skip.
  for (const char* external : {"<script", "<link", "<img", "src=", "href=", "url(", "://"}) {
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  }
  EXPECT_NE(page.find("<td class=\"worse\">worse</td>"), std::string::npos);
  if (!page_test::HaveChromium()) GTEST_SKIP() << page_test::kChromium << " is not installed";
  const std::string build = CHAINPERF_BUILD_DIR;
  const std::string path = build + "/compare.html";
  // The temporary stream closes at the end of this statement, so the whole page is on disk before
  // the browser opens it.
  std::ofstream(path, std::ios::binary) << page;
  const std::string dom = page_test::RenderedDom(path, build + "/compare.png", 1200, 2400);
  // Dumping and parsing again compares the page with the values a reader of the written document
  // gets.
  const nlohmann::json doc = nlohmann::json::parse(CompareJson(runs, c, CompareOptions{}).dump());

  // Response and service times: two nines charts; a heatmap of each side for each.
  for (const char* label : {"Response time distribution", "Service time distribution",
                            "Response time over the run, base", "Response time over the run, new",
                            "Service time over the run, new"}) {
    EXPECT_NE(dom.find("aria-label=\"" + std::string(label) + "\""), std::string::npos) << label;
  }
  const std::vector<page_test::PlottedMarker> markers = page_test::PlottedMarkers(dom);
  // 8 curves (6 runs, 2 merges) of 4 markers on each of the 2 charts.
  ASSERT_EQ(markers.size(), 2u * 8 * 4);
  // Maps a marker's quantile to its member in a run's figures. The comparisons are exact, and any
  // value other than the first three counts as p99.9.
  const auto key = [](double q) {
    return q == 0.5 ? "p50_ns" : q == 0.9 ? "p90_ns" : q == 0.99 ? "p99_ns" : "p99_9_ns";
  };
  for (const page_test::PlottedMarker& m : markers) {
    SCOPED_TRACE(m.chart + ", " + m.name + ", " + std::to_string(m.q));
    const std::string latency = m.chart.starts_with("Response") ? "response" : "service";
    // Stays -1 when no change has the wanted metric name, which the ASSERT_GE below turns into a
    // failure instead of a comparison with a made-up value.
    int64_t want = -1;
    if (m.name.ends_with("(all runs)")) {
      if (latency != "response") continue;  // the document's changes hold the judged latency
      const std::string metric = latency + " " +
                                 (m.q == 0.5    ? "p50"
                                  : m.q == 0.9  ? "p90"
                                  : m.q == 0.99 ? "p99"
                                                : "p99.9");
      for (const auto& ch : doc["changes"]) {
        if (ch["metric"] == metric) {
          want =
              static_cast<int64_t>(ch[m.name.starts_with("base") ? "base" : "new"].get<double>());
        }
      }
    } else {
      const std::string side = m.name.starts_with("base") ? "base" : "new";
      // The number after the first space counts from 1 and the array from 0: "new 3" reads
      // reports[2].
      const int index = std::stoi(m.name.substr(m.name.find(' ') + 1)) - 1;
      want = doc[side]["reports"][index][latency][key(m.q)].get<int64_t>();
    }
    ASSERT_GE(want, 0);
    // The value a marker states must equal the document's exactly; only the one read back from its
    // position may be off, by one histogram bucket.
    EXPECT_EQ(m.ns, want);
    EXPECT_LE(std::abs(Histogram::BucketOf(static_cast<int64_t>(m.plotted_ns)) -
                       Histogram::BucketOf(want)),
              1)
        << "plotted " << m.plotted_ns << ", the document's " << want;
  }
}

}  // namespace
}  // namespace report
