// bench's commit tracking against the development node's chain: instant and interval mining,
// transactions the node drops, a node that stalls (the coordinated-omission check), and a node
// that skips signature checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

json Bench(const DevNode& node, std::vector<std::string> args, Outcome* outcome = nullptr) {
  args.insert(args.begin(), {node.ip(), "bench", "norm"});
  RunOptions options;
  options.env = {kKeyEnv};
  options.timeout = milliseconds(60000);
  Outcome o = RunTool(args, options);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  if (outcome != nullptr) *outcome = o;
  return json::parse(o.out, nullptr, /*allow_exceptions=*/false);
}

int64_t Ns(const json& figures, const char* histogram, const char* field) {
  return figures["histograms"][histogram][field].get<int64_t>();
}

TEST(BenchCommitTest, InstantMiningCommitsEveryAcceptedCall) {
  DevNode node(host::kBenchInstantMining);
  ASSERT_TRUE(node.started());
  const json f = Bench(node, {"--rate", "500", "--duration", "3s", "--commit-timeout", "10s"});
  ASSERT_TRUE(f.is_object());
  const json& c = f["counters"];
  EXPECT_TRUE(f["commit_tracking"].get<bool>());
  EXPECT_EQ(c["offered"], 1500);
  EXPECT_EQ(c["sent"].get<uint64_t>() + c["dropped"].get<uint64_t>(), 1500u);
  EXPECT_EQ(c["accepted"].get<uint64_t>() + c["refused"].get<uint64_t>() +
                c["failed"].get<uint64_t>(),
            c["sent"].get<uint64_t>());
  EXPECT_EQ(c["committed"], c["accepted"]);
  EXPECT_EQ(c["not_committed"], 0);
  EXPECT_EQ(f["histograms"]["commit"]["count"], c["committed"]);
}

TEST(BenchCommitTest, IntervalMiningCommitsWithinAboutOneAndAHalfIntervals) {
  DevNode node(host::kBenchIntervalMining, {"--block-ms", "500"});
  ASSERT_TRUE(node.started());
  const json f = Bench(node, {"--rate", "200", "--duration", "3s", "--commit-timeout", "10s"});
  ASSERT_TRUE(f.is_object());
  EXPECT_EQ(f["counters"]["committed"], f["counters"]["accepted"]);
  EXPECT_GE(Ns(f, "commit", "min_ns"), 0);
  // A call waits up to one interval for its block, and the watcher polls every 20 ms.
  EXPECT_LE(Ns(f, "commit", "p50_ns"), 750'000'000);
  EXPECT_LE(Ns(f, "commit", "p99_ns"), 1'000'000'000);
  EXPECT_GT(Ns(f, "commit", "p99_ns"), 100'000'000);  // they did wait for blocks
}

TEST(BenchCommitTest, DroppedTransactionsCountAsNotCommittedAfterTheTimeout) {
  DevNode node(host::kBenchDropEvery, {"--drop-every", "50"});
  ASSERT_TRUE(node.started());
  Outcome o;
  const json f = Bench(node, {"--rate", "500", "--duration", "2s", "--commit-timeout", "2s"}, &o);
  ASSERT_TRUE(f.is_object());
  const json& c = f["counters"];
  ASSERT_EQ(c["accepted"], 1000) << o.err;
  EXPECT_EQ(c["not_committed"], 20);
  EXPECT_EQ(c["committed"], 980);
  EXPECT_GE(o.seconds, 2 + 2);  // it waited out the timeout for the dropped ones
}

TEST(BenchCommitTest, AStallShowsInResponseTimeNotOnlyInTheCallsCaughtInIt) {
  // After 1 s the node answers nothing for 2 s; arrivals keep their intended times, so the
  // calls due during the stall count their wait from when they were due.
  DevNode node(host::kBenchStall, {"--stall-ms", "2000", "--stall-after-ms", "1500"});
  ASSERT_TRUE(node.started());
  const json f = Bench(node, {"--rate", "200", "--duration", "4s", "--commit-timeout", "10s"});
  ASSERT_TRUE(f.is_object());
  EXPECT_GE(Ns(f, "response", "p99_ns"), 1'500'000'000);
  EXPECT_LE(Ns(f, "service", "p99_ns"), Ns(f, "response", "p99_ns"));
  EXPECT_EQ(f["counters"]["unanswered"], 0);
  EXPECT_EQ(f["counters"]["committed"], f["counters"]["accepted"]);
}

TEST(BenchCommitTest, ANodeWithoutSignatureChecksTakesEveryWrite) {
  DevNode node(host::kBenchNoVerify, {"--verify=false"});
  ASSERT_TRUE(node.started());
  const json f = Bench(node, {"--rate", "1000", "--duration", "2s", "--keys", "4"});
  ASSERT_TRUE(f.is_object());
  EXPECT_EQ(f["counters"]["accepted"], 2000);
  EXPECT_EQ(f["counters"]["committed"], 2000);
  EXPECT_EQ(f["keys"], 4);
}

}  // namespace
}  // namespace e2e
