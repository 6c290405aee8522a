// bench against the development node: the counters of an open-loop run add up, bad command
// lines end with one line and status 2 before anything is sent, the in-flight cap drops
// instead of delaying, refusals and failures are counted, the get and transfer workloads, and
// a run ended by SIGINT still gives its summary and report. The private key never shows.
#include <gtest/gtest.h>
#include <signal.h>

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

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kKeyEnv = "CHAINPERF_PRIVKEY=0x" + kKey;

std::string BuildPath(const std::string& name) { return ScratchPath("e2e_reports", name); }

RunOptions Env(std::vector<std::string> env = {kKeyEnv}) {
  RunOptions o;
  o.env = std::move(env);
  o.timeout = milliseconds(60000);
  return o;
}

// Runs bench and returns its outcome with the JSON of its standard output.
struct BenchRun {
  Outcome outcome;
  json figures;
};

BenchRun Bench(const std::string& ip, std::vector<std::string> args, const RunOptions& options) {
  args.insert(args.begin(), {ip, "bench"});
  BenchRun r{RunTool(args, options), json()};
  r.figures = json::parse(r.outcome.out, nullptr, /*allow_exceptions=*/false);
  return r;
}

void ExpectCountersAddUp(const json& c) {
  EXPECT_EQ(c["offered"].get<uint64_t>(), c["sent"].get<uint64_t>() + c["dropped"].get<uint64_t>() +
                                              c["not_sent"].get<uint64_t>());
  EXPECT_EQ(c["sent"].get<uint64_t>(), c["accepted"].get<uint64_t>() +
                                           c["refused"].get<uint64_t>() +
                                           c["failed"].get<uint64_t>() +
                                           c["unanswered"].get<uint64_t>());
}

TEST(BenchRunTest, ThreeSecondsAt500PerSecond) {
  DevNode node(host::kBenchRate);
  ASSERT_TRUE(node.started());
  const std::string report = BuildPath("bench_rate.json");
  BenchRun r = Bench(node.ip(), {"norm", "--rate", "500", "--duration", "3s", "--report", report},
                     Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  ASSERT_TRUE(r.figures.is_object()) << r.outcome.out;
  const json& c = r.figures["counters"];
  EXPECT_EQ(c["offered"], 1500);
  ExpectCountersAddUp(c);
  EXPECT_EQ(c["accepted"], c["sent"]);
  EXPECT_EQ(node.Requests("SendTransaction ", c["sent"].get<size_t>()).size(),
            c["sent"].get<size_t>());
  // The report: the same counters, the series adds up to them.
  const json full = json::parse(ReadFile(report));
  EXPECT_EQ(full["counters"], c);
  uint64_t offered = 0, accepted = 0;
  for (const json& s : full["series"]) {
    offered += s["offered"].get<uint64_t>();
    accepted += s["accepted"].get<uint64_t>();
  }
  EXPECT_EQ(offered, 1500u);
  EXPECT_EQ(accepted, c["accepted"].get<uint64_t>());
  EXPECT_EQ(full["histograms"]["response"]["count"], c["sent"]);
  // Standard error: the dial line, then the summary; the key nowhere.
  EXPECT_TRUE(r.outcome.err.starts_with("grpc url: " + node.ip() + ":8802\n")) << r.outcome.err;
  EXPECT_NE(r.outcome.err.find("summary of bench norm\n"), std::string::npos);
  for (const std::string& text : {r.outcome.out, r.outcome.err, ReadFile(report)}) {
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

TEST(BenchRunTest, UnusableArgumentsOrKeyEndWithOneLineAndStatus2) {
  DevNode node(host::kBenchBadFlags);
  ASSERT_TRUE(node.started());
  const std::string key_file = BuildPath("bench_bad.key");
  std::ofstream(key_file) << "0x1234\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"norm", "--rate", "-5", "--duration", "3s"}, {kKeyEnv}, "--rate"},
      {{"mint", "--rate", "5", "--duration", "3s"}, {kKeyEnv}, "unknown workload"},
      {{"norm", "--stages", "10s:100,,5s:3"}, {kKeyEnv}, "--stages"},
      {{"norm", "--rate", "5", "--duration", "0s"}, {kKeyEnv}, "--duration"},
      {{"norm", "--rate", "5", "--duration", "1s"}, {}, "no private key"},
      {{"norm", "--rate", "5", "--duration", "1s", "--key-file", key_file}, {}, "unusable"},
      {{"norm", "--rate", "5", "--duration", "1s"}, {"CHAINPERF_PRIVKEY=" + kKey + "zz"}, "unusable"},
      {{"norm", "--rate", "5", "--duration", "1s", "--privkey", kKey}, {}, "never taken"},
  };
  for (const Case& c : cases) {
    BenchRun r = Bench(node.ip(), c.args, Env(c.env));
    EXPECT_EQ(r.outcome.exit_code, 2) << c.want;
    EXPECT_EQ(r.outcome.out, "") << c.want;
    EXPECT_TRUE(r.outcome.err.starts_with("bench: ")) << r.outcome.err;
    EXPECT_EQ(std::count(r.outcome.err.begin(), r.outcome.err.end(), '\n'), 1) << r.outcome.err;
    EXPECT_NE(r.outcome.err.find(c.want), std::string::npos) << r.outcome.err;
    EXPECT_EQ(r.outcome.err.find(kKey), std::string::npos);
  }
  EXPECT_TRUE(node.Requests("", 0, milliseconds(0)).empty());
}

TEST(BenchRunTest, ArrivalsOverTheInFlightCapAreDroppedNotDelayed) {
  // Every answer takes 3 s, so the first 10 calls stay in flight for the whole run.
  DevNode node(host::kBenchInflightCap, {"--delay-ms", "3000"});
  ASSERT_TRUE(node.started());
  BenchRun r = Bench(node.ip(),
                     {"norm", "--rate", "100", "--duration", "1s", "--max-inflight", "10"}, Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  const json& c = r.figures["counters"];
  EXPECT_EQ(c["offered"], 100);
  EXPECT_EQ(c["sent"], 10);
  EXPECT_EQ(c["dropped"], 90);
  EXPECT_EQ(c["accepted"], 10);
  // Nothing waited for a free slot: a wait would have made the sends seconds late.
  EXPECT_LT(r.figures["histograms"]["lateness"]["max_ns"].get<int64_t>(), 500'000'000);
}

TEST(BenchRunTest, RefusalsAndFailuresAreCountedByTextAndCode) {
  DevNode refusing(host::kBenchRefuseAndStatus, {"--refuse", "ErrTxFeeTooLow"});
  ASSERT_TRUE(refusing.started());
  BenchRun r = Bench(refusing.ip(), {"norm", "--rate", "200", "--duration", "1s"}, Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["refused"], 200);
  ASSERT_EQ(r.figures["refusals"].size(), 1u);
  EXPECT_EQ(r.figures["refusals"][0]["text"], "ErrTxFeeTooLow");
  EXPECT_EQ(r.figures["refusals"][0]["count"], 200);

  DevNode failing(host::kBenchStatusFirst, {"--status", "RESOURCE_EXHAUSTED:busy"});
  ASSERT_TRUE(failing.started());
  r = Bench(failing.ip(), {"transfer", "--rate", "200", "--duration", "1s", "--from", "a", "--to",
                           "b", "--amount", "5"},
            Env({}));
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["failed"], 200);
  ASSERT_EQ(r.figures["failures"].size(), 1u);
  EXPECT_EQ(r.figures["failures"][0]["name"], "ResourceExhausted");

  // Nothing listens: every call fails with Unavailable, none is lost.
  r = Bench(Loopback(host::kBenchStatusFirst + 1), {"norm", "--rate", "100", "--duration", "1s"},
            Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["failed"], r.figures["counters"]["sent"]);
  EXPECT_EQ(r.figures["failures"][0]["name"], "Unavailable");
}

TEST(BenchRunTest, SigintEndsTheRunWithSummaryAndReport) {
  DevNode node(host::kBenchInterrupt);
  ASSERT_TRUE(node.started());
  const std::string html = BuildPath("bench_interrupted.html");
  RunOptions options = Env();
  options.interrupt = milliseconds(1500);
  BenchRun r = Bench(node.ip(),
                     {"norm", "--rate", "200", "--duration", "30s", "--report", html}, options);
  // Everything is written, then the signal ends the tool as it ends the other commands.
  EXPECT_EQ(r.outcome.signal, SIGINT) << r.outcome.err;
  EXPECT_LT(r.outcome.seconds, 10);
  ASSERT_TRUE(r.figures.is_object()) << r.outcome.out;
  EXPECT_TRUE(r.figures["interrupted"].get<bool>());
  const json& c = r.figures["counters"];
  EXPECT_GT(c["offered"].get<int>(), 100);
  EXPECT_LT(c["offered"].get<int>(), 2000);
  ExpectCountersAddUp(c);
  EXPECT_NE(r.outcome.err.find("summary of bench norm, interrupted\n"), std::string::npos);
  const std::string page = ReadFile(html);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("interrupted"), std::string::npos);
  EXPECT_EQ(page.find(kKey), std::string::npos);
}

TEST(BenchRunTest, GetReadsTheKeysWrittenFirstOrGivenInAFile) {
  DevNode node(host::kBenchGet);
  ASSERT_TRUE(node.started());
  BenchRun r = Bench(node.ip(),
                     {"get", "--rate", "300", "--duration", "1s", "--get-keys", "20"}, Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["accepted"], 300);
  EXPECT_EQ(node.Requests("SendTransaction ", 20).size(), 20u);
  EXPECT_EQ(node.Requests("QueryChain ", 300).size(), 300u);
  EXPECT_FALSE(r.figures["commit_tracking"].get<bool>());
  // The versions: the tool's own, and what the node's Version call answered (the node is of the
  // same build).
  ASSERT_TRUE(r.figures["tool_version"].is_string());
  EXPECT_EQ(r.figures["node_version"],
            "chainperf-devnode " + r.figures["tool_version"].get<std::string>());

  // Keys from a file, without any private key; a key that is not there is refused.
  const std::string keys = BuildPath("bench_get.keys");
  std::ofstream(keys) << "missing-key\n";
  r = Bench(node.ip(), {"get", "--rate", "100", "--duration", "1s", "--keys-file", keys}, Env({}));
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["refused"], 100);
}

TEST(BenchRunTest, TransferSendsThroughTheWallet) {
  DevNode node(host::kBenchTransfer);
  ASSERT_TRUE(node.started());
  BenchRun r = Bench(node.ip(),
                     {"transfer", "--rate", "200", "--duration", "1s", "--from", "alice", "--to",
                      "bob", "--amount", "100000000"},
                     Env({}));
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["accepted"], 200);
  const std::vector<std::string> requests = node.Requests("SendToAddress ", 200);
  ASSERT_EQ(requests.size(), 200u);
  EXPECT_NE(requests[0].find("bench"), std::string::npos) << requests[0];
}

// bench dials a bare IPv6 address as the other commands do, in brackets: the run reaches the
// node and every write is accepted. ([::1]:8802 is shared with command_line_test.cc's IPv6
// test; CMake gives both one resource lock.)
TEST(BenchRunTest, Ipv6AddressIsDialledInBrackets) {
  DevNode node("::1", "[::1]:8802");
  if (!node.started()) GTEST_SKIP() << "no IPv6 loopback here";
  BenchRun r = Bench(
      node.ip(),
      {"norm", "--rate", "50", "--duration", "1s", "--commits", "off", "--progress", "0"}, Env());
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_TRUE(r.outcome.err.starts_with("grpc url: [::1]:8802\n")) << r.outcome.err;
  ASSERT_TRUE(r.figures.is_object()) << r.outcome.out;
  EXPECT_EQ(r.figures["node"], "::1");
  EXPECT_EQ(r.figures["counters"]["offered"], 50);
  EXPECT_EQ(r.figures["counters"]["accepted"], 50);
  EXPECT_EQ(node.Requests("SendTransaction ", 50).size(), 50u);
}

}  // namespace
}  // namespace e2e
