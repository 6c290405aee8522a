// A report written as a page and as JSON: the page, rendered by a browser, plots the
// percentiles the JSON of the same run holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "report/files/report_file.h"
#include "report/model/test_record.h"
#include "report/pages/page_test_util.h"

namespace report {
namespace {

using page_test::Count;

// A run with some life in it: a steady second minute, then a slow and failing node; each
// second's times spread log-normally; two thresholds, one failed.
report::Run LivelyRecord() {
  report::Run r = FixedRecord();
  r.series.clear();
  r.service = {};
  const int64_t start_s = 1714564800;
  std::mt19937_64 rng(7);
  for (int s = 0; s < 120; ++s) {
    const bool trouble = s > 70 && s <= 85;
    const uint64_t calls = 1000 - (trouble ? 400 : 0) + static_cast<uint64_t>(30 * std::sin(s));
    const double median = (trouble ? 9'000'000 : 1'200'000) + 100'000 * (s % 5);
    Histogram response, service;
    std::lognormal_distribution<double> spread(std::log(median), 0.5);
    for (uint64_t i = 0; i < calls; ++i) {
      const auto v = static_cast<int64_t>(spread(rng));
      service.Record(v);
      response.Record(v + 250'000);
    }
    Second second;
    second.unix_s = start_s + s;
    second.offered = second.sent = calls;
    second.failed = trouble ? 150 : s % 7 == 0 ? 2 : 0;
    second.refused = 5 + s % 3;
    second.accepted = calls - second.failed - second.refused;
    second.response = SparseHistogram::Of(response);
    second.service = SparseHistogram::Of(service);
    r.response.Merge(response);
    r.service.Merge(service);
    r.series.push_back(std::move(second));
  }
  r.thresholds = {{"response_p99 < 20ms", true, 15e6, "15.0 ms", true},
                  {"service_p50 < 1ms", true, 1.3e6, "1.30 ms", false}};
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The page as a browser shows it: Chromium without network or profile renders it, its DOM
// holds every chart, the percentiles its distribution plots are those of the JSON report of
// the same run to within one histogram bucket, and the screenshot is left in the build folder
// to look at.
TEST(PageAndJsonTest, RendersInHeadlessChromiumAndPlotsTheReportsPercentiles) {
  if (!page_test::HaveChromium()) {
    GTEST_SKIP() << page_test::kChromium << " is not installed (scripts/setup.sh installs it)";
  }
  const std::string build = CHAINPERF_BUILD_DIR;
  const std::string page = build + "/report.html";
  const std::string json_path = build + "/report.json";
  const std::string png = build + "/report.png";
  const report::Run run = LivelyRecord();
  ASSERT_FALSE(WriteReport(run, page));
  ASSERT_FALSE(WriteReport(run, json_path));
  const std::string dom = page_test::RenderedDom(page, png, 1200, 1600);

  EXPECT_EQ(Count(dom, "<svg"), 5) << dom.substr(0, 500);
  for (const char* label :
       {"Latency distribution", "Calls per second", "Response and service time per second",
        "Response time over the run", "Service time over the run"}) {
    EXPECT_NE(dom.find("aria-label=\"" + std::string(label) + "\""), std::string::npos) << label;
  }
  EXPECT_GE(Count(dom, "<polyline"), 8);
  EXPECT_EQ(Count(dom, "class=\"threshold\""), 2);

  const nlohmann::json report = nlohmann::json::parse(ReadFile(json_path));
  const std::vector<page_test::PlottedMarker> markers = page_test::PlottedMarkers(dom);
  ASSERT_EQ(markers.size(), 8u);  // p50, p90, p99, p99.9 of the response and service times
  for (const page_test::PlottedMarker& m : markers) {
    SCOPED_TRACE(m.name + " " + std::to_string(m.q));
    const char* key = m.q == 0.5    ? "p50_ns"
                      : m.q == 0.9  ? "p90_ns"
                      : m.q == 0.99 ? "p99_ns"
                                    : "p99_9_ns";
    const int64_t want = report["histograms"][m.name][key].get<int64_t>();
    EXPECT_EQ(m.ns, want);
    EXPECT_LE(std::abs(Histogram::BucketOf(static_cast<int64_t>(m.plotted_ns)) -
                       Histogram::BucketOf(want)),
              1)
        << "plotted " << m.plotted_ns << ", the report's " << want;
  }

  const std::string image = ReadFile(png);
  ASSERT_GT(image.size(), 24u) << "no screenshot at " << png;
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(BigEndian32(image, 16), 1200u);  // IHDR width
  EXPECT_EQ(BigEndian32(image, 20), 1600u);  // IHDR height
  // A blank page compresses to a few kilobytes; charts and tables do not.
  EXPECT_GT(image.size(), 30'000u);
}

}  // namespace
}  // namespace report
