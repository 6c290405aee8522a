// bench measures the node, or says that the tool was the limit: commits seen as soon as the node
// makes its blocks, a node replaced under a run, an overload run that ends on time with a
// tool-bound verdict, a signal during it, and reports that could not be written refused before
// anything is sent.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kKeyEnv = "CHAINPERF_PRIVKEY=" + kKey;

RunOptions Env(milliseconds timeout = milliseconds(60000)) {
  RunOptions o;
  o.env = {kKeyEnv};
  o.timeout = timeout;
  return o;
}

json Figures(const Outcome& o) { return json::parse(o.out, nullptr, /*allow_exceptions=*/false); }

int64_t P99(const json& f, const char* histogram) {
  return f["histograms"][histogram]["p99_ns"].get<int64_t>();
}

std::string TempDir(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("chainperf-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Instant mining: a block a transaction, thousands a second; the watcher reads them in ranges
// and sees every commit within a poll of its answer.
TEST(BenchHonestTest, InstantMiningCommitsAreSeenAsTheyHappen) {
  DevNode node(host::kHonestInstant);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "bench", "norm", "--rate", "1000", "--duration", "3s"}, Env());
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const json f = Figures(o);
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& c = f["counters"];
  EXPECT_EQ(c["committed"], c["accepted"]);
  EXPECT_EQ(c["not_committed"], 0);
  EXPECT_EQ(f["watcher"]["mode"], "ranges");
  EXPECT_EQ(f["watcher"]["chain_changes"], 0);
  EXPECT_GE(f["watcher"]["blocks_read"].get<int>(), 2900);
  // How close commit latency comes to the answer is a figure of measure/measure_watcher.sh: on
  // a machine busy with other tests it measures the machine.
  EXPECT_GT(P99(f, "commit"), 0);
  EXPECT_NE(o.err.find("  watcher      ranges, poll 10.0 ms"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("commit block"), std::string::npos) << o.err;
}

// The node is killed and another started on its address: the first node's blocks are gone, the
// second node's are found, and only they count as committed.
TEST(BenchHonestTest, ANodeReplacedMidRunIsFollowedOnItsNewChain) {
  auto first = std::make_unique<DevNode>(host::kHonestReplaced);
  ASSERT_TRUE(first->started());
  Outcome o;
  std::thread run([&] {
    o = RunTool({first->ip(), "bench", "norm", "--rate", "300", "--duration", "5s",
                 "--commit-timeout", "3s"},
                Env());
  });
  std::this_thread::sleep_for(milliseconds(1500));
  first->Stop(SIGKILL);
  std::this_thread::sleep_for(milliseconds(1000));
  DevNode second(host::kHonestReplaced);
  ASSERT_TRUE(second.started());
  run.join();
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const json f = Figures(o);
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& c = f["counters"];
  const auto on_second = static_cast<uint64_t>(second.Requests("SendTransaction ").size());
  ASSERT_GT(on_second, 100u);
  EXPECT_GE(f["watcher"]["chain_changes"].get<int>(), 1) << o.err;
  EXPECT_EQ(c["committed"].get<uint64_t>(), on_second) << o.err;
  EXPECT_EQ(c["committed"].get<uint64_t>() + c["not_committed"].get<uint64_t>(),
            c["accepted"].get<uint64_t>());
}

// Far more than this machine can sign and send: the run still ends at its planned time plus
// the commit timeout, counts what it could not send, and says the tool was the limit.
TEST(BenchHonestTest, AnOverloadRunEndsOnTimeAndIsToolBound) {
  DevNode node(host::kHonestOverload);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "bench", "norm", "--rate", "1000000", "--duration", "2s",
                       "--commit-timeout", "2s", "--threshold", "tool_bound < 1"},
                      Env(milliseconds(30000)));
  EXPECT_EQ(o.exit_code, 99) << o.err;
  EXPECT_LT(o.seconds, 2 + 2 + 3) << o.err;  // start-up and key loading included
  const json f = Figures(o);
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& c = f["counters"];
  EXPECT_EQ(f["verdict"], "tool-bound");
  EXPECT_GT(c["not_sent"].get<uint64_t>(), 0u);
  EXPECT_EQ(c["offered"].get<uint64_t>(), c["sent"].get<uint64_t>() +
                                              c["dropped"].get<uint64_t>() +
                                              c["not_sent"].get<uint64_t>());
  ASSERT_FALSE(f["tool_limits"].empty());
  EXPECT_NE(o.err.find("  verdict      tool-bound\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("not sent: the sender was behind"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("threshold failed: tool_bound < 1 (measured tool-bound)"),
            std::string::npos)
      << o.err;
}

TEST(BenchHonestTest, ASignalEndsAnOverloadRunPromptly) {
  DevNode node(host::kHonestSignal);
  ASSERT_TRUE(node.started());
  RunOptions options = Env(milliseconds(30000));
  options.interrupt = milliseconds(1500);
  options.interrupt_signal = SIGTERM;
  Outcome o = RunTool({node.ip(), "bench", "norm", "--rate", "1000000", "--duration", "30s"},
                      options);
  EXPECT_EQ(o.signal, SIGTERM) << o.err;
  // The signal at 1.5 s, a grace of 1 s, then the summary and the figures.
  EXPECT_LT(o.seconds, 1.5 + 1 + 1.5) << o.err;
  const json f = Figures(o);
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_TRUE(f["interrupted"].get<bool>());
  EXPECT_NE(o.err.find("  ended by     a signal: answers and commits were waited for at most"),
            std::string::npos)
      << o.err;
}

// A report that could not be written is found before anything is sent; one that fails at the
// end still leaves the figures on standard output, and the exit status says so.
TEST(BenchHonestTest, UnwritableReportsAreRefusedBeforeTheRun) {
  DevNode node(host::kHonestReports);
  ASSERT_TRUE(node.started());
  const std::string missing = "/nonexistent-chainperf-dir/r.json";
  Outcome o = RunTool(
      {node.ip(), "bench", "norm", "--rate", "100", "--duration", "1s", "--report", missing},
      Env());
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_NE(o.err.find("report: cannot write"), std::string::npos) << o.err;

  RunOptions env = Env();
  env.env.push_back("CHAINPERF_REPORT=" + missing);
  o = RunTool({node.ip(), "normperf", kKey, "1", "1", "1"}, env);
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_EQ(o.out, "grpc url: " + node.ip() + ":8802\n");  // the dial line only
  EXPECT_NE(o.err.find("report: cannot write"), std::string::npos) << o.err;
  EXPECT_TRUE(node.Requests("SendTransaction ", 0, milliseconds(200)).empty());

  const std::string dir = TempDir("merge-report");
  const std::string input = dir + "/in.json";
  std::ofstream(input) << "{}";
  o = RunTool({"merge", input, "--report", missing}, Env());
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_NE(o.err.find("report: cannot write"), std::string::npos) << o.err;

  // The folder goes away during the run: the figures are printed, the status is 1.
  const std::string gone = TempDir("gone");
  std::thread remove([&] {
    std::this_thread::sleep_for(milliseconds(800));
    std::filesystem::remove_all(gone);
  });
  o = RunTool({node.ip(), "bench", "norm", "--rate", "100", "--duration", "2s", "--report",
               gone + "/r.json"},
              Env());
  remove.join();
  EXPECT_EQ(o.exit_code, 1) << o.err;
  EXPECT_TRUE(Figures(o).is_object()) << o.out;
  EXPECT_NE(o.err.find("report: cannot write"), std::string::npos) << o.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace e2e
