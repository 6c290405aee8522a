#include "tool/run_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crypto/crypto.h"
#include "common/hex.h"
#include "tool/dispatch.h"
#include "tool/output.h"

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

// normperf with num 25 runs 2 workers of 12 writes a cycle and drops the remainder, so the run
// aims at 24 writes a second, not at 25. One measured run per process: CTest runs each test in
// a process of its own. Nothing listens on 127.0.0.240, so every write fails at once.
TEST(RunReportTest, NormPerfReportsTheRateItAimsAt) {
  const std::string path = ::testing::TempDir() + "/normperf_target.json";
  std::remove(path.c_str());
  ReportSettings settings;
  settings.report_path = path;
  SetUpReporting(settings);
  std::string out;
  SetOutputSink([&](Stream, std::string_view text) { out.append(text); });
  const std::vector<std::string_view> words = {"chainperf", "127.0.0.240", "normperf", kKey,
                                               "1",         "25",          "1"};
  Main(words);
  SetOutputSink(nullptr);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"target_rate\": 24.0,"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\"calls\": 24,"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tool
