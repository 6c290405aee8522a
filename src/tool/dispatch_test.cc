#include "tool/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// Arguments and paths that are not UTF-8, to every command that takes flags: each gives one
// clear error line in which the bytes are quoted (never raw, never an abort), or, where the
// bytes are a usable value (pool's --out), is carried through: the file is written under
// those bytes and the JSON line shows U+FFFD in their place.
TEST_F(DispatchTest, NonUtf8ArgumentsAndPathsNeverAbort) {
  const std::string dir = ::testing::TempDir() + "dispatch_non_utf8_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string bad_dir = dir + "/no\xff";  // does not exist
  const std::string report = bad_dir + "/r.json";
  const std::string text_report = dir + "/r\xff.txt";
  const std::string bad_pool = bad_dir + "/p.pool";
  const struct {
    std::vector<std::string_view> words;
    std::string_view err_start;
    bool quoted = true;  // else a file's error, naming it by its bytes
  } cases[] = {
      {{"chainperf", "127.0.1.1", "bench", "no\xffrm"}, "bench: unknown workload \"no\\xffrm\""},
      {{"chainperf", "127.0.1.1", "bench", "norm", "--rate", "1", "--duration", "1s", "--report",
        text_report},
       "bench: --report \""},
      {{"chainperf", "127.0.1.1", "bench", "norm", "--rate", "1", "--duration", "1s", "--report",
        report},
       "bench: report: cannot write \""},
      {{"chainperf", "127.0.1.1", "bench", "norm", "--rate", "1", "--duration", "1s", "--ra\xffte"},
       "bench: unknown flag \"--ra\\xffte\""},
      {{"chainperf", "127.0.1.1", "bench", "norm", "--rate", "1", "--duration", "1s", "--threshold",
        "\xff < 1"},
       "bench: threshold \""},
      {{"chainperf", "127.0.1.1", "capacity", "norm", "--slo", "commit_p99 < 2s", "--report",
        text_report},
       "capacity: --report \""},
      {{"chainperf", "127.0.1.1", "capacity", "norm", "--slo", "commit_p99 < 2s", "--report",
        report},
       "capacity: report: cannot write \""},
      {{"chainperf", "127.0.1.1", "capacity", "norm", "--slo", "\xff"}, "capacity: threshold \""},
      {{"chainperf", "merge", report}, "merge: \"", false},
      {{"chainperf", "merge", "a.json", "--report", text_report}, "merge: report: \""},
      {{"chainperf", "merge", "a.json", "st\xffray", "--\xff"}, "merge: unknown flag \"--\\xff\""},
      {{"chainperf", "compare", report, "--", "b.json"}, "compare: \"", false},
      {{"chainperf", "compare", "a.json", "--", "b.json", "--report", text_report},
       "compare: --report \""},
      {{"chainperf", "compare", "a.json", "--", "b.json", "--metric", "\xff"},
       "compare: --metric \"\\xff\": want"},
      {{"chainperf", "pool", "norm", "--count", "10", "--out", bad_pool}, "pool: ", false},
      {{"chainperf", "pool", "no\xffrm"}, "pool: unknown workload \"no\\xffrm\""},
  };
  setenv("CHAINPERF_PRIVKEY", "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
         1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words.back()));
    EXPECT_EQ(Run(c.words), 2);
    EXPECT_TRUE(err_.starts_with(c.err_start)) << err_;
    // One line (merge and compare print their usage after it).
    const std::string line = err_.substr(0, err_.find('\n'));
    EXPECT_TRUE(err_ == line + "\n" || err_.find("\nusage: ") == line.size()) << err_;
    if (c.quoted) {
      EXPECT_EQ(line.find('\xff'), std::string::npos) << "quoted: " << line;
    }
  }
  // chainperf pool norm --count 10 --out $'.../p\xff.pool'
  const std::string pool = dir + "/p\xff.pool";
  EXPECT_EQ(Run({"chainperf", "pool", "norm", "--count", "10", "--out", pool}), 0) << err_;
  unsetenv("CHAINPERF_PRIVKEY");
  EXPECT_TRUE(std::filesystem::exists(pool));
  EXPECT_NE(out_.find("\"pool\":\"" + dir + "/p\xef\xbf\xbd.pool\""), std::string::npos) << out_;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tool
