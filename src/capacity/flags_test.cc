// The capacity command line: the search's flags among bench's, and every way it ends before
// anything is dialled.
#include "capacity/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capacity {
namespace {

const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'700'000'000)};

common::Result<Parsed> Prepare(const std::vector<std::string>& words, const char* env_key = kKey) {
  const std::vector<std::string_view> args(words.begin(), words.end());
  return ParseSettings(args, kNow, env_key);
}

TEST(CapacityFlagsTest, DefaultsAndBenchFlagsPassedOn) {
  const common::Result<Parsed> p = Prepare({"norm", "--slo", "commit_p99 < 2s"});
  ASSERT_FALSE(p.err) << p.err.message();
  const Settings& s = p.value.settings;
  EXPECT_EQ(s.search.min_rate, 100);
  EXPECT_EQ(s.search.max_rate, 1e7);
  EXPECT_EQ(s.search.precision, 0.05);
  EXPECT_EQ(s.search.retries, 1);
  EXPECT_TRUE(s.search.confirm);
  EXPECT_EQ(s.trial, std::chrono::seconds(5));
  EXPECT_EQ(s.warmup, std::chrono::seconds(1));
  EXPECT_EQ(s.confirm, std::chrono::seconds(10));
  ASSERT_EQ(s.slos.size(), 1u);
  EXPECT_EQ(s.slos[0].metric, "commit_p99");
  EXPECT_EQ(s.bench.options.workload, bench::Workload::kNorm);
  EXPECT_EQ(s.bench.options.progress.count(), 0) << "trials print no progress lines";
  EXPECT_EQ(s.bench.keys.size(), 1u);

  const common::Result<Parsed> mixed = Prepare({"norm",
                                                "--size",
                                                "50",
                                                "--slo",
                                                "response_p99 < 500ms",
                                                "--min-rate=200",
                                                "--keys",
                                                "4",
                                                "--precision",
                                                "2%",
                                                "--trial",
                                                "11s",
                                                "--confirm",
                                                "0",
                                                "--slo=error_rate < 1%",
                                                "--progress",
                                                "1s",
                                                "--max-rate",
                                                "4000",
                                                "--retries",
                                                "0",
                                                "--warmup",
                                                "500ms",
                                                "--settle",
                                                "5s"});
  ASSERT_FALSE(mixed.err) << mixed.err.message();
  const Settings& m = mixed.value.settings;
  EXPECT_EQ(m.bench.options.size, 50);
  EXPECT_EQ(m.bench.keys.size(), 4u);
  EXPECT_EQ(m.bench.options.progress, std::chrono::seconds(1));
  EXPECT_EQ(m.search.min_rate, 200);
  EXPECT_EQ(m.search.max_rate, 4000);
  EXPECT_DOUBLE_EQ(m.search.precision, 0.02);
  EXPECT_EQ(m.search.retries, 0);
  EXPECT_FALSE(m.search.confirm);
  EXPECT_EQ(m.trial, std::chrono::seconds(11));
  EXPECT_EQ(m.warmup, std::chrono::milliseconds(500));
  EXPECT_EQ(m.settle, std::chrono::seconds(5));
  EXPECT_EQ(m.slos.size(), 2u);

  // A value of one of bench's flags is bench's, whatever it looks like.
  const common::Result<Parsed> transfer =
      Prepare({"transfer", "--from", "--slo", "--to", "B", "--slo", "response_p99 < 1s"}, nullptr);
  ASSERT_FALSE(transfer.err) << transfer.err.message();
  EXPECT_EQ(transfer.value.settings.bench.options.from, "--slo");
  EXPECT_EQ(transfer.value.settings.slos.size(), 1u);
}

TEST(CapacityFlagsTest, EndsBeforeDiallingWithOneLine) {
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{}, "missing workload: norm, transfer, get or mix (capacity -h for help)"},
      {{"norm"}, "give at least one --slo, such as --slo \"commit_p99 < 2s\""},
      {{"norm", "--slo", "response_p99@127.0.0.2 < 1s"},
       "--slo \"response_p99@127.0.0.2 < 1s\": a service level of one node (METRIC@NODE) is "
       "not judged by the search"},
      {{"norm", "--slo", "commit_p99 < 2s", "--rate", "100"},
       "--rate: the search chooses each trial's rate; bound it with --min-rate and "
       "--max-rate"},
      {{"norm", "--slo", "commit_p99 < 2s", "--threshold", "x"},
       "--threshold: give the service levels with --slo"},
      {{"norm", "--slo", "commit_p99 < 2s", "--shard", "0/2"},
       "--shard: a search runs in one process (see the README on searching from "
       "several machines)"},
      {{"norm", "--slo", "commit_p99 < 2s", "--min-rate", "0"},
       "--min-rate \"0\": want a positive number of arrivals a second"},
      {{"norm", "--slo", "commit_p99 < 2s", "--max-rate", "50"}, "--max-rate is below --min-rate"},
      {{"norm", "--slo", "commit_p99 < 2s", "--precision", "60%"},
       "--precision \"60%\": want a fraction or percentage from 0.1% to 50%, such as "
       "5%"},
      {{"norm", "--slo", "commit_p99 < 2s", "--trial", "500ms"},
       "--trial \"500ms\": want a duration of at least 1s"},
      // Too short to see an overload of one precision step at the lowest rate.
      {{"norm", "--slo", "commit_p99 < 2s", "--trial", "2s"},
       "--trial 2.00 s cannot see an overload of 5% at 100/s: the shortest that can is 5s (or "
       "raise --precision or --min-rate)"},
      {{"norm", "--slo", "commit_p99 < 2s", "--trial", "4900ms"},
       "--trial 4.90 s cannot see an overload of 5% at 100/s: the shortest that can is 5s"},
      {{"norm", "--slo", "commit_p99 < 2s", "--confirm", "3s"},
       "--confirm 3.00 s cannot see an overload of 5% at 100/s: the shortest that can is 5s"},
      {{"norm", "--slo", "commit_p99 < 2s", "--min-rate", "50", "--confirm", "0"},
       "--trial 5.00 s cannot see an overload of 5% at 50.0/s: the shortest that can is 9s"},
      {{"norm", "--slo", "commit_p99 < 2s", "--precision", "1%", "--trial", "30s"},
       "--confirm 10.0 s cannot see an overload of 1% at 100/s: the shortest that can is 21s"},
      {{"norm", "--slo", "commit_p99 < 2s", "--retries", "9"},
       "--retries \"9\": want a count from 0 to 5"},
      {{"norm", "--slo"}, "--slo needs a value"},
      {{"norm", "--slo", "latency < 5ms"}, "threshold \"latency < 5ms\": unknown metric"},
      {{"get", "--slo", "commit_p99 < 2s"},
       "--slo \"commit_p99 < 2s\" is measured on commits, and reads make none"},
      {{"norm", "--commits", "off", "--slo", "not_committed_rate < 1%"},
       "--slo \"not_committed_rate < 1%\" is measured on commits, and --commits is "
       "off"},
      {{"norm", "--slo", "commit_p99 < 2s", "--foo", "1"}, "unknown flag --foo"},
      {{"norm", "--slo", "commit_p99 < 2s", "--size", "x"}, "--size \"x\": want"},
      {{"walk", "--slo", "commit_p99 < 2s"}, "unknown workload \"walk\""},
      // bench's checks of its workload flags, in capacity's words.
      {{"transfer", "--slo", "response_p99 < 2s", "--from", "a"},
       "the transfer workload needs --from and --to"},
      {{"norm", "--slo", "response_p99 < 2s", "--pool", "p", "--keys", "2"},
       "--pool cannot go with --keys"},
      {{"norm", "--slo", "commit_p99 < 2s", "--report", "out.txt"},
       "--report \"out.txt\": want a path ending in .json or .html"},
      {{"norm", "--slo", "commit_p99 < 2s", "--report", "/nonexistent-chainperf-dir/r.json"},
       "report: cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
    const std::string err = Prepare(c.words).err.str();
    EXPECT_TRUE(err.starts_with(c.err)) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "one line";
  }
  // What is long enough: the shortest itself, a coarser precision, no confirmation.
  for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{
           {"norm", "--slo", "commit_p99 < 2s", "--trial", "5s", "--confirm", "5s"},
           {"norm", "--slo", "commit_p99 < 2s", "--precision", "20%", "--trial", "2s", "--confirm",
            "2s"},
           {"norm", "--slo", "commit_p99 < 2s", "--confirm", "0"}}) {
    EXPECT_FALSE(Prepare(ok).err) << Prepare(ok).err.str();
  }
  // The key is read as bench reads it.
  const common::Result<Parsed> no_key = Prepare({"norm", "--slo", "commit_p99 < 2s"}, nullptr);
  EXPECT_EQ(no_key.err.str(), "no private key: give --key-file PATH or set CHAINPERF_PRIVKEY");
}

TEST(CapacityFlagsTest, HelpWherever) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-h"}, {"norm", "--slo", "commit_p99 < 2s", "--help"}}) {
    const common::Result<Parsed> p = Prepare(words);
    ASSERT_FALSE(p.err) << p.err.message();
    EXPECT_TRUE(p.value.help);
  }
  EXPECT_NE(Help().find("  --slo EXPR"), std::string::npos);
  EXPECT_EQ(Help().find("--rate"), std::string::npos) << "refused flags are not offered";
}

}  // namespace
}  // namespace capacity
