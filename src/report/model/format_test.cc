#include "report/model/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace report {
namespace {

TEST(FormatTest, Durations) {
  const struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {-5, "0 ns"},
      {0, "0 ns"},
      {999, "999 ns"},
      {1000, "1.00 us"},
      {1234, "1.23 us"},
      {99'949, "99.9 us"},
      {99'950, "100 us"},
      {999'499, "999 us"},
      {999'500, "1.00 ms"},
      {12'345'678, "12.3 ms"},
      {1'500'000'000, "1.50 s"},
      {3'600'000'000'000, "3600 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ns), c.text) << c.ns;
}

TEST(FormatTest, RatesTimesAndEscapes) {
  EXPECT_EQ(FormatRate(0), "0/s");
  EXPECT_EQ(FormatRate(0.5), "0.50/s");
  EXPECT_EQ(FormatRate(12.34), "12.3/s");
  EXPECT_EQ(FormatRate(20000.4), "20000/s");

  using std::chrono::milliseconds;
  EXPECT_EQ(FormatTime(std::chrono::system_clock::time_point(milliseconds(0))),
            "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(FormatTime(std::chrono::system_clock::time_point(milliseconds(1714564800123))),
            "2024-05-01T12:00:00.123Z");

  EXPECT_EQ(Printable("a\tb\nc\\d\x01\x7f é"), "a\\tb\\nc\\\\d\\x01\\x7f é");
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
}

}  // namespace
}  // namespace report
