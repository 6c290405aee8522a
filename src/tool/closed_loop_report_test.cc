#include "tool/closed_loop_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/crypto/crypto.h"
#include "common/hex.h"
#include "tool/dispatch.h"

namespace tool {
namespace {

const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

TEST(PublicKeyOfTest, GivesTheDriversPublicKeyOrNothing) {
  auto [driver, err] = common::crypto::New("secp256k1");
  ASSERT_FALSE(err);
  auto [bytes, hex_err] = common::FromHex(kKey);
  ASSERT_FALSE(hex_err);
  auto [key, key_err] = driver->PrivKeyFromBytes(bytes);
  ASSERT_FALSE(key_err);
  const std::string want = key->PubKey()->KeyString();
  EXPECT_EQ(PublicKeyOf(kKey), want);
  EXPECT_EQ(PublicKeyOf(std::string("0x") + kKey), want);
  for (const char* bad : {"", "zz", "abcd", "not a key"}) {
    EXPECT_EQ(PublicKeyOf(bad), std::nullopt) << bad;
  }
}

// The settings follow the variables; standard error is not a terminal under the test runner.
TEST(ReportSettingsTest, FollowTheEnvironment) {
  unsetenv("CHAINPERF_SUMMARY");
  unsetenv("CHAINPERF_PROGRESS");
  unsetenv("CHAINPERF_REPORT");
  EXPECT_FALSE(ReportSettings::FromEnvironment().active());

  setenv("CHAINPERF_SUMMARY", "1", 1);
  EXPECT_TRUE(ReportSettings::FromEnvironment().summary);
  setenv("CHAINPERF_SUMMARY", "0", 1);
  EXPECT_FALSE(ReportSettings::FromEnvironment().active());

  setenv("CHAINPERF_PROGRESS", "2", 1);
  ReportSettings s = ReportSettings::FromEnvironment();
  EXPECT_TRUE(s.active());
  EXPECT_EQ(s.progress, std::chrono::seconds(2));
  unsetenv("CHAINPERF_PROGRESS");

  setenv("CHAINPERF_REPORT", "run.json", 1);
  s = ReportSettings::FromEnvironment();
  EXPECT_TRUE(s.active());
  EXPECT_EQ(s.report_path, "run.json");
  unsetenv("CHAINPERF_REPORT");
  unsetenv("CHAINPERF_SUMMARY");
}

// A variable set to a value it does not understand is ignored with one warning line; unset or
// empty ones change nothing.
TEST(ReportSettingsTest, WarnOfIgnoredValues) {
  const struct {
    const char* summary;  // null: unset
    const char* progress;
    size_t warnings;
  } cases[] = {
      {nullptr, nullptr, 0}, {"", "", 0},         {"1", "2", 0},     {"0", "0.5", 0},
      {"yes", nullptr, 1},   {nullptr, "abc", 1}, {"true", "-1", 2}, {"1", "0", 1},
  };
  for (const auto& c : cases) {
    for (auto [name, value] :
         {std::pair{"CHAINPERF_SUMMARY", c.summary}, std::pair{"CHAINPERF_PROGRESS", c.progress}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    const ReportSettings s = ReportSettings::FromEnvironment();
    EXPECT_EQ(s.warnings.size(), c.warnings)
        << (c.summary ? c.summary : "(unset)") << " " << (c.progress ? c.progress : "(unset)");
    for (const std::string& w : s.warnings) {
      EXPECT_TRUE(w.starts_with("CHAINPERF_")) << w;
      EXPECT_EQ(w.find('\n'), std::string::npos) << w;
    }
  }
  unsetenv("CHAINPERF_SUMMARY");
  unsetenv("CHAINPERF_PROGRESS");
}

// The report file of the command line `words`, run in a child process: a process measures one
// run. Nothing listens on 127.0.1.3, so every call fails at once.
std::string ReportOf(const std::vector<std::string_view>& words, const std::string& name) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::remove(path.c_str());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportSettings settings;
        settings.report_path = path;
        SetUpReporting(settings);
        common::SetOutputSink([](common::Stream, std::string_view) {});
        Main(words);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the report of a command line says it aimed at and did.
struct Aim {
  std::vector<std::string_view> words;
  const char* workload;
  double rate;
  uint64_t calls;
};

// Runs `aim.words` (one command line a test: a death test re-runs its test up to the child's
// statement) and checks its report: a closed-loop run of its workload, so that its report
// merges with its like, aiming at `aim.rate` for one cycle of a second.
void ExpectReportAims(const Aim& aim) {
  const std::string command(aim.words[2]);
  const nlohmann::json report = nlohmann::json::parse(ReportOf(aim.words, command + ".json"),
                                                      nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["command"], command);
  EXPECT_EQ(report["workload"], aim.workload);
  EXPECT_EQ(report["loop"], "closed");
  EXPECT_EQ(report["plan"]["start_rate"], aim.rate) << report["plan"].dump();
  EXPECT_EQ(report["plan"]["duration_ns"], 1'000'000'000) << report["plan"].dump();
  const nlohmann::json& c = report["counters"];
  EXPECT_EQ(
      c["accepted"].get<uint64_t>() + c["refused"].get<uint64_t>() + c["failed"].get<uint64_t>(),
      aim.calls)
      << c.dump();
}

// normperf with num 25 runs 2 workers of 12 writes a cycle and drops the remainder, so the run
// aims at 24 writes a second, not at 25.
TEST(RunReportTest, NormperfReportsTheRateItAimsAt) {
  ExpectReportAims({{"chainperf", "127.0.1.3", "normperf", kKey, "1", "25", "1"}, "norm", 24, 24});
}

// transferperf aims at txNum transfers a second.
TEST(RunReportTest, TransferperfReportsTheRateItAimsAt) {
  ExpectReportAims(
      {{"chainperf", "127.0.1.3", "transferperf", "a", "b", "1", "3", "1"}, "transfer", 3, 3});
}

}  // namespace
}  // namespace tool
