// The nines chart and the heatmap on their own: what they draw for few, many and no calls.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "report/pages/heatmap.h"
#include "report/pages/page_test_util.h"
#include "report/pages/nines_chart.h"
#include "report/pages/svg.h"

namespace report {
namespace {

using page_test::Count;

Histogram Spread(int calls, int64_t from_ns) {
  Histogram h;
  for (int i = 0; i < calls; ++i) h.Record(from_ns + from_ns * i / calls * 10);
  return h;
}

TEST(NinesChartTest, MarkersOnlyWhereTheCallsReach) {
  // 50 calls reach 1.7 nines: p50 and p90, not p99.
  NinesChart chart{"few", {{"a", "#000", "", 2, Spread(50, 1'000'000)}}, {}};
  std::string svg = SvgNinesChart(chart);
  EXPECT_EQ(Count(svg, "<circle"), 2);
  EXPECT_NE(svg.find("data-q=\"0.5\""), std::string::npos);
  EXPECT_NE(svg.find("data-q=\"0.9\""), std::string::npos);
  EXPECT_NE(svg.find(">90%<"), std::string::npos);
  EXPECT_NE(svg.find(">99%<"), std::string::npos);  // the axis ends at two nines
  EXPECT_EQ(svg.find(">99.9%<"), std::string::npos);
  // 20000 calls: all four, the axis to 4.5 nines; a curve without calls is left out, and the
  // thresholds are lines with a marker, one passed and one failed.
  chart.curves = {{"many", "#111", "", 2, Spread(20000, 1'000'000)}, {"none", "#222", "", 2, {}}};
  chart.thresholds = {{"response_p99 < 5ms", 0.99, 5e6, true},
                      {"response_max < 1ms", 1, 1e6, false}};
  svg = SvgNinesChart(chart);
  EXPECT_EQ(Count(svg, "<circle"), 4);
  EXPECT_EQ(Count(svg, "<polyline"), 1);
  EXPECT_EQ(svg.find(">none<"), std::string::npos);
  EXPECT_NE(svg.find(">99.99%<"), std::string::npos);
  EXPECT_EQ(Count(svg, "class=\"threshold\""), 2);
  EXPECT_NE(svg.find("response_max &lt; 1ms (FAILED)"), std::string::npos);
  EXPECT_NE(SvgNinesChart({"empty", {}, {}}).find(">no data<"), std::string::npos);
  EXPECT_NEAR(Nines(0.999), 3, 1e-9);
}

TEST(LatencyAxisTest, LinearForNarrowRangesLogarithmicForWideOnes) {
  const svg::LatencyAxis narrow(1e6, 3e6, 0, 100);
  EXPECT_FALSE(narrow.log());
  EXPECT_EQ(narrow.min(), 0);
  EXPECT_NEAR(narrow.Value(narrow.Y(2.2e6)), 2.2e6, 1);
  const svg::LatencyAxis wide(300e3, 2e9, 0, 100);
  EXPECT_TRUE(wide.log());
  EXPECT_EQ(wide.min(), 200e3);
  EXPECT_EQ(wide.max(), 2e9);
  EXPECT_NEAR(wide.Value(wide.Y(7.7e6)), 7.7e6, 1);
  EXPECT_EQ(wide.ticks().front(), 1e6);  // over three decades only the powers of ten
}

// Seconds of `calls` calls each at one latency.
std::vector<SparseHistogram> Seconds(int n, int calls, int64_t ns) {
  Histogram h;
  for (int i = 0; i < calls; ++i) h.Record(ns);
  return std::vector<SparseHistogram>(static_cast<size_t>(n), SparseHistogram::Of(h));
}

TEST(HeatmapTest, OneScaleBoundedSizeAndNoData) {
  // An hour against ten seconds: both get the hour's columns, 12 s each.
  const std::vector<SparseHistogram> hour = Seconds(3600, 1000, 1'000'000);
  const std::vector<SparseHistogram> short_run = Seconds(10, 1000, 50'000'000);
  HeatmapSeries a{"a", {}}, b{"b", {}}, none{"none", {}};
  for (size_t i = 0; i < hour.size(); ++i) a.seconds.emplace_back(i, &hour[i]);
  for (size_t i = 0; i < short_run.size(); ++i) b.seconds.emplace_back(i, &short_run[i]);
  const std::vector<HeatmapSeries> series = {a, b, none};
  const std::vector<std::string> svgs = SvgHeatmaps(series);
  ASSERT_EQ(svgs.size(), 3u);
  for (const std::string& svg : svgs) {
    EXPECT_NE(svg.find("data-columns=\"300\""), std::string::npos);
    EXPECT_NE(svg.find("data-seconds-per-column=\"12\""), std::string::npos);
    EXPECT_NE(svg.find("(a column is 12 s)"), std::string::npos);
  }
  // 1 ms to 50 ms: 5.6 octaves, four rows each.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svgs[0], m, std::regex("data-rows=\"(\\d+)\"")));
  EXPECT_EQ(std::stoi(m[1]), 24);
  // One latency for the whole hour: a single merged cell run, a few bytes.
  EXPECT_EQ(Count(svgs[0], "<path"), 1);
  EXPECT_LT(svgs[0].size(), 6000u);
  EXPECT_NE(svgs[2].find(">no data<"), std::string::npos);
  EXPECT_EQ(Count(svgs[2], "<path"), 0);
}

}  // namespace
}  // namespace report
