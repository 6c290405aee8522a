#include "report/html_report.h"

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

#include "report/page_test_util.h"
#include "report/report_file.h"
#include "report/run_json.h"
#include "report/test_record.h"

namespace report {
namespace {

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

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
  const std::string page = HtmlReport(r);
  for (const char* raw : {"<script>", "\"127.0.0.1\"", "a&b", "<i>", "<b onload"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  for (const char* escaped : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;127.0.0.1&quot;",
                              "a&amp;b &lt;i&gt;", "&lt;b onload=x&gt;"}) {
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
}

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
TEST(HtmlReportTest, RendersInHeadlessChromiumAndPlotsTheReportsPercentiles) {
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
