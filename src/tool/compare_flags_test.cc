#include "tool/compare_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool {
namespace {

using report::Latency;

common::Result<CompareArgs> Parse(std::vector<std::string_view> words) {
  return ParseCompareArgs(words);
}

TEST(CompareFlagsTest, SidesAndFlagsOnEitherSide) {
  common::Result<CompareArgs> r = Parse({"a.json", "--metric", "service", "b.json", "--", "c.json",
                                         "--min-change=2.5%", "--metric=commit", "--force",
                                         "--metric", "service", "--report", "OUT.HTML", "d.json"});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.base, (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(r.value.next, (std::vector<std::string>{"c.json", "d.json"}));
  EXPECT_EQ(r.value.latencies, (std::vector<Latency>{Latency::kService, Latency::kCommit}));
  EXPECT_DOUBLE_EQ(r.value.min_change, 0.025);
  EXPECT_TRUE(r.value.force);
  EXPECT_EQ(r.value.report_out, "OUT.HTML");

  r = Parse({"a.json", "--", "b.json"});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.latencies, (std::vector<Latency>{Latency::kResponse}));
  EXPECT_DOUBLE_EQ(r.value.min_change, 0.05);
  EXPECT_FALSE(r.value.force);
  EXPECT_EQ(Parse({"a.json", "--", "b.json", "--min-change", "0.1"}).value.min_change, 0.1);
  EXPECT_EQ(Parse({"a.json", "--", "b.json", "--min-change", "0"}).value.min_change, 0);
}

TEST(CompareFlagsTest, UnusableArgumentsAreOneLine) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view error;
  };
  const Case cases[] = {
      {{}, "no \"--\" between the base and the new reports"},
      {{"a.json", "b.json"}, "no \"--\" between the base and the new reports"},
      {{"--", "b.json"}, "no base reports"},
      {{"a.json", "--"}, "no new reports"},
      {{"a.json", "--", "b.json", "--", "c.json"}, "unknown flag --"},
      {{"a.json", "--", "b.json", "--metric", "lateness"},
       "--metric \"lateness\": want response, service or commit"},
      {{"a.json", "--", "b.json", "--metric"}, "--metric needs a value"},
      {{"a.json", "--metric", "--", "b.json"}, "--metric needs a value"},
      {{"a.json", "--", "b.json", "--min-change", "5 %"},
       "--min-change \"5 %\": want a share from 0 to 1000% such as 5% or 0.05"},
      {{"a.json", "--", "b.json", "--min-change", "-1%"},
       "--min-change \"-1%\": want a share from 0 to 1000% such as 5% or 0.05"},
      {{"a.json", "--", "b.json", "--min-change", "2000%"},
       "--min-change \"2000%\": want a share from 0 to 1000% such as 5% or 0.05"},
      {{"a.json", "--", "b.json", "--report", "x.txt"},
       "--report \"x.txt\": want a path ending in .json or .html"},
      {{"a.json", "--", "b.json", "--force=yes"}, "--force takes no value"},
      {{"a.json", "--", "b.json", "--threshold", "x"}, "unknown flag --threshold"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.words).err.message(), c.error);
  }
}

TEST(CompareFlagsTest, UsageNamesEveryFlag) {
  const std::string usage = CompareUsage();
  EXPECT_TRUE(usage.starts_with("usage: chainperf compare BASE.json... -- NEW.json...")) << usage;
  for (const char* flag : {"--metric response|service|commit", "--min-change PCT",
                           "--report OUT.json|OUT.html", "--force"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace tool
