// capacity against the development node: a node whose committed capacity is known (a block of
// --block-txs every --block-ms), one that cannot even take the lowest rate, a tool whose
// in-flight cap is its ceiling, and a signal during the search. Trials are kept short, so the
// answers are within the bracket such trials can tell, not within 5% (measure/ has that).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

RunOptions Env(milliseconds timeout = milliseconds(120000)) {
  RunOptions o;
  o.env = {kKeyEnv};
  o.timeout = timeout;
  return o;
}

json Parse(const std::string& text) { return json::parse(text, nullptr, false); }

size_t Lines(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find("\n" + prefix, at)) != std::string::npos; ++at) ++n;
  return n;
}

// 50 transactions every 100 ms: 500 committed a second. The SLO on commit latency and the
// uncommitted backlog find it; trials of 3 s tell it to about 20%.
TEST(CapacityTest, FindsTheCommittedCapacityOfAnIntervalNode) {
  DevNode node(host::kCapacityFound, {"--block-ms", "100", "--block-txs", "50"});
  ASSERT_TRUE(node.started());
  const std::string report =
      std::string(CHAINPERF_BUILD_DIR) + "/capacity_e2e_" + std::to_string(getpid()) + ".json";
  Outcome o = RunTool({node.ip(),     "capacity", "norm",       "--slo",     "commit_p99 < 1s",
                       "--min-rate",  "150",      "--max-rate", "2000",      "--trial",
                       "3s",          "--warmup", "1s",         "--confirm", "3s",
                       "--precision", "20%",      "--retries",  "0",         "--report",
                       report},
                      Env());
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const json f = Parse(o.out);
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(f["result"], "capacity") << o.err;
  const double capacity = f["capacity"].get<double>();
  EXPECT_GE(capacity, 400) << o.err;
  EXPECT_LE(capacity, 600) << o.err;
  EXPECT_TRUE(f["confirmed"].get<bool>());
  EXPECT_EQ(f["bracket"]["held"].get<double>(), capacity);
  EXPECT_GT(f["bracket"]["failed"].get<double>(), capacity);
  EXPECT_EQ(f["mempool_baseline"], 0);
  const json& trials = f["trials"];
  ASSERT_GE(trials.size(), 4u);
  EXPECT_EQ(trials.front()["rate"], 150);
  EXPECT_EQ(trials.back()["phase"], "confirm");
  EXPECT_EQ(trials.back()["outcome"], "pass");
  bool failed_above = false;
  for (const json& t : trials) {
    EXPECT_TRUE(t["drain"]["settled"].get<bool>()) << t.dump();
    if (t["outcome"] == "fail") {
      failed_above = true;
      EXPECT_GT(t["rate"].get<double>(), 500) << t.dump();
      EXPECT_FALSE(t["reasons"].empty());
    }
  }
  EXPECT_TRUE(failed_above) << o.err;
  // One line a trial as it ended, then the answer.
  EXPECT_EQ(Lines(o.err, "trial "), trials.size()) << o.err;
  EXPECT_NE(o.err.find("\ncapacity: " + std::to_string(static_cast<int>(capacity)) + "/s (held "),
            std::string::npos)
      << o.err;
  // The report: the same trials, each with its seconds.
  std::ifstream in(report);
  const json r = json::parse(in, nullptr, false);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["trials"].size(), trials.size());
  EXPECT_GE(r["trials"][0]["series"].size(), 4u);
  EXPECT_TRUE(r["trials"][0]["series"][1].contains("uncommitted"));
  std::filesystem::remove(report);
}

// 50 a second, and the search starts at 200: no rate held. Exit 99, no figure for the node.
TEST(CapacityTest, EvenTheMinimumRateFails) {
  DevNode node(host::kCapacityBelowMin, {"--block-ms", "100", "--block-txs", "5"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "capacity", "norm", "--slo", "commit_p99 < 1s", "--min-rate",
                       "200", "--trial", "2s", "--precision", "20%", "--warmup", "0", "--retries",
                       "0", "--commit-timeout", "2s", "--settle", "1s"},
                      Env());
  EXPECT_EQ(o.exit_code, 99) << o.err;
  const json f = Parse(o.out);
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(f["result"], "below-min-rate");
  EXPECT_TRUE(f["capacity"].is_null());
  EXPECT_EQ(f["trials"].size(), 1u);
  EXPECT_EQ(f["trials"][0]["outcome"], "fail");
  EXPECT_NE(o.err.find("capacity: none: even 200/s failed its SLOs"), std::string::npos) << o.err;
}

// The node answers every call 50 ms late, and the tool keeps at most 20 calls in flight: the
// tool cannot offer more than 400 a second, far below what the node takes. The search says the
// tool was the limit above the rate that held, and gives no figure for the node.
TEST(CapacityTest, AToolCeilingBelowTheNodesGivesNoNodeFigure) {
  DevNode node(host::kCapacityToolBound, {"--delay-ms", "50"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "capacity", "norm", "--slo", "response_p99 < 1s", "--min-rate",
                       "100", "--max-inflight", "20", "--trial", "2s", "--warmup", "500ms",
                       "--confirm", "2s", "--precision", "50%", "--retries", "0"},
                      Env());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const json f = Parse(o.out);
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(f["result"], "tool-bound") << o.err;
  EXPECT_TRUE(f["capacity"].is_null());
  const double held = f["bracket"]["held"].get<double>();
  const double bound = f["tool_bound_at"].get<double>();
  EXPECT_GE(held, 100);
  EXPECT_LT(held, 400 * 1.1);
  EXPECT_GT(bound, held);
  bool bound_there = false;
  for (const json& t : f["trials"]) {
    if (t["rate"].get<double>() == bound) bound_there |= t["outcome"] == "tool-bound";
    // No trial above the tool's ceiling is anyone's failure.
    if (t["rate"].get<double>() >= bound) {
      EXPECT_NE(t["outcome"], "fail") << t.dump();
    }
  }
  EXPECT_TRUE(bound_there) << o.err;
  EXPECT_NE(o.err.find("the in-flight cap of 20 was reached"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("capacity: tool-bound above "), std::string::npos) << o.err;
}

// SIGINT during a trial: the trial ends within its grace, the search with it; what was found
// is printed, and the process ends as the signal would.
TEST(CapacityTest, ASignalEndsTheSearchWithWhatItFound) {
  DevNode node(host::kCapacitySignal);
  ASSERT_TRUE(node.started());
  RunOptions options = Env(milliseconds(30000));
  options.interrupt = milliseconds(3500);
  Outcome o = RunTool({node.ip(), "capacity", "norm", "--slo", "response_p99 < 1s", "--min-rate",
                       "100", "--trial", "2s", "--precision", "50%", "--warmup", "0"},
                      options);
  EXPECT_EQ(o.signal, SIGINT) << o.err;
  EXPECT_LT(o.seconds, 3.5 + 1 + 2) << o.err;
  const json f = Parse(o.out);
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(f["result"], "interrupted");
  EXPECT_TRUE(f["capacity"].is_null());
  EXPECT_EQ(f["trials"].back()["outcome"], "stopped");
  EXPECT_NE(o.err.find("capacity: interrupted"), std::string::npos) << o.err;
}

// A process spinning on the one processor the tool runs on, short trials (the shortest the
// precision allows) and a node that commits 20 every 100 ms, 200 a second: no trial passes a
// rate more than the precision above 200/s, whatever the tool's limits did to the others, and
// the answer (or, when the tool was the limit, what held) is not above it either.
TEST(CapacityTest, ABusyClientPassesNoRateAboveThePrecision) {
  DevNode node(host::kCapacityBusyClient,
               {"--block-ms", "100", "--block-txs", "20", "--verify=false"});
  ASSERT_TRUE(node.started());
  // The tool and the spinner on processor 0: this process's affinity, which they inherit.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Spinner {
    pid_t pid = fork();
    ~Spinner() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } spinner;
  if (spinner.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the test, however it ends
    volatile uint64_t n = 0;
    for (;;) n = n + 1;
  }
  Outcome o = RunTool({node.ip(), "capacity", "norm", "--slo", "commit_p99 < 1s", "--min-rate",
                       "100", "--max-rate", "400", "--precision", "20%", "--trial", "2s",
                       "--confirm", "2s", "--warmup", "1s", "--settle", "3s"},
                      Env(milliseconds(240000)));
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_GT(spinner.pid, 0);
  constexpr double kCapacity = 200, kPrecision = 0.2;
  const json f = Parse(o.out);
  ASSERT_TRUE(f.is_object()) << o.out << o.err;
  int passes = 0;
  for (const json& t : f["trials"]) {
    if (t["outcome"] != "pass") continue;
    ++passes;
    EXPECT_LE(t["rate"].get<double>(), kCapacity * (1 + kPrecision)) << t.dump();
    EXPECT_LE(t["throughput"]["overload_seen"].get<double>(), kPrecision) << t.dump();
  }
  EXPECT_GT(passes, 0) << o.err;
  const std::string result = f["result"];
  ASSERT_TRUE(result == "capacity" || result == "tool-bound") << o.err;
  if (result == "capacity") {
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_LE(f["capacity"].get<double>(), kCapacity * (1 + kPrecision)) << o.err;
    EXPECT_GE(f["capacity"].get<double>(), kCapacity * (1 - kPrecision) * (1 - kPrecision))
        << o.err;
  }
  EXPECT_LE(f["bracket"]["held"].get<double>(), kCapacity * (1 + kPrecision)) << o.err;
}

// A trial too short to see the precision asked is refused before anything is sent, naming
// the shortest that would do.
TEST(CapacityTest, ATrialTooShortForThePrecisionIsRefused) {
  Outcome o = RunTool({Loopback(host::kCapacityRefused), "capacity", "norm", "--slo",
                       "commit_p99 < 1s", "--trial", "2s"},
                      Env());
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("--trial 2.00 s cannot see an overload of 5% at 100/s: the shortest "
                       "that can is 5s"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

}  // namespace
}  // namespace e2e
