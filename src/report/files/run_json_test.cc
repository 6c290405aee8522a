/*
 * Checks that the JSON of a run keeps both the whole-run histogram and a second's sparse one,
 * bucket by bucket.
 */
#include "report/files/run_json.h"

#include <gtest/gtest.h>

#include "report/model/run.h"

namespace report {
namespace {

TEST(BenchJsonTest, HistogramsCarryEverythingToReadThemBack) {
  report::Run run;
  run.workload = "norm";
  run.response.Record(1500);
  run.response.Record(2'000'000'000);
  Second s;
  s.unix_s = 1700000000;
  s.response = SparseHistogram::Of(run.response);
  run.series.push_back(s);
  const auto j = RunToJson(run);
  const auto& h = j["histograms"]["response"];
  EXPECT_EQ(h["count"], 2);
  // The exact sum, 1500 + 2'000'000'000, not one estimated from bucket bounds.
  EXPECT_EQ(h["sum_ns"], 2'000'001'500);
  EXPECT_EQ(h["min_ns"], 1500);
  EXPECT_EQ(h["max_ns"], 2'000'000'000);
  ASSERT_EQ(h["buckets"].size(), 2u);
  EXPECT_EQ(h["buckets"][0]["index"], Histogram::BucketOf(1500));
  const auto& ps = j["series"][0]["response"];
  // A second's bucket is a pair, index then count, not an object as above.
  EXPECT_EQ(ps["buckets"][1][0], Histogram::BucketOf(2'000'000'000));
  EXPECT_EQ(ps["buckets"][1][1], 1);
  EXPECT_EQ(j["series"][0]["unix_s"], 1700000000);
}

}  // namespace
}  // namespace report
