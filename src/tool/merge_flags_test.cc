#include "tool/merge_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool {
namespace {

common::Result<MergeArgs> Parse(std::vector<std::string_view> words) {
  return ParseMergeArgs(words);
}

TEST(MergeFlagsTest, ReportsFlagsInBothFormsAndRepeatedThresholds) {
  common::Result<MergeArgs> r =
      Parse({"a.json", "--threshold", "response_p99 < 4ms", "-", "--report=x.json",
             "--threshold=error_rate <= 1%", "--report", "OUT.HTML", "b.json"});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.reports, (std::vector<std::string>{"a.json", "-", "b.json"}));
  EXPECT_EQ(r.value.report_out, "OUT.HTML");  // the last one, in any case
  EXPECT_EQ(r.value.thresholds.size(), 2u);
}

TEST(MergeFlagsTest, UnusableArgumentsAreOneLine) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view error;
  };
  const Case cases[] = {
      {{}, "no reports to merge"},
      {{"--report", "x.json"}, "no reports to merge"},
      {{"a.json", "--threshold", "response_p99 < 2"},
       "threshold \"response_p99 < 2\": a duration needs a unit (ns, us, ms, s or m): \"2\""},
      {{"a.json", "--threshold"}, "--threshold needs a value"},
      {{"a.json", "--threshold="},
       "--threshold \"\": want an expression such as \"response_p99 < 250ms\""},
      {{"a.json", "--report"}, "--report needs a value"},
      {{"a.json", "--report", "x.txt"}, "report: \"x.txt\" is neither a .json nor an .html file"},
      {{"a.json", "--report="}, "--report \"\": want a path ending in .json or .html"},
      {{"a.json", "--rate", "5"}, "unknown flag --rate"},
      {{"a.json", "--reports=x.json"}, "unknown flag --reports"},
      {{"a.json", "-h"}, "unknown flag -h"},
      {{"a.json", "--re\tport"}, "unknown flag \"--re\\tport\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.words).err.message(), c.error);
  }
}

TEST(MergeFlagsTest, UsageNamesBothFlags) {
  const std::string usage = MergeUsage();
  EXPECT_TRUE(
      usage.starts_with("usage: chainperf merge REPORT.json... [--report OUT.json|OUT.html]\n"
                        "                                      [--threshold EXPR]\n"))
      << usage;
  EXPECT_NE(usage.find("\n  --threshold EXPR "), std::string::npos) << usage;
}

}  // namespace
}  // namespace tool
