#include "report/html_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "report/report_file.h"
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

TEST(HtmlReportTest, TwoChartsAndNoExternalReference) {
  const std::string page = HtmlReport(FixedRecord());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(Count(page, "<svg"), 2);
  EXPECT_EQ(Count(page, "</svg>"), 2);
  EXPECT_NE(page.find("aria-label=\"Calls per second\""), std::string::npos);
  EXPECT_NE(page.find("aria-label=\"Latency per second\""), std::string::npos);
  ExpectSelfContained(page);
  // The figures of the summary are on the page.
  for (const char* figure : {">1000<", ">980<", ">12<", ">8<", "10.0 s", "100/s", "1.00 ms",
                             "5.01 ms", "50.1 ms", "2.00 s", "250 us", "85.0 us", "ErrTxFeeTooLow",
                             "Unavailable", "DeadlineExceeded", "2024-05-01T12:00:00.123Z"}) {
    EXPECT_NE(page.find(figure), std::string::npos) << figure;
  }
}

TEST(HtmlReportTest, EscapesEverythingGiven) {
  RunRecord r = FixedRecord();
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

TEST(HtmlReportTest, EmptySeriesAndGaps) {
  RunRecord r = FixedRecord();
  r.series.clear();
  std::string page = HtmlReport(r);
  EXPECT_EQ(Count(page, "<svg"), 2);
  EXPECT_EQ(Count(page, ">no data<"), 2);
  EXPECT_EQ(Count(page, "<polyline"), 0);

  // A second without calls has no latency: each latency line breaks there, the rate lines go
  // on through zero.
  r.series = {
      {1, 1, 10, 10, 0, 0, 1000, 2000}, {2, 1, 0, 0, 0, 0, 0, 0}, {3, 1, 10, 10, 0, 0, 1000, 2000}};
  page = HtmlReport(r);
  EXPECT_EQ(Count(page, "<polyline"), 4 + 2 * 2);
}

// The steps' y coordinates of the calls-a-second line of `page` (the first chart).
std::vector<std::string> CallsLineHeights(const std::string& page) {
  const std::string start = "stroke-dasharray=\"7 4\" points=\"";
  const size_t from = page.find(start);
  if (from == std::string::npos) return {};
  const size_t end = page.find('"', from + start.size());
  std::vector<std::string> heights;
  std::string points = page.substr(from + start.size(), end - from - start.size());
  for (size_t at = 0; at < points.size();) {
    const size_t comma = points.find(',', at);
    const size_t blank = std::min(points.find(' ', comma), points.size());
    heights.push_back(points.substr(comma + 1, blank - comma - 1));
    at = blank + 1;
  }
  return heights;
}

// transferperf's workers call once a second, all together; the run ends a few milliseconds
// after the last burst. That last step is plotted as a second, not as a spike.
TEST(HtmlReportTest, ShortLastStepCountsASecond) {
  RunRecord r = FixedRecord();
  r.series.clear();
  for (int s = 1; s <= 5; ++s) r.series.push_back({double(s), 1, 200, 200, 0, 0, 1000, 2000});
  r.series.push_back({5.012, 0.012, 200, 200, 0, 0, 1000, 2000});
  const std::vector<std::string> heights = CallsLineHeights(HtmlReport(r));
  ASSERT_EQ(heights.size(), 6u);
  for (const std::string& y : heights) EXPECT_EQ(y, heights[0]);

  // A step that came late is plotted over its length.
  r.series = {{1, 1, 200, 200, 0, 0, 1000, 2000}, {3, 2, 200, 200, 0, 0, 1000, 2000}};
  const std::vector<std::string> late = CallsLineHeights(HtmlReport(r));
  ASSERT_EQ(late.size(), 2u);
  EXPECT_GT(std::stod(late[1]), std::stod(late[0]));  // lower on the page: half the rate
}

// A run with some life in it: a steady second minute, then a slow and failing node.
RunRecord LivelyRecord() {
  RunRecord r = FixedRecord();
  r.series.clear();
  for (int s = 1; s <= 120; ++s) {
    const bool trouble = s > 70 && s <= 85;
    SeriesPoint p;
    p.t_s = s;
    p.span_s = 1;
    p.calls = 1000 - (trouble ? 400 : 0) + static_cast<uint64_t>(30 * std::sin(s));
    p.failed = trouble ? 150 : s % 7 == 0 ? 2 : 0;
    p.refused = 5 + s % 3;
    p.accepted = p.calls - p.failed - p.refused;
    p.p50_ns = (trouble ? 9'000'000 : 1'200'000) + 100'000 * (s % 5);
    p.p99_ns = (trouble ? 40'000'000 : 4'000'000) + 300'000 * (s % 4);
    r.series.push_back(p);
  }
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `command`, returning its standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The page as a browser shows it: Chromium without network or profile renders it, its DOM
// must still hold both charts, and the screenshot is left in the build folder to look at.
TEST(HtmlReportTest, RendersInHeadlessChromium) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) {
    GTEST_SKIP() << chromium << " is not installed (scripts/setup.sh installs it)";
  }
  const std::string build = CHAINPERF_BUILD_DIR;
  const std::string page = build + "/report.html";
  const std::string png = build + "/report.png";
  ASSERT_FALSE(WriteReport(LivelyRecord(), page));
  std::remove(png.c_str());

  char profile_template[] = "/tmp/report_chromium.XXXXXX";
  ASSERT_NE(mkdtemp(profile_template), nullptr);
  const std::string profile = profile_template;
  const std::string browser =
      std::string("timeout 120 ") + chromium +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --hide-scrollbars --user-data-dir='" +
      profile + "'";
  const std::string dom = Output(browser + " --dump-dom 'file://" + page + "' 2>/dev/null");
  Output(browser + " --screenshot='" + png + "' --window-size=1200,1600 'file://" + page +
         "' >/dev/null 2>&1");
  std::filesystem::remove_all(profile);

  EXPECT_EQ(Count(dom, "<svg"), 2) << dom.substr(0, 500);
  EXPECT_NE(dom.find("aria-label=\"Calls per second\""), std::string::npos);
  EXPECT_NE(dom.find("aria-label=\"Latency per second\""), std::string::npos);
  EXPECT_GE(Count(dom, "<polyline"), 6);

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
