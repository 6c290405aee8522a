#include "tool/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"

namespace tool {
namespace {

constexpr std::string_view kHelp =
    "Available Commands:\n"
    "[ip] transferperf [from, to, amount, txNum, duration]            : 转账性能测试\n"
    "[ip] sendtoaddress [from, to, amount, note]                      : 发送交易到地址\n"
    "[ip] normperf [privkey, size, num, duration]                     : 常规写数据性能测试\n"
    "[ip] normput [privkey, key, value]                               : 常规写数据\n"
    "[ip] normget [key]                                               : 常规读数据\n";

// Runs the dispatch in-process with its output captured. Only paths that make no call are
// run here (the end-to-end tests cover the calls): the channel is made but never connects.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::SetOutputSink([this](common::Stream s, std::string_view text) {
      (s == common::Stream::kOut ? out_ : err_).append(text);
    });
  }
  void TearDown() override { common::SetOutputSink(nullptr); }

  int Run(std::vector<std::string_view> words) {
    out_.clear();
    err_.clear();
    return Main(words);
  }

  std::string out_;
  std::string err_;
};

TEST_F(DispatchTest, HelpWithoutDialling) {
  for (const auto& words : std::vector<std::vector<std::string_view>>{
           {"chainperf"}, {"chainperf", "-h"}, {"chainperf", "-h", "normget", "k"}}) {
    Run(words);
    EXPECT_EQ(out_, kHelp) << words.size();
    EXPECT_EQ(err_, "");
  }
}

TEST_F(DispatchTest, HelpAfterTheDialLine) {
  const std::string dial = "grpc url: 127.0.1.1:8802\n";
  for (const auto& words :
       std::vector<std::vector<std::string_view>>{{"chainperf", "127.0.1.1"},
                                                  {"chainperf", "127.0.1.1", "-h"},
                                                  {"chainperf", "127.0.1.1", "-h", "normget"}}) {
    Run(words);
    EXPECT_EQ(out_, dial + std::string(kHelp)) << words.size();
    EXPECT_EQ(err_, "");
  }
}

TEST_F(DispatchTest, WrongArgumentCountPrintsNoLineEnd) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"transferperf", "a", "b", "1", "2"},
      {"transferperf", "a", "b", "1", "2", "3", "4"},
      {"sendtoaddress", "a", "b", "1"},
      {"sendtoaddress", "a", "b", "1", "n", "x"},
      {"normperf", "k", "1", "1"},
      {"normperf", "k", "1", "1", "1", "1"},
      {"normput", "k", "a"},
      {"normput", "k", "a", "b", "c"},
      {"normget"},
      {"normget", "a", "b"},
  };
  for (const auto& tail : cases) {
    std::vector<std::string_view> words = {"chainperf", "127.0.1.1"};
    words.insert(words.end(), tail.begin(), tail.end());
    Run(words);
    EXPECT_EQ(out_, "grpc url: 127.0.1.1:8802\n参数错误") << tail[0] << " " << tail.size();
    EXPECT_EQ(err_, "");
  }
}

TEST_F(DispatchTest, UnknownCommandPrintsOnlyTheDialLine) {
  for (std::string_view cmd : {"NormGet", "normget ", "", "transfer", "help", "--h"}) {
    Run({"chainperf", "127.0.1.1", cmd, "k"});
    EXPECT_EQ(out_, "grpc url: 127.0.1.1:8802\n") << cmd;
    EXPECT_EQ(err_, "");
  }
}

TEST_F(DispatchTest, AddressIsTakenAsPlainText) {
  Run({"chainperf", "127.0.1.1:9000", "normget"});
  EXPECT_EQ(out_, "grpc url: 127.0.1.1:9000:8802\n参数错误");
}

// bench, capacity and merge go through the same table: neither dials through createConn (no dial line
// on standard output), and each returns its own exit status. Only paths that end before
// anything is dialled or read are run here.
TEST_F(DispatchTest, BenchAndMergeReturnTheirOwnStatus) {
  const struct {
    std::vector<std::string_view> words;
    int status;
    std::string_view err_start;
  } cases[] = {
      {{"chainperf", "127.0.1.1", "bench", "--bogus"}, 2, "bench: "},
      {{"chainperf", "127.0.1.1", "bench"}, 2, "bench: missing workload"},
      {{"chainperf", "127.0.1.1", "capacity"}, 2, "capacity: missing workload"},
      {{"chainperf", "127.0.1.1", "capacity", "get"}, 2, "capacity: give at least one --slo"},
      {{"chainperf", "merge"}, 2, "merge: "},
      // merge in place of the address wins over any command after it
      {{"chainperf", "merge", "normget"}, 2, "merge: "},
      {{"chainperf", "merge", "bench"}, 2, "merge: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words[1]) + " " + std::string(c.words.size() > 2 ? c.words[2] : ""));
    EXPECT_EQ(Run(c.words), c.status);
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(err_.starts_with(c.err_start)) << err_;
  }
  EXPECT_EQ(Run({"chainperf", "127.0.1.1", "bench", "-h"}), 0);
  EXPECT_TRUE(out_.starts_with("usage: chainperf")) << out_;
  EXPECT_EQ(err_, "");
}

// Only bench and capacity catch their signals themselves; merge and the five leave that to
// SetUpReporting.
TEST(CatchesItsOwnSignalsTest, OnlyBenchAfterAnAddress) {
  const struct {
    std::vector<std::string_view> words;
    bool own;
  } cases[] = {
      {{"chainperf", "127.0.1.1", "bench", "norm"}, true},
      {{"chainperf", "127.0.1.1", "bench"}, true},
      {{"chainperf", "127.0.1.1", "capacity", "norm"}, true},
      {{"chainperf", "-h", "bench"}, false},
      {{"chainperf", "bench"}, false},
      {{"chainperf", "merge", "bench"}, false},
      {{"chainperf", "127.0.1.1", "normget", "k"}, false},
      {{"chainperf"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CatchesItsOwnSignals(c.words), c.own) << c.words.size();
}

// A command that takes no address is not found after one, nor the others in its place.
TEST_F(DispatchTest, CommandsAreFoundOnlyAtTheirWord) {
  EXPECT_EQ(Run({"chainperf", "127.0.1.1", "merge", "a.json"}), 0);
  EXPECT_EQ(out_, "grpc url: 127.0.1.1:8802\n");
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace tool
