// chainperf compare on the reports of real runs against the development node: runs of one node
// are not worse, runs of a node that answers 2 ms late are, with the exit status that says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string BuildPath(const std::string& name) { return ScratchPath("e2e_reports", name); }

// A short bench run against `ip`, its report at `report`.
void Bench(const std::string& ip, const std::string& report) {
  RunOptions o;
  o.env = {kKeyEnv};
  o.timeout = milliseconds(60000);
  const Outcome out = RunTool({ip, "bench", "norm", "--rate", "200", "--duration", "2s",
                               "--progress", "0", "--report", report},
                              o);
  ASSERT_EQ(out.exit_code, 0) << out.err;
}

TEST(CompareTest, SameNodeIsNotWorseAndADelayedNodeIs) {
  DevNode node(host::kCompareNode);
  DevNode delayed(host::kCompareDelayedNode, {"--delay-ms", "2"});
  ASSERT_TRUE(node.started());
  ASSERT_TRUE(delayed.started());
  const std::string base = BuildPath("compare-base.json");
  const std::string same = BuildPath("compare-same.json");
  const std::string slow = BuildPath("compare-slow.json");
  const std::string page = BuildPath("compare.html");
  Bench(node.ip(), base);
  Bench(node.ip(), same);
  Bench(delayed.ip(), slow);
  if (HasFatalFailure()) return;

  // One run a side on a busy machine: two runs of one node can be far apart, which the
  // intervals of a single run cannot know; a minimum change of 300% keeps that from failing
  // the test while still judging every figure.
  Outcome o = RunTool({"compare", base, "--", same, "--min-change", "300%"});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  json doc = json::parse(o.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(doc.is_object()) << o.out;
  EXPECT_EQ(doc["worse"], false);
  EXPECT_EQ(doc["base"]["reports"][0]["sent"], 400);
  for (const json& c : doc["changes"]) {
    EXPECT_NE(c["verdict"], "worse") << c;
  }
  EXPECT_TRUE(o.err.starts_with("compare bench norm at 200/s for 2.00 s: 1 base run, 1 new run"))
      << o.err;

  // 2 ms on answers of about half a millisecond.
  o = RunTool({"compare", base, "--", slow, "--report", page});
  EXPECT_EQ(o.exit_code, 98) << o.err;
  doc = json::parse(o.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(doc.is_object()) << o.out;
  EXPECT_EQ(doc["worse"], true);
  EXPECT_EQ(doc["changes"][0]["metric"], "response p50");
  EXPECT_EQ(doc["changes"][0]["verdict"], "worse");
  EXPECT_GT(doc["changes"][0]["new"].get<double>(), 2e6);
  EXPECT_NE(o.err.find("\nverdict: worse (response p50 +"), std::string::npos) << o.err;
  std::ifstream in(page);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("aria-label=\"Response time distribution\""), std::string::npos);
}

}  // namespace
}  // namespace e2e
