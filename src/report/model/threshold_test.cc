/*
 * Checks thresholds from text to verdict: expressions go through ParseThreshold, the result
 * through EvaluateThresholds, and the outcome is compared with the expected text, figure and pass
 * or fail. Most tests are tables of expressions, measured on the fixed figures of Fixture or on
 * small inputs built in place. Limits are often set exactly at the measured figure, so that a
 * strict operator and its inclusive partner give opposite answers. Others cover error messages,
 * figures per node and workload, missing data in both run phases, and the printed and JSON forms.
 */
#include "report/model/threshold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace report {
namespace {

// A run of 1000 offered, 990 sent, 10 dropped (and 5 more not sent); 960 accepted, 20 refused, 10 failed; 950
// committed, 10 not committed over 10 s. Response times 1..100 ms (p50 50 ms, p99 99 ms),
// service times a tenth of those, commit times 1 s each.
struct Fixture {
  // `in` points at these three histograms, so it is usable only while this Fixture lives, and a
  // copied Fixture would still point at the first one's.
  Histogram response, service, commit;
  ThresholdInput in;

  Fixture() {
    // Ten samples at each of 100 steps, so percentile and milliseconds coincide: the 500th of 1000
    // samples is 50 ms and the 990th is 99 ms. The service times use the same steps at a tenth of
    // the size.
    for (int i = 1; i <= 100; ++i) {
      for (int k = 0; k < 10; ++k) {
        response.Record(int64_t{i} * 1'000'000);
        service.Record(int64_t{i} * 100'000);
      }
    }
    // Every commit takes the same 1 s, so the percentiles and the maximum print alike, and
    // "commit_p99 < 1s" fails while "commit_p50 < 1m" passes.
    for (int i = 0; i < 950; ++i) commit.Record(1'000'000'000);
    in = {.counters = {.offered = 1000,
                       .sent = 990,
                       .dropped = 10,
                       .not_sent = 5,
                       .accepted = 960,
                       .refused = 20,
                       .failed = 10,
                       .committed = 950,
                       .not_committed = 10},
          .tool_bound = false,
          .wall_s = 10,
          .response = &response,
          .service = &service,
          .commit = &commit};
  }
};

// The expected figures follow from the counters: errors are (20 + 10) / 990 = 3.03%, uncommitted
// 10 / 960 = 1.04%, commits 950 / 10 = 95 a second. The drop rate is 10 / 1000, exactly the 1%
// limit, so "<=" passes and "<" fails; the achieved ratio does the same for ">=" and ">" at 99%.
// The row with tabs and extra spaces shows that only the reported text is tidied.
TEST(ThresholdTest, EachMetricOperatorAndUnit) {
  struct Case {
    std::string expr;
    std::string text;  // normalised, as reported
    bool passed;
    std::string measured_text;
  };
  // Percentiles are read at the middle of their bucket: 50 ms reads as 50.1 ms.
  const std::vector<Case> cases = {
      {"response_p50 < 60ms", "response_p50 < 60ms", true, "50.1 ms"},
      {"response_p50<50ms", "response_p50 < 50ms", false, "50.1 ms"},
      {"response_p90 <= 0.1s", "response_p90 <= 0.1s", true, "89.7 ms"},
      {"response_p99 > 1.5 s", "response_p99 > 1.5 s", false, "99.1 ms"},
      {"response_p999 >= 99ms", "response_p999 >= 99ms", true, "100 ms"},
      {"response_max < 100000us", "response_max < 100000us", false, "100 ms"},
      {"response_max <= 100000000ns", "response_max <= 100000000ns", true, "100 ms"},
      {"service_p99 < 10ms", "service_p99 < 10ms", true, "9.90 ms"},
      {"service_max < 10ms", "service_max < 10ms", false, "10.0 ms"},
      {"commit_p50 < 1m", "commit_p50 < 1m", true, "1.00 s"},
      {"commit_p99 < 1s", "commit_p99 < 1s", false, "1.00 s"},
      {"error_rate <= 3.2%", "error_rate <= 3.2%", true, "3.03%"},
      {"error_rate < 0.03", "error_rate < 0.03", false, "3.03%"},
      {"drop_rate <= 1%", "drop_rate <= 1%", true, "1.00%"},
      {"drop_rate < 0.01", "drop_rate < 0.01", false, "1.00%"},
      {"not_committed_rate < 2%", "not_committed_rate < 2%", true, "1.04%"},
      {"achieved_ratio >= 99%", "achieved_ratio >= 99%", true, "99.00%"},
      {"achieved_ratio > 0.99", "achieved_ratio > 0.99", false, "99.00%"},
      {"committed_tps >= 95", "committed_tps >= 95", true, "95.0/s"},
      {"committed_tps > 95/s", "committed_tps > 95/s", false, "95.0/s"},
      {"  error_rate\t<  5%  ", "error_rate < 5%", true, "3.03%"},
      {"not_sent_rate < 1%", "not_sent_rate < 1%", true, "0.50%"},
      {"tool_bound < 1", "tool_bound < 1", true, "node-bound"},
      {"tool_bound >= 1", "tool_bound >= 1", false, "node-bound"},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    common::Result<Threshold> t = ParseThreshold(c.expr);
    // An assertion and not an expectation, because the value of a failed parse says nothing worth
    // checking further.
    ASSERT_FALSE(t.err) << t.err.message();
    EXPECT_EQ(t.value.text, c.text);
    const std::vector<ThresholdResult> r = EvaluateThresholds({t.value}, f.in);
    // Guards the r[0] reads below, which would be out of range on an empty result.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].passed, c.passed);
    EXPECT_TRUE(r[0].has_data);
    EXPECT_EQ(r[0].measured_text, c.measured_text);
  }
}

// Looks at the parsed number alone, before anything is measured: durations in nanoseconds (2m is
// 120e9), percentages as fractions (1% is 0.01). "100%" is the largest fraction accepted, and ".5"
// has no digit before its point.
TEST(ThresholdTest, ValuesInTheirUnits) {
  struct Case {
    std::string expr;
    double value;
  };
  const std::vector<Case> cases = {
      {"response_p99 < 250ms", 250e6}, {"response_p99 < 2s", 2e9},
      {"response_p99 < 1.5s", 1.5e9},  {"response_p99 < 800us", 800e3},
      {"response_p99 < 5ns", 5},       {"response_p99 < 2m", 120e9},
      {"error_rate < 1%", 0.01},       {"error_rate < .5", 0.5},
      {"error_rate < 100%", 1},        {"committed_tps > 1000", 1000},
  };
  for (const Case& c : cases) {
    common::Result<Threshold> t = ParseThreshold(c.expr);
    ASSERT_FALSE(t.err) << c.expr << ": " << t.err.message();
    // Compared with a small tolerance, since the value comes from a multiplication or a division
    // of doubles.
    EXPECT_DOUBLE_EQ(t.value.value, c.value) << c.expr;
  }
}

// Compares whole messages, so a change of wording or a new metric in the list has to be made here
// too. Some rows show how the text is split: "<< 2s" takes the first '<' as the operator and
// leaves "< 2s" as the value, "= 2s" has no operator at all, and "-2s" fails because signs are not
// read. In the row with a node, the unknown metric is quoted without its key, which is cut off
// before the lookup.
TEST(ThresholdTest, MalformedExpressionsAreOneLineErrors) {
  struct Case {
    std::string expr;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "threshold \"\": expected METRIC OP VALUE with OP one of < <= > >="},
      {"response_p99 = 2s",
       "threshold \"response_p99 = 2s\": expected METRIC OP VALUE with OP one of < <= > >="},
      {"< 2s", "threshold \"< 2s\": no metric before \"<\""},
      {"response_p99 <", "threshold \"response_p99 <\": no value after \"<\""},
      {"response_p95 < 2s",
       "threshold \"response_p95 < 2s\": unknown metric \"response_p95\" (response_, service_ "
       "or commit_ with p50, p90, p99, p999 or max; error_rate, drop_rate, "
       "not_committed_rate, achieved_ratio, not_sent_rate, committed_tps, tool_bound)"},
      {"tool_bound < 0.5", "threshold \"tool_bound < 0.5\": \"0.5\" is neither 0 nor 1"},
      {"response_p99 < 250", "threshold \"response_p99 < 250\": a duration needs a unit (ns, us, "
                             "ms, s or m): \"250\""},
      {"response_p99 < 2h",
       "threshold \"response_p99 < 2h\": unknown duration unit \"h\" (ns, us, ms, s or m)"},
      {"response_p99 < -2s", "threshold \"response_p99 < -2s\": \"-2s\" is not a number"},
      {"response_p99 << 2s", "threshold \"response_p99 << 2s\": \"< 2s\" is not a number"},
      {"error_rate < 5",
       "threshold \"error_rate < 5\": \"5\" is more than 100% (a fraction is written 0.05 or "
       "5%)"},
      {"error_rate < 5ms",
       "threshold \"error_rate < 5ms\": \"5ms\" is neither a fraction nor a percentage"},
      {"committed_tps > 10k",
       "threshold \"committed_tps > 10k\": \"10k\" is not a number of transactions a second"},
      {"committed_tps > nan", "threshold \"committed_tps > nan\": \"nan\" is not a number"},
      {"response_p99@ < 2s",
       "threshold \"response_p99@ < 2s\": no node after \"@\" (METRIC@NODE: the node's address "
       "as listed)"},
      {"response_p95@127.0.0.1 < 2s",
       "threshold \"response_p95@127.0.0.1 < 2s\": unknown metric \"response_p95\" (response_, "
       "service_ or commit_ with p50, p90, p99, p999 or max; error_rate, drop_rate, "
       "not_committed_rate, achieved_ratio, not_sent_rate, committed_tps, tool_bound)"},
      {"response_p99@workload: < 2s",
       "threshold \"response_p99@workload: < 2s\": no workload after \"@workload:\" "
       "(METRIC@workload:NAME)"},
  };
  for (const Case& c : cases) {
    common::Result<Threshold> t = ParseThreshold(c.expr);
    // Stops at the first expression that parses, since there would be no message to compare.
    ASSERT_TRUE(t.err) << c.expr;
    EXPECT_EQ(t.err.message(), c.message);
  }
}

// METRIC@NODE is measured on that node's figures alone, METRIC@workload:NAME on that
// workload's; a key the run lacks, or a figure not kept for that key (a node's commits without
// a watcher on it), has no data.
TEST(ThresholdTest, AKeysThresholdIsMeasuredOnThatKeyAlone) {
  // Supplies the run's own figures, including the 10 s of wall time that the keyed rates are
  // divided by.
  const Fixture f;  // the run: response p99 99 ms, error rate 3%
  std::vector<KeyedFigures> nodes(2);
  nodes[0].key = "127.0.0.1";
  nodes[1].key = "[::1]";
  // 2 ms on this node against 300 ms on the other, with the run's 99 ms between them, so a figure
  // read from the wrong place shows up at once.
  for (int i = 0; i < 100; ++i) nodes[0].figures.response.Record(2'000'000);
  nodes[0].figures.counters = {.accepted = 100};
  for (int i = 0; i < 100; ++i) nodes[1].figures.response.Record(300'000'000);
  // Half of the node's 100 calls failed, an error rate of 50%, while the other node has none.
  nodes[1].figures.counters = {.accepted = 50, .failed = 50};
  // [::1]'s commits were followed (its watcher polled it), 127.0.0.1's were not.
  nodes[1].figures.counters.height_lag_polls = 10;
  for (int i = 0; i < 50; ++i) nodes[1].figures.commit.Record(400'000'000);
  nodes[0].figures.commit.Record(1);  // not its own sights: never judged
  // A mix's workloads: get fast and never dropped; norm slow to commit, 20% dropped and a
  // quarter of its accepted not committed. A node named like a workload stays a node.
  std::vector<KeyedFigures> workloads(2);
  workloads[0].key = "get";
  for (int i = 0; i < 100; ++i) workloads[0].figures.response.Record(4'000'000);
  workloads[0].figures.counters = {.offered = 100, .sent = 100, .accepted = 100};
  workloads[1].key = "norm";
  for (int i = 0; i < 80; ++i) workloads[1].figures.response.Record(60'000'000);
  for (int i = 0; i < 60; ++i) workloads[1].figures.commit.Record(3'000'000'000);
  // Gives 20 / 100 = 20% dropped, 20 / 80 = 25% of the accepted not committed, and 60 commits over
  // the run's 10 s = 6 a second.
  workloads[1].figures.counters = {.offered = 100,
                                   .sent = 80,
                                   .dropped = 20,
                                   .accepted = 80,
                                   .committed = 60,
                                   .not_committed = 20};
  ThresholdInput in = f.in;
  // The order has to be that of kKeyedDimensions: nodes at 0, workloads at 1. Swapped, a node's
  // key would be looked up among the workloads.
  in.keyed = {&nodes, &workloads};
  // `measured` is only the start of the expected text, because a percentile is read from a bucket
  // and its last digits depend on the bucket's width. "response_p99@get" has no "workload:" and so
  // looks for a node of that name, which finds nothing even though a workload is called "get".
  const struct {
    const char* expr;
    const char* measured;
    bool passed;
  } cases[] = {
      {"response_p99 < 150ms", "99.", true},  // the run's
      {"response_p99@127.0.0.1 < 10ms", "2.0", true},
      {"response_p99@[::1] < 10ms", "30", false},
      {"error_rate@[::1] < 10%", "50.00%", false},
      {"error_rate@127.0.0.1 < 1%", "0.00%", true},
      {"response_p99@127.0.0.9 < 1s", "no data", false},  // not one of the run's nodes
      {"commit_p99@127.0.0.1 < 1s", "no data", false},    // its commits were not followed
      {"commit_p99@[::1] < 300ms", "40", false},          // its own sights
      {"response_p99@workload:get < 10ms", "4.0", true},
      {"response_p99@workload:norm < 10ms", "60", false},
      {"drop_rate@workload:norm < 10%", "20.00%", false},
      {"drop_rate@workload:get < 10%", "0.00%", true},
      {"commit_p99@workload:norm < 2s", "3.0", false},     // commits are kept per workload
      {"commit_p99@workload:get < 2s", "no data", false},  // a workload that commits nothing
      {"not_committed_rate@workload:norm < 1%", "25.00%", false},
      {"committed_tps@workload:norm >= 6", "6.0", true},          // over the run's 10 s
      {"response_p99@workload:transfer < 1s", "no data", false},  // not in the mix
      {"response_p99@get < 1s", "no data", false},                // a node named "get"
  };
  for (const auto& c : cases) {
    common::Result<Threshold> t = ParseThreshold(c.expr);
    ASSERT_FALSE(t.err) << t.err.message();
    EXPECT_EQ(t.value.text, c.expr);
    const std::vector<ThresholdResult> r = EvaluateThresholds({t.value}, in);
    ASSERT_EQ(r.size(), 1u) << c.expr;
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    EXPECT_EQ(r[0].measured_text.rfind(c.measured, 0), 0u) << c.expr << ": " << r[0].measured_text;
    EXPECT_EQ(r[0].passed, c.passed) << c.expr;
  }
  // The colons inside an IPv6 address are not taken for a dimension's prefix: the key keeps its
  // brackets and stays in dimension 0.
  EXPECT_EQ(ParseThreshold("response_p99@[::1] < 10ms").value.key, "[::1]");
  EXPECT_EQ(ParseThreshold("response_p99@[::1] < 10ms").value.dimension, 0u);
  EXPECT_EQ(ParseThreshold("response_p99@[::1] < 10ms").value.metric, "response_p99");
  // Here the prefix is gone from the key and lives on only as dimension 1.
  EXPECT_EQ(ParseThreshold("response_p99@workload:get < 10ms").value.key, "get");
  EXPECT_EQ(ParseThreshold("response_p99@workload:get < 10ms").value.dimension, 1u);
}

TEST(ThresholdTest, NoDataFailsAtTheEndAndIsSkippedWhileRunning) {
  const Histogram empty;
  // Each of the four expressions lacks data for a different reason: an empty commit histogram, a
  // zero count of offered calls, no wall time, and a null service histogram.
  ThresholdInput in;  // nothing offered, no wall time
  in.commit = &empty;
  std::vector<Threshold> ts;
  for (const char* e : {"commit_p99 < 2s", "drop_rate < 1%", "committed_tps > 1", "service_p50 < 1s"}) {
    ts.push_back(ParseThreshold(e).value);
  }
  // Without a phase argument the run counts as over, so the four thresholds come back as failures
  // and none is left out.
  const std::vector<ThresholdResult> final_results = EvaluateThresholds(ts, in);
  ASSERT_EQ(final_results.size(), 4u);
  for (const ThresholdResult& r : final_results) {
    EXPECT_FALSE(r.passed) << r.threshold;
    EXPECT_EQ(r.measured_text, "no data");
  }
  // The same input while running gives no results at all, so a run that has only just begun is not
  // reported as failing.
  EXPECT_TRUE(EvaluateThresholds(ts, in, RunPhase::kRunning).empty());
}

// The fixture has data for all three metrics, so two of them are missing from the running result
// only because they are final figures, not for want of something to measure.
TEST(ThresholdTest, WhileRunningOnlyWhatIsKnownSoFar) {
  Fixture f;
  std::vector<Threshold> ts;
  for (const char* e : {"committed_tps > 1000", "not_committed_rate < 0.1%", "drop_rate < 0.5%"}) {
    ts.push_back(ParseThreshold(e).value);
  }
  const std::vector<ThresholdResult> r = EvaluateThresholds(ts, f.in, RunPhase::kRunning);
  ASSERT_EQ(r.size(), 1u);
  // The drop rate is 10 / 1000 = 1%, over the limit of 0.5%: a running check can already fail on
  // what it knows.
  EXPECT_EQ(r[0].threshold, "drop_rate < 0.5%");
  EXPECT_FALSE(AllPassed(r));
  // Once the run is over, the two commit metrics are judged as well.
  EXPECT_EQ(EvaluateThresholds(ts, f.in).size(), 3u);
}

TEST(ThresholdTest, FailureLinesAndJson) {
  Fixture f;
  std::vector<Threshold> ts;
  for (const char* e : {"response_p99 < 250ms", "error_rate < 1%", "commit_p50 < 2s"}) {
    ts.push_back(ParseThreshold(e).value);
  }
  ThresholdInput in = f.in;
  // Takes the commits away so that one result has no data, next to one that passes and one that
  // fails on its figure.
  in.commit = nullptr;
  const std::vector<ThresholdResult> r = EvaluateThresholds(ts, in);
  EXPECT_FALSE(AllPassed(r));
  // The passing threshold gets no line, and the one without data is printed as a failure like the
  // other, in the order given.
  EXPECT_EQ(ThresholdFailures(r),
            "threshold failed: error_rate < 1% (measured 3.03%)\n"
            "threshold failed: commit_p50 < 2s (measured no data)\n");
  // JSON carries the unrounded figure beside the rounded text: 30 / 990 in full next to "3.03%".
  // The p99 is 99090431 ns and not 99 ms because it is the middle of a bucket, and it ends in ".0"
  // because the figure is a double. Missing data is null, not 0.
  EXPECT_EQ(ThresholdsJson(r).dump(),
            R"([{"threshold":"response_p99 < 250ms","measured":99090431.0,)"
            R"("measured_text":"99.1 ms","passed":true},)"
            R"({"threshold":"error_rate < 1%","measured":0.030303030303030304,)"
            R"("measured_text":"3.03%","passed":false},)"
            R"({"threshold":"commit_p50 < 2s","measured":null,"measured_text":"no data",)"
            R"("passed":false}])");
  // With no thresholds there is nothing to fail, so the verdict is a pass and the text is empty.
  EXPECT_TRUE(AllPassed({}));
  EXPECT_EQ(ThresholdFailures({}), "");
}

// Which metrics need the node's blocks followed, read from the metric's kind, not its name.
TEST(ThresholdTest, CommitMetricsNeedCommits) {
  // Two of the metrics that need commits are counters and not latencies, so a check on the latency
  // alone would miss them. The maximum is listed beside a percentile because both carry the same
  // latency and differ only in the quantile.
  const struct {
    const char* expr;
    bool needs_commits;
  } cases[] = {
      {"commit_p99 < 2s", true},          {"commit_max < 2s", true},
      {"not_committed_rate < 1%", true},  {"committed_tps > 100", true},
      {"response_p99 < 2s", false},       {"service_p999 < 2s", false},
      {"error_rate < 1%", false},         {"drop_rate < 1%", false},
      {"achieved_ratio > 99%", false},    {"tool_bound < 1", false},
  };
  for (const auto& c : cases) {
    // Parsed from text and not built by hand, so the kind and latency that NeedsCommits reads are
    // the ones ParseThreshold sets.
    auto t = ParseThreshold(c.expr);
    ASSERT_FALSE(t.err) << c.expr;
    EXPECT_EQ(NeedsCommits(t.value), c.needs_commits) << c.expr;
  }
}

}  // namespace
}  // namespace report
