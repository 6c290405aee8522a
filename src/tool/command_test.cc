// The command layer's endings: the exit status of each outcome, the report's failure line and
// a command's error lines in its own words.
#include "tool/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/console.h"
#include "common/version.h"

namespace tool {
namespace {

TEST(CommandTest, ExitStatusOfEachOutcome) {
  // Only the two passes differ by `written` (0 and 1); a failed or worse outcome keeps 99 or 98
  // either way, so a lost report never hides a verdict.
  const struct {
    Outcome outcome;
    bool written;
    int status;
  } cases[] = {
      {Outcome::kPassed, true, 0},   {Outcome::kPassed, false, 1}, {Outcome::kFailed, true, 99},
      {Outcome::kFailed, false, 99}, {Outcome::kWorse, true, 98},  {Outcome::kWorse, false, 98},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExitStatus(c.outcome, c.written), c.status) << c.status << " " << c.written;
  }
}

TEST(CommandTest, AReportFailureIsOneLineInTheWritersWords) {
  common::CapturedOutput cap;
  // Counts calls of the first two writers; the failing third one leaves it alone, so 1 at the end
  // means that only the first "r.json" call ran its writer.
  int calls = 0;
  EXPECT_TRUE(WriteReportFile("", [&] {
    ++calls;
    return common::Error();
  }));
  EXPECT_EQ(calls, 0) << "no path, nothing written";
  EXPECT_TRUE(WriteReportFile("r.json", [&] {
    ++calls;
    return common::Error();
  }));
  EXPECT_FALSE(WriteReportFile("r.json", [] {
    return common::Error::New("report: cannot write \"r.json\": No space left on device");
  }));
  EXPECT_EQ(calls, 1);
  // The error's message with one line feed and no command name; the successful writes added
  // nothing.
  EXPECT_EQ(cap.err, "report: cannot write \"r.json\": No space left on device\n");
  EXPECT_EQ(cap.out, "");
}

TEST(CommandTest, ErrorLinesCarryTheCommandsName) {
  common::CapturedOutput cap;
  constexpr Command kMerge("merge");
  EXPECT_EQ(kMerge.Refuse(common::Error::New("no reports to merge"), "usage: x\n"), kExitUsage);
  kMerge.Say("warning: shard 1/2 is missing");
  EXPECT_EQ(PrintHelp("usage: y\n"), kExitOk);
  // Both lines stand in call order, and the usage text between them has no prefix.
  EXPECT_EQ(cap.err,
            "merge: no reports to merge\nusage: x\nmerge: warning: shard 1/2 is missing\n");
  EXPECT_EQ(cap.out, "usage: y\n" + VersionLine());
  // Only the start is fixed here, since the version text varies with the build.
  EXPECT_THAT(VersionLine(),
              ::testing::StartsWith("chainperf " + std::string(common::ToolVersion()) + " ("));
}

}  // namespace
}  // namespace tool
