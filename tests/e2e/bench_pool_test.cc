// bench --pool against the development node: writes signed before the run by chainperf pool
// are sent, accepted and committed without a key; shards take disjoint slices of one pool; a
// pool that cannot serve the run ends bench with one line before anything is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string BuildPath(const std::string& name) { return ScratchPath("e2e_pools", name); }

RunOptions Env(std::vector<std::string> env) {
  RunOptions o;
  o.env = std::move(env);
  o.timeout = milliseconds(60000);
  return o;
}

// A pool of `count` writes at `path`, made with the key from the environment.
void MakePool(const std::string& path, int count, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"pool", "norm", "--count", std::to_string(count), "--out", path};
  args.insert(args.end(), more.begin(), more.end());
  const Outcome made = RunTool(args, Env({"CHAINPERF_PRIVKEY=" + kKey}));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_TRUE(json::parse(made.out, nullptr, false).is_object()) << made.out;
}

struct BenchRun {
  Outcome outcome;
  json figures;
};

// bench without a key in its environment: a run from a pool needs none.
BenchRun Bench(const std::string& ip, std::vector<std::string> args) {
  args.insert(args.begin(), {ip, "bench"});
  BenchRun r{RunTool(args, Env({})), json()};
  r.figures = json::parse(r.outcome.out, nullptr, false);
  return r;
}

TEST(BenchPoolTest, SendsWritesSignedBeforeTheRunWithoutAKey) {
  DevNode node(host::kBenchPool, {"--block-ms", "200"});
  ASSERT_TRUE(node.started());
  const std::string pool = BuildPath("run.pool");
  MakePool(pool, 600, {"--keys", "2", "--expire", "1h"});
  BenchRun r = Bench(node.ip(), {"norm", "--pool", pool, "--rate", "200", "--duration", "3s",
                                 "--commit-timeout", "5s", "--progress", "0"});
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  ASSERT_TRUE(r.figures.is_object()) << r.outcome.out;
  const json& c = r.figures["counters"];
  EXPECT_EQ(c["offered"], 600);
  EXPECT_EQ(c["accepted"], 600);
  EXPECT_EQ(c["late_due_to_signing"], 0);
  // The hashes of the pool are those of the writes: every accepted write is seen committed.
  EXPECT_EQ(c["committed"], 600);
  EXPECT_EQ(r.figures["pool"], pool + ", 600 writes signed before the run");
  EXPECT_EQ(r.figures["signer_threads"], 0);
  EXPECT_NE(r.outcome.err.find("\n  pool         " + pool + ", 600 writes signed before the run\n"),
            std::string::npos)
      << r.outcome.err;
  EXPECT_EQ(r.outcome.err.find("\n  signing "), std::string::npos) << r.outcome.err;
  EXPECT_EQ(node.Requests("SendTransaction ", 600).size(), 600u);

  // A pool's writes are taken once: sent again, the node refuses them all as already there.
  r = Bench(node.ip(), {"norm", "--pool", pool, "--rate", "100", "--duration", "1s", "--commits",
                        "off", "--progress", "0"});
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["refused"], 100);
}

TEST(BenchPoolTest, ShardsOfARunSendDisjointSlicesOfOnePool) {
  DevNode node(host::kBenchPoolShards);
  ASSERT_TRUE(node.started());
  const std::string pool = BuildPath("shared.pool");
  MakePool(pool, 300);
  for (const std::string shard : {"0/3", "1/3", "2/3"}) {
    BenchRun r = Bench(node.ip(), {"norm", "--pool", pool, "--rate", "300", "--duration", "1s",
                                   "--shard", shard, "--commits", "off", "--progress", "0"});
    ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
    // A write sent by an earlier shard would be refused as a duplicate.
    EXPECT_EQ(r.figures["counters"]["accepted"], 100) << shard;
  }
  EXPECT_EQ(node.Requests("SendTransaction ", 300).size(), 300u);
}

TEST(BenchPoolTest, APoolThatCannotServeTheRunEndsItBeforeAnythingIsSent) {
  DevNode node(host::kBenchPoolRefused);
  ASSERT_TRUE(node.started());
  const std::string pool = BuildPath("small.pool");
  MakePool(pool, 100, {"--expire", "1h"});
  const std::string cut = BuildPath("cut.pool");
  std::filesystem::copy_file(pool, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(pool) - 1);
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"norm", "--pool", pool, "--rate", "200", "--duration", "1s"},
       "bench: the pool " + pool + " holds 100 writes, fewer than the 200 arrivals the run plans"},
      {{"norm", "--pool", pool, "--rate", "10", "--duration", "2h"}, "before the run ends at"},
      {{"norm", "--pool", cut, "--rate", "10", "--duration", "1s"},
       "bench: the pool " + cut + " is truncated"},
      {{"get", "--pool", pool, "--rate", "10", "--duration", "1s"},
       "bench: the pool " + pool + " holds writes of the norm workload, not of get"},
      {{"norm", "--pool", pool, "--rate", "10", "--duration", "1s", "--keys", "4"},
       "bench: --pool cannot go with --keys: the pool's writes are signed already"},
  };
  for (const auto& c : cases) {
    BenchRun r = Bench(node.ip(), c.args);
    EXPECT_EQ(r.outcome.exit_code, 2) << c.want;
    EXPECT_EQ(r.outcome.out, "");
    EXPECT_EQ(std::count(r.outcome.err.begin(), r.outcome.err.end(), '\n'), 1) << r.outcome.err;
    EXPECT_NE(r.outcome.err.find(c.want), std::string::npos) << r.outcome.err;
  }
  EXPECT_TRUE(node.Requests("", 0, milliseconds(0)).empty());
}

// A path that is not UTF-8: the pool is made, and its line on standard output is valid JSON
// with U+FFFD for the bad byte (the process used to abort on it after writing the pool).
TEST(BenchPoolTest, APathThatIsNotUtf8GivesValidJson) {
  const std::string pool = BuildPath("p\xff.pool");
  const Outcome made =
      RunTool({"pool", "norm", "--count", "10", "--out", pool}, Env({"CHAINPERF_PRIVKEY=" + kKey}));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  const json j = json::parse(made.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << made.out;
  EXPECT_EQ(j["pool"], BuildPath("p\xef\xbf\xbd.pool"));
  std::filesystem::remove(pool);
}

TEST(BenchPoolTest, APoolStoppedBySigintLeavesNothingBehind) {
  const std::string pool = BuildPath("stopped.pool");
  RunOptions options = Env({"CHAINPERF_PRIVKEY=" + kKey});
  options.interrupt = milliseconds(500);
  const Outcome stopped = RunTool({"pool", "norm", "--count", "1000000", "--out", pool}, options);
  EXPECT_EQ(stopped.exit_code, 130) << stopped.err;
  EXPECT_EQ(stopped.out, "");
  EXPECT_TRUE(stopped.err.ends_with("pool: stopped by a signal; nothing written\n")) << stopped.err;
  // Neither the pool nor its temporary file.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(pool).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("stopped.pool"), std::string::npos)
        << entry.path();
  }
}

}  // namespace
}  // namespace e2e
