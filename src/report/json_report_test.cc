#include "report/json_report.h"

#include <gtest/gtest.h>

#include <string>

#include "report/test_record.h"

namespace report {
namespace {

using Json = nlohmann::json;

// The histogram a report's buckets describe, each value at its bucket's lower bound.
Histogram FromBuckets(const Json& buckets) {
  Histogram h;
  for (const Json& b : buckets) {
    const int64_t lower = b.at("lower_ns");
    EXPECT_EQ(b.at("upper_ns").get<int64_t>(), Histogram::BucketUpper(Histogram::BucketOf(lower)));
    for (uint64_t i = 0; i < b.at("count").get<uint64_t>(); ++i) h.Record(lower);
  }
  return h;
}

void ExpectHistogram(const Json& j, const Histogram& h) {
  EXPECT_EQ(j.at("count").get<uint64_t>(), h.count());
  EXPECT_EQ(j.at("min_ns").get<int64_t>(), h.min());
  EXPECT_EQ(j.at("p50_ns").get<int64_t>(), h.Percentile(0.5));
  EXPECT_EQ(j.at("p90_ns").get<int64_t>(), h.Percentile(0.9));
  EXPECT_EQ(j.at("p99_ns").get<int64_t>(), h.Percentile(0.99));
  EXPECT_EQ(j.at("p99_9_ns").get<int64_t>(), h.Percentile(0.999));
  EXPECT_EQ(j.at("max_ns").get<int64_t>(), h.max());
  EXPECT_DOUBLE_EQ(j.at("mean_ns").get<double>(), h.Mean());
  const Histogram back = FromBuckets(j.at("buckets"));
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    ASSERT_EQ(back.BucketCount(i), h.BucketCount(i)) << "bucket " << i;
  }
}

TEST(JsonReportTest, FiguresRoundTrip) {
  const RunRecord r = FixedRecord();
  const Json j = Json::parse(JsonReport(r));
  EXPECT_EQ(j.at("command"), "normperf");
  EXPECT_EQ(j.at("node"), "127.0.0.1:8802");
  EXPECT_EQ(j.at("arguments"), Json(r.arguments));
  EXPECT_EQ(j.at("start"), "2024-05-01T12:00:00.123Z");
  EXPECT_EQ(j.at("end"), "2024-05-01T12:00:10.123Z");
  EXPECT_EQ(j.at("wall_seconds"), 10.0);
  EXPECT_EQ(j.at("target_rate"), 100.0);
  EXPECT_EQ(j.at("achieved_rate"), 100.0);
  EXPECT_TRUE(j.at("schedule_seconds").is_null());
  RunRecord paced = FixedRecord();
  paced.schedule_s = 10;
  EXPECT_EQ(Json::parse(JsonReport(paced)).at("schedule_seconds"), 10.0);
  EXPECT_EQ(j.at("calls"), 1000);
  EXPECT_EQ(j.at("accepted"), 980);
  EXPECT_EQ(j.at("refused"), 12);
  EXPECT_EQ(j.at("failed"), 8);
  ASSERT_EQ(j.at("refusals").size(), r.refusals.size());
  for (size_t i = 0; i < r.refusals.size(); ++i) {
    EXPECT_EQ(j["refusals"][i].at("text"), r.refusals[i].text);
    EXPECT_EQ(j["refusals"][i].at("count"), r.refusals[i].count);
  }
  EXPECT_EQ(j.at("failures"), Json::parse(R"([{"code": 14, "name": "Unavailable", "count": 5},
                                              {"code": 4, "name": "DeadlineExceeded",
                                               "count": 3}])"));
  ExpectHistogram(j.at("latency"), r.totals.latency);
  ExpectHistogram(j.at("pacing_lag"), r.totals.lag);
  ExpectHistogram(j.at("preparation"), r.totals.preparation);
  ASSERT_EQ(j.at("series").size(), r.series.size());
  for (size_t i = 0; i < r.series.size(); ++i) {
    const Json& p = j["series"][i];
    const SeriesPoint back{p.at("t_seconds"), p.at("span_seconds"), p.at("calls"),
                           p.at("accepted"),  p.at("refused"),      p.at("failed"),
                           p.at("p50_ns"),    p.at("p99_ns")};
    EXPECT_EQ(back, r.series[i]) << "step " << i;
  }
  EXPECT_EQ(j.at("series_truncated"), false);
}

TEST(JsonReportTest, OptionalPartsAndBadText) {
  RunRecord r;
  r.command = "normget";
  r.refusals = {{"bad \xff byte", 1}};  // a node's text need not be UTF-8
  const Json j = Json::parse(JsonReport(r));
  EXPECT_TRUE(j.at("target_rate").is_null());
  EXPECT_FALSE(j.contains("preparation"));
  EXPECT_EQ(j.at("latency").at("buckets"), Json::array());
  EXPECT_EQ(j.at("refusals")[0].at("text"), "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace report
