// The end of a run without a node: the figures line, the verdict and what goes where.
#include "bench/emit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/console.h"
#include "report/files/run_json.h"
#include "report/model/summary.h"

namespace bench {
namespace {

report::Run ARecord() {
  report::Run run;
  run.workload = "norm";
  run.node = "127.0.0.1";
  run.counters.offered = 10;
  run.counters.sent = 10;
  run.counters.accepted = 10;
  for (int64_t v : {1'000'000, 2'000'000}) run.response.Record(v);
  run.series.resize(3);
  run.series[1].offered = 7;
  return run;
}

// One line of JSON without the series and bucket lists, and the record left whole.
TEST(FiguresJsonTest, LeavesOutTheSeriesAndBucketsAndKeepsTheRecord) {
  report::Run run = ARecord();
  const std::string line = report::FiguresJson(run);
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_FALSE(j.contains("series"));
  EXPECT_EQ(j["counters"]["offered"], 10);
  for (const auto& [name, h] : j["histograms"].items()) EXPECT_FALSE(h.contains("buckets")) << name;
  ASSERT_EQ(run.series.size(), 3u);
  EXPECT_EQ(run.series[1].offered, 7u);
}

TEST(EmitTest, PassesWithTheThresholds) {
  const struct {
    const char* threshold;  // empty: none
    bool passed;
    bool failure_line;
  } cases[] = {
      {"", true, false},
      {"response_p99 < 1s", true, false},
      {"response_p99 < 1ms", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    std::vector<report::Threshold> thresholds;
    if (*c.threshold != '\0') thresholds.push_back(report::ParseThreshold(c.threshold).value);
    report::Run run = ARecord();
    common::CapturedOutput cap;
    EXPECT_EQ(Emit(&run, thresholds), c.passed);
    EXPECT_EQ(run.thresholds.size(), thresholds.size());
    EXPECT_EQ(cap.out, report::FiguresJson(run));
    EXPECT_TRUE(cap.err.starts_with(report::Summary(run))) << cap.err;
    EXPECT_EQ(cap.err.size() > report::Summary(run).size(), c.failure_line) << cap.err;
  }
}

}  // namespace
}  // namespace bench
