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
      {{}, "merge: no reports to merge"},
      {{"--report", "x.json"}, "merge: no reports to merge"},
      {{"a.json", "--threshold", "response_p99 < 2"},
       "merge: threshold \"response_p99 < 2\": a duration needs a unit (ns, us, ms, s or m): "
       "\"2\""},
      {{"a.json", "--threshold"}, "merge: --threshold needs an expression"},
      {{"a.json", "--report"}, "merge: --report needs a file name"},
      {{"a.json", "--report", "x.txt"},
       "merge: report: \"x.txt\" is neither a .json nor an .html file"},
      {{"a.json", "--report="}, "merge: report: \"\" is neither a .json nor an .html file"},
      {{"a.json", "--rate", "5"}, "merge: unknown flag \"--rate\""},
      {{"a.json", "--reports=x.json"}, "merge: unknown flag \"--reports=x.json\""},
      {{"a.json", "-h"}, "merge: unknown flag \"-h\""},
      {{"a.json", "--re\tport"}, "merge: unknown flag \"--re\\tport\""},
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
