// What bench reads before it dials: every way it ends there (status, the one line) and the
// inputs it hands on. No node is needed.
#include "bench/inputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "bench/pool_maker.h"

namespace bench {
namespace {

// Well formed and usable, so rows that pass it fail for some other reason. The error test also
// searches each message for it.
const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'700'000'000)};

class InputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("bench_inputs_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode writes line ends exactly as given, which the CR LF cases need. The stream is a
  // temporary, so the file is flushed and closed before its path is returned.
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // bench with `words`, a rate and a duration put after the workload's name.
  static Prepared Prepare(std::vector<std::string> words, const char* env_key = kKey) {
    // `words` must hold at least the workload. The defaults go in before the caller's own flags,
    // so a --rate in `words` comes later and wins.
    words.insert(words.begin() + 1, {"--rate", "10", "--duration", "1s"});
    // The views point into `words`, so they're made after the insert, which may move the strings.
    const std::vector<std::string_view> args(words.begin(), words.end());
    return PrepareInputs(args, kNow, {}, env_key);
  }

  std::filesystem::path dir_;
};

TEST_F(InputsTest, EndsBeforeDiallingWithOneLineAndStatus2) {
  // One empty line and one with nothing but a carriage return: both are skipped, which leaves no
  // key.
  const std::string empty_keys = File("empty_keys", "\n\r\n");
  const std::string bad_key = File("bad_key", "0x1234\n");
  // The environment key is set where the fault lies elsewhere and null where its absence matters.
  // For a bad or absent --key-file it is set, which shows there is no falling back to it. For
  // --keys-file it is null, so the error must be about that file and not about a missing private
  // key. The lone --rate follows the defaults as the last word and so lacks a value.
  const struct {
    std::vector<std::string> words;
    const char* env_key;
    std::string err;
  } cases[] = {
      {{"norm", "--rate"}, kKey, "bench: --rate needs a value\n"},
      {{"norm", "--threshold", "response_p99 < soon"}, kKey, ""},  // the parser's own words
      {{"norm"}, nullptr, "bench: no private key: give --key-file PATH or set CHAINPERF_PRIVKEY\n"},
      {{"norm"},
       "zz",
       "bench: the private key of CHAINPERF_PRIVKEY is unusable: want 64 hex digits of a "
       "secp256k1 key\n"},
      {{"norm", "--key-file", bad_key},
       kKey,
       "bench: the private key of --key-file " + bad_key +
           " is unusable: want 64 hex digits of a secp256k1 key\n"},
      {{"norm", "--key-file", (dir_ / "absent").string()},
       kKey,
       "bench: cannot read the key file " + (dir_ / "absent").string() + "\n"},
      {{"get"}, nullptr, "bench: no private key: give --key-file PATH or set CHAINPERF_PRIVKEY\n"},
      {{"get", "--keys-file", (dir_ / "absent").string()},
       nullptr,
       "bench: cannot read the keys file " + (dir_ / "absent").string() + "\n"},
      {{"get", "--keys-file", empty_keys},
       nullptr,
       "bench: the keys file " + empty_keys + " holds no key\n"},
      {{"norm", "--report", (dir_ / "absent" / "r.json").string()},
       kKey,
       "bench: report: cannot write \"" + (dir_ / "absent" / "r.json").string() +
           "\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + std::to_string(c.words.size()));
    const Prepared p = Prepare(c.words, c.env_key);
    ASSERT_TRUE(p.exit_status.has_value());
    EXPECT_EQ(*p.exit_status, kExitUsage);
    EXPECT_EQ(p.out, "");
    // An empty `err` stands for the threshold row, where just the prefix is pinned and not the
    // parser's wording.
    if (c.err.empty()) {
      EXPECT_TRUE(p.err.starts_with("bench: threshold ")) << p.err;
      // The first line feed must also be the last character, which proves there is exactly one
      // line.
      EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
    } else {
      EXPECT_EQ(p.err, c.err);
    }
    // Whatever went wrong, the message must not repeat the private key.
    EXPECT_EQ(p.err.find(kKey), std::string::npos);
  }
}

TEST_F(InputsTest, HelpEndsWithStatus0AndTheHelpText) {
  // Calls PrepareInputs directly, as Prepare would add a rate and a duration. The null key shows
  // that help asks for none.
  const std::vector<std::string_view> args = {"--help"};
  const Prepared p = PrepareInputs(args, kNow, {}, nullptr);
  ASSERT_TRUE(p.exit_status.has_value());
  EXPECT_EQ(*p.exit_status, kExitOk);
  EXPECT_EQ(p.out, Help());
  EXPECT_EQ(p.err, "");
}

// Each workload gets what it needs and no more: keys for norm and for get without a keys file,
// the keys file's lines (CR LF and blank lines handled) for get with one.
TEST_F(InputsTest, HandsOnWhatEachWorkloadNeeds) {
  // Mixes a CR LF line, a blank line and a last line without a line feed, which must still be
  // read.
  const std::string keys_file = File("keys", "alpha\r\n\nbeta\ngamma");
  const Prepared norm = Prepare({"norm", "--keys", "3", "--threshold", "error_rate < 1%"});
  ASSERT_FALSE(norm.exit_status.has_value()) << norm.err;
  EXPECT_EQ(norm.inputs.keys.size(), 3u);
  ASSERT_EQ(norm.inputs.thresholds.size(), 1u);
  EXPECT_TRUE(norm.inputs.keys_to_read.empty());

  // Passes no private key, so this fails if a get with a keys file ever starts to ask for one.
  const Prepared get = Prepare({"get", "--keys-file", keys_file}, nullptr);
  ASSERT_FALSE(get.exit_status.has_value()) << get.err;
  EXPECT_TRUE(get.inputs.keys.empty());
  EXPECT_EQ(get.inputs.keys_to_read, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  const Prepared written = Prepare({"get"});
  ASSERT_FALSE(written.exit_status.has_value()) << written.err;
  // Without --keys, one key is loaded.
  EXPECT_EQ(written.inputs.keys.size(), 1u);

  const Prepared transfer = Prepare({"transfer", "--from", "a", "--to", "b"}, nullptr);
  ASSERT_FALSE(transfer.exit_status.has_value()) << transfer.err;
  EXPECT_TRUE(transfer.inputs.keys.empty());
}

// norm with --pool: the pool, checked against the run, and no key, which is not even read.
TEST_F(InputsTest, APoolTakesThePlaceOfTheKeys) {
  PoolOrder order;
  order.path = (dir_ / "p.pool").string();
  // Just enough for the default run, as 10 a second for 1s plans 10 arrivals.
  order.count = 10;
  std::atomic<bool> stop{false};
  // With an empty key file name, LoadKeys takes its second argument as the key, so the pool is
  // signed with one known key and without touching the environment.
  ASSERT_FALSE(MakePool(order, LoadKeys("", kKey, 1, {}).keys, stop, nullptr, {}).err);
  const Prepared pooled = Prepare({"norm", "--pool", order.path}, nullptr);  // 10 arrivals
  ASSERT_FALSE(pooled.exit_status.has_value()) << pooled.err;
  ASSERT_NE(pooled.inputs.pool, nullptr);
  EXPECT_EQ(pooled.inputs.pool->count(), 10u);
  EXPECT_TRUE(pooled.inputs.keys.empty());

  // This --rate comes after the default 10 and replaces it, so the run plans 11 arrivals, one more
  // than the pool holds.
  const Prepared short_pool = Prepare({"norm", "--pool", order.path, "--rate", "11"}, nullptr);
  ASSERT_TRUE(short_pool.exit_status.has_value());
  EXPECT_EQ(*short_pool.exit_status, kExitUsage);
  EXPECT_EQ(short_pool.err, "bench: the pool " + order.path +
                                " holds 10 writes, fewer than the 11 arrivals the run plans\n");
}

}  // namespace
}  // namespace bench
