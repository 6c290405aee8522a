#include "tool/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tool/output.h"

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
    SetOutputSink([this](Stream s, std::string_view text) {
      (s == Stream::kOut ? out_ : err_).append(text);
    });
  }
  void TearDown() override { SetOutputSink(nullptr); }

  void Run(std::vector<std::string_view> words) {
    out_.clear();
    err_.clear();
    Main(words);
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

}  // namespace
}  // namespace tool
