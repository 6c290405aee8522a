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
  EXPECT_NE(page.find("aria-label=\"Response and service time per second\""), std::string::npos);
  ExpectSelfContained(page);
  // The figures of the summary are on the page.
  for (const char* figure : {">1000<", ">980<", ">12<", ">8<", "10.0 s", "100/s", "1.00 ms",
                             "5.01 ms", "50.1 ms", "2.00 s", "250 us", "85.0 us", "ErrTxFeeTooLow",
                             "Unavailable", "DeadlineExceeded", "2024-05-01T12:00:00.123Z"}) {
    EXPECT_NE(page.find(figure), std::string::npos) << figure;
  }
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
  EXPECT_EQ(Count(page, "<svg"), 2);
  EXPECT_EQ(Count(page, ">no data<"), 2);
  EXPECT_EQ(Count(page, "<polyline"), 0);

  // A second without answers (calls still in flight) has no latency: each latency line breaks
  // there, the rate lines go on through zero.
  const int64_t start_s = 1714564800;
  Second waiting;
  waiting.unix_s = start_s + 1;
  waiting.in_flight = 10;
  r.series = {SecondOf(start_s, 10, 1'000'000), waiting, SecondOf(start_s + 2, 10, 1'000'000)};
  page = HtmlReport(r);
  EXPECT_EQ(Count(page, "<polyline"), 2 + 4 * 2);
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
  EXPECT_EQ(Count(page, "<svg"), 3);
  EXPECT_NE(page.find("aria-label=\"Commit latency per second\""), std::string::npos);
  EXPECT_NE(page.find("<tr><th>dropped</th><td class=\"n\">7</td>"), std::string::npos);
  EXPECT_EQ(HtmlReport(FixedRecord()).find("<tr><th>dropped</th>"), std::string::npos);
}

// A run with some life in it: a steady second minute, then a slow and failing node.
report::Run LivelyRecord() {
  report::Run r = FixedRecord();
  r.series.clear();
  const int64_t start_s = 1714564800;
  for (int s = 0; s < 120; ++s) {
    const bool trouble = s > 70 && s <= 85;
    const uint64_t calls = 1000 - (trouble ? 400 : 0) + static_cast<uint64_t>(30 * std::sin(s));
    Second second = SecondOf(start_s + s, calls, (trouble ? 9'000'000 : 1'200'000) + 100'000 * (s % 5));
    second.failed = trouble ? 150 : s % 7 == 0 ? 2 : 0;
    second.refused = 5 + s % 3;
    second.accepted = calls - second.failed - second.refused;
    r.series.push_back(std::move(second));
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
  EXPECT_NE(dom.find("aria-label=\"Response and service time per second\""), std::string::npos);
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
