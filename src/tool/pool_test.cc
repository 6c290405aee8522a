// chainperf pool: its command line, and a run of the command in this process (no node).
#include "tool/pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/pool.h"
#include "common/console.h"

namespace tool {
namespace {

const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

TEST(PoolArgsTest, UnusableArgumentsAreOneLine) {
  const struct {
    std::vector<std::string_view> words;
    std::string_view error;
  } cases[] = {
      {{}, "missing workload: norm (pool -h for help)"},
      {{"transfer", "--count", "5"},
       "unknown workload \"transfer\": norm (the one workload whose writes the tool signs)"},
      {{"norm", "--out", "p"}, "--count N is needed"},
      {{"norm", "--count", "5"}, "--out FILE is needed"},
      {{"norm", "--count", "0", "--out", "p"}, "--count \"0\": want a count from 1 to 1000000000"},
      {{"norm", "--count", "5", "--out", "p", "--expire", "500ms"},
       "--expire \"500ms\": want a duration of at least 1s such as 1h"},
      {{"norm", "--count", "5", "--out", "p", "--shard", "2/2"},
       "--shard \"2/2\": want I/N, I below N"},
      {{"norm", "--count", "5", "--out", "p", "--force=yes"}, "--force takes no value"},
      {{"norm", "--count", "5", "--out", "p", "--privkey", "ab"},
       "--privkey: a private key is never taken from the command line; use --key-file or "
       "CHAINPERF_PRIVKEY"},
      {{"norm", "--count", "5", "--out", "p", "--rate", "5"}, "unknown flag --rate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePoolArgs(c.words).err.message(), c.error);
  }
  common::Result<PoolArgs> a = ParsePoolArgs(std::vector<std::string_view>{
      "norm", "--count", "7", "--out", "p", "--keys", "3", "--size", "0", "--expire", "1h",
      "--shard", "1/4", "--threads", "2", "--force"});
  ASSERT_FALSE(a.err) << a.err.message();
  EXPECT_EQ(a.value.count, 7);
  EXPECT_EQ(a.value.keys, 3);
  EXPECT_EQ(a.value.size, 0);
  EXPECT_EQ(a.value.expire, std::chrono::hours(1));
  EXPECT_EQ(a.value.shard.index, 1);
  EXPECT_EQ(a.value.shard.count, 4);
  EXPECT_EQ(a.value.threads, 2);
  EXPECT_TRUE(a.value.force);
}

class PoolCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tool_pool_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(std::vector<std::string_view> words, const char* env_key = kKey) {
    common::CapturedOutput captured;
    const int status = Pool(words, env_key, /*catch_signals=*/false);
    out_ = captured.out;
    err_ = captured.err;
    return status;
  }

  std::filesystem::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(PoolCommandTest, WritesThePoolAndItsFigures) {
  const std::string path = (dir_ / "p.pool").string();
  ASSERT_EQ(Run({"norm", "--count", "30", "--keys", "2", "--size", "8", "--out", path, "--expire",
                 "1h", "--threads", "2"}),
            0)
      << err_;
  EXPECT_TRUE(err_.starts_with("pool: wrote 30 norm writes signed with 2 keys to " + path)) << err_;
  const nlohmann::json j = nlohmann::json::parse(out_);
  EXPECT_EQ(j["count"], 30);
  EXPECT_EQ(j["keys"], 2);
  EXPECT_EQ(j["value_size"], 8);
  EXPECT_EQ(j["threads"], 2);
  EXPECT_EQ(j["bytes"], std::filesystem::file_size(path));
  common::Result<std::shared_ptr<const bench::Pool>> pool = bench::Pool::Open(path);
  ASSERT_FALSE(pool.err) << pool.err.message();
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_NEAR(static_cast<double>(pool.value->header().expire), now_s + 3600.0, 5);
  EXPECT_EQ(pool.value->header().value_size, 8u);
  // The private key is in neither the file nor the output.
  EXPECT_EQ(out_.find(kKey), std::string::npos);
  EXPECT_EQ(err_.find(kKey), std::string::npos);

  // An existing pool stays unless --force is given.
  EXPECT_EQ(Run({"norm", "--count", "5", "--out", path}), 2);
  EXPECT_EQ(err_, "pool: " + path + " already exists (--force replaces it)\n");
  EXPECT_EQ(Run({"norm", "--count", "5", "--out", path, "--force"}), 0) << err_;
  EXPECT_EQ(bench::Pool::Open(path).value->count(), 5u);
}

TEST_F(PoolCommandTest, AKeyThatCannotBeUsedEndsItBeforeSigning) {
  const std::string path = (dir_ / "p.pool").string();
  EXPECT_EQ(Run({"norm", "--count", "5", "--out", path}, nullptr), 2);
  EXPECT_EQ(err_, "pool: no private key: give --key-file PATH or set CHAINPERF_PRIVKEY\n");
  EXPECT_EQ(Run({"norm", "--count", "5", "--out", path}, "0x12"), 2);
  EXPECT_EQ(err_,
            "pool: the private key of CHAINPERF_PRIVKEY is unusable: want 64 hex digits of a "
            "secp256k1 key\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Run({"-h"}), 0);
  EXPECT_TRUE(out_.starts_with("usage: chainperf pool norm --count N --out FILE")) << out_;
}

}  // namespace
}  // namespace tool
