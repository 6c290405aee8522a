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

  // bench's inputs of `words`, a rate and a duration put after the workload's name.
  static common::Result<Inputs> Prepare(std::vector<std::string> words,
                                        const char* env_key = kKey) {
    words.insert(words.begin() + 1, {"--rate", "10", "--duration", "1s"});
    const std::vector<std::string_view> args(words.begin(), words.end());
    common::Result<Options> parsed = ParseFlags(args, kNow, {});
    if (parsed.err) return {{}, parsed.err};
    return LoadInputs(std::move(parsed.value), kNow, env_key);
  }

  std::filesystem::path dir_;
};

TEST_F(InputsTest, EndsBeforeDiallingWithOneLine) {
  const std::string empty_keys = File("empty_keys", "\n\r\n");
  const std::string bad_key = File("bad_key", "0x1234\n");
  const struct {
    std::vector<std::string> words;
    const char* env_key;
    std::string err;
  } cases[] = {
      {{"norm", "--rate"}, kKey, "--rate needs a value"},
      {{"norm", "--threshold", "response_p99 < soon"}, kKey, ""},  // the parser's own words
      {{"norm"}, nullptr, "no private key: give --key-file PATH or set CHAINPERF_PRIVKEY"},
      {{"norm"},
       "zz",
       "the private key of CHAINPERF_PRIVKEY is unusable: want 64 hex digits of a "
       "secp256k1 key"},
      {{"norm", "--key-file", bad_key},
       kKey,
       "the private key of --key-file " + bad_key +
           " is unusable: want 64 hex digits of a secp256k1 key"},
      {{"norm", "--key-file", (dir_ / "absent").string()},
       kKey,
       "cannot read the key file " + (dir_ / "absent").string()},
      {{"get"}, nullptr, "no private key: give --key-file PATH or set CHAINPERF_PRIVKEY"},
      {{"get", "--keys-file", (dir_ / "absent").string()},
       nullptr,
       "cannot read the keys file " + (dir_ / "absent").string()},
      {{"get", "--keys-file", empty_keys},
       nullptr,
       "the keys file " + empty_keys + " holds no key"},
      {{"norm", "--report", (dir_ / "absent" / "r.json").string()},
       kKey,
       "report: cannot write \"" + (dir_ / "absent" / "r.json").string() +
           "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + std::to_string(c.words.size()));
    const std::string err = Prepare(c.words, c.env_key).err.str();
    if (c.err.empty()) {
      EXPECT_TRUE(err.starts_with("threshold ")) << err;
      EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(err.find(kKey), std::string::npos);
  }
}

// Each workload gets what it needs and no more: keys for norm and for get without a keys file,
// the keys file's lines (CR LF and blank lines handled) for get with one.
TEST_F(InputsTest, HandsOnWhatEachWorkloadNeeds) {
  const std::string keys_file = File("keys", "alpha\r\n\nbeta\ngamma");
  const common::Result<Inputs> norm =
      Prepare({"norm", "--keys", "3", "--threshold", "error_rate < 1%"});
  ASSERT_FALSE(norm.err) << norm.err.message();
  EXPECT_EQ(norm.value.keys.size(), 3u);
  ASSERT_EQ(norm.value.thresholds.size(), 1u);
  EXPECT_TRUE(norm.value.keys_to_read.empty());

  const common::Result<Inputs> get = Prepare({"get", "--keys-file", keys_file}, nullptr);
  ASSERT_FALSE(get.err) << get.err.message();
  EXPECT_TRUE(get.value.keys.empty());
  EXPECT_EQ(get.value.keys_to_read, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  const common::Result<Inputs> written = Prepare({"get"});
  ASSERT_FALSE(written.err) << written.err.message();
  EXPECT_EQ(written.value.keys.size(), 1u);

  const common::Result<Inputs> transfer =
      Prepare({"transfer", "--from", "a", "--to", "b"}, nullptr);
  ASSERT_FALSE(transfer.err) << transfer.err.message();
  EXPECT_TRUE(transfer.value.keys.empty());
}

// norm with --pool: the pool, checked against the run, and no key, which is not even read.
TEST_F(InputsTest, APoolTakesThePlaceOfTheKeys) {
  PoolOrder order;
  order.path = (dir_ / "p.pool").string();
  order.count = 10;
  std::atomic<bool> stop{false};
  ASSERT_FALSE(MakePool(order, LoadKeys("", kKey, 1, {}).keys, stop, nullptr, {}).err);
  const common::Result<Inputs> pooled =
      Prepare({"norm", "--pool", order.path}, nullptr);  // 10 arrivals
  ASSERT_FALSE(pooled.err) << pooled.err.message();
  ASSERT_NE(pooled.value.pool, nullptr);
  EXPECT_EQ(pooled.value.pool->count(), 10u);
  EXPECT_TRUE(pooled.value.keys.empty());

  const common::Result<Inputs> short_pool =
      Prepare({"norm", "--pool", order.path, "--rate", "11"}, nullptr);
  EXPECT_EQ(short_pool.err.str(), "the pool " + order.path +
                                      " holds 10 writes, fewer than the 11 arrivals the run plans");
}

// --rate-curve: the file is read into the plan before the pool is checked against it.
TEST_F(InputsTest, ARateCurveIsThePlanThePoolIsCheckedAgainst) {
  const std::string curve = File("curve.csv", "# mix: norm=1\n0,4\n1,6\n2,0\n");  // 10 arrivals
  PoolOrder order;
  order.path = (dir_ / "p.pool").string();
  order.count = 10;
  std::atomic<bool> stop{false};
  ASSERT_FALSE(MakePool(order, LoadKeys("", kKey, 1, {}).keys, stop, nullptr, {}).err);
  const auto load = [&](std::vector<std::string> words) {
    const std::vector<std::string_view> args(words.begin(), words.end());
    common::Result<Options> parsed = ParseFlags(args, kNow, {});
    if (parsed.err) return common::Result<Inputs>{{}, parsed.err};
    return LoadInputs(std::move(parsed.value), kNow, kKey);
  };
  const common::Result<Inputs> run = load({"norm", "--rate-curve", curve, "--pool", order.path});
  ASSERT_FALSE(run.err) << run.err.str();
  EXPECT_EQ(run.value.options.timing.plan.DurationNs(), 2'000'000'000);
  EXPECT_EQ(run.value.options.timing.plan.ExpectedArrivals(), 10);
  EXPECT_EQ(run.value.curve.mix, "norm=1");
  const common::Result<Inputs> poisson =
      load({"norm", "--rate-curve", curve, "--arrivals", "poisson"});
  ASSERT_FALSE(poisson.err) << poisson.err.str();
  EXPECT_EQ(poisson.value.options.timing.plan.arrivals, "poisson");
  EXPECT_EQ(
      load({"norm", "--rate-curve", curve, "--pool", order.path, "--scale", "1.2"}).err.str(),
      "the pool " + order.path + " holds 10 writes, fewer than the 12 arrivals the run plans");
  EXPECT_EQ(load({"norm", "--rate-curve", (dir_ / "absent").string()}).err.str(),
            "cannot read the rate curve " + (dir_ / "absent").string());
  const std::string flat = File("flat.csv", "0,0\n5,0\n");
  EXPECT_EQ(load({"norm", "--rate-curve", flat}).err.str(),
            "the rate curve " + flat + " asks for no arrival");
  const std::string bad = File("bad.csv", "0,1\n1,x\n");
  EXPECT_EQ(load({"norm", "--rate-curve", bad}).err.str(),
            "the rate curve " + bad +
                ": line 2: the rate is not a number of arrivals a second from 0 to 10000000");
  const std::string high = File("high.csv", "0,9000000\n1,0\n");
  EXPECT_TRUE(load({"norm", "--rate-curve", high, "--speed", "2"})
                  .err.str()
                  .starts_with("the rate curve " + high + " times --speed and --scale reaches"));
}

}  // namespace
}  // namespace bench
