#include "devnode/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"

namespace devnode {
namespace {

using ::testing::HasSubstr;

CommandLine Parse(std::initializer_list<std::string_view> words) {
  std::vector<std::string_view> args(words);
  return ParseCommandLine(args);
}

TEST(FlagsTest, DefaultsWithoutFlags) {
  CommandLine cmd = Parse({});
  ASSERT_FALSE(cmd.exit_code);
  EXPECT_EQ(cmd.options.listen, "127.0.0.1:8802");
  EXPECT_EQ(cmd.options.min_fee, 100000);
  EXPECT_FALSE(cmd.options.refuse);
  EXPECT_FALSE(cmd.options.status);
  EXPECT_EQ(cmd.options.delay_ms, 0);
  EXPECT_EQ(cmd.options.reply_bytes, 32);
  EXPECT_FALSE(cmd.options.log_requests);
  EXPECT_EQ(cmd.options.mempool_size, 200000);
  EXPECT_EQ(cmd.options.block_ms, 0);
  EXPECT_EQ(cmd.options.block_txs, 10000);
  EXPECT_EQ(cmd.options.keep_blocks, 0);
  EXPECT_EQ(cmd.options.wallet_key_file, "");
  EXPECT_EQ(cmd.options.drop_every, 0);
  EXPECT_EQ(cmd.options.stall_ms, 0);
  EXPECT_EQ(cmd.options.stall_after_ms, 0);
  EXPECT_TRUE(cmd.options.verify);
  EXPECT_EQ(cmd.options.max_streams, 10000);
}

TEST(FlagsTest, ChainFlagsInBothForms) {
  CommandLine cmd =
      Parse({"--mempool-size", "5", "--block-ms=200", "--block-txs", "7", "--keep-blocks=9",
             "--wallet-key-file", "/k", "--drop-every=10", "--stall-ms", "300",
             "--stall-after-ms=400", "--verify=false", "--max-streams=3"});
  ASSERT_FALSE(cmd.exit_code) << cmd.message;
  EXPECT_EQ(cmd.options.mempool_size, 5);
  EXPECT_EQ(cmd.options.block_ms, 200);
  EXPECT_EQ(cmd.options.block_txs, 7);
  EXPECT_EQ(cmd.options.keep_blocks, 9);
  EXPECT_EQ(cmd.options.wallet_key_file, "/k");
  EXPECT_EQ(cmd.options.drop_every, 10);
  EXPECT_EQ(cmd.options.stall_ms, 300);
  EXPECT_EQ(cmd.options.stall_after_ms, 400);
  EXPECT_FALSE(cmd.options.verify);
  EXPECT_EQ(cmd.options.max_streams, 3);
  EXPECT_TRUE(Parse({"--verify=false", "--verify"}).options.verify);
  EXPECT_TRUE(Parse({"--verify=true"}).options.verify);
}

TEST(FlagsTest, EveryFlagInBothForms) {
  CommandLine cmd = Parse({"--listen", "127.0.0.9:0", "--min-fee=0", "--refuse", "",
                           "--status=UNAVAILABLE:node down: later", "--delay-ms", "250",
                           "--delay-us=300", "--reply-bytes=5000000", "--log-requests"});
  ASSERT_FALSE(cmd.exit_code) << cmd.message;
  EXPECT_EQ(cmd.options.listen, "127.0.0.9:0");
  EXPECT_EQ(cmd.options.min_fee, 0);
  ASSERT_TRUE(cmd.options.refuse);
  EXPECT_EQ(*cmd.options.refuse, "");  // an empty refusal text is a valid answer to test
  ASSERT_TRUE(cmd.options.status);
  EXPECT_EQ(cmd.options.status->code, 14);
  EXPECT_EQ(cmd.options.status->text, "node down: later");  // only the first colon splits
  EXPECT_EQ(cmd.options.delay_ms, 250);
  EXPECT_EQ(cmd.options.delay_us, 300);
  EXPECT_EQ(cmd.options.reply_bytes, 5000000);
  EXPECT_TRUE(cmd.options.log_requests);
}

TEST(FlagsTest, LastOccurrenceWins) {
  CommandLine cmd =
      Parse({"--min-fee", "5", "--min-fee", "7", "--status", "2", "--status", "13:x"});
  ASSERT_FALSE(cmd.exit_code);
  EXPECT_EQ(cmd.options.min_fee, 7);
  EXPECT_EQ(cmd.options.status->code, 13);
  EXPECT_EQ(cmd.options.status->text, "x");
}

TEST(FlagsTest, NetworkFlagsNameTheBlockMakerAndEveryPeer) {
  CommandLine follower =
      Parse({"--listen", "127.0.0.2:8802", "--peer", "127.0.0.3:8802", "--peer=[::1]:8802",
             "--block-maker", "127.0.0.3:8802", "--block-ms=50", "--peer-delay-ms", "200"});
  ASSERT_FALSE(follower.exit_code) << follower.message;
  EXPECT_THAT(follower.options.peers, ::testing::ElementsAre("127.0.0.3:8802", "[::1]:8802"));
  EXPECT_EQ(follower.options.block_maker, "127.0.0.3:8802");
  EXPECT_EQ(follower.options.peer_delay_ms, 200);
  EXPECT_TRUE(InNetwork(follower.options));
  EXPECT_FALSE(MakesBlocks(follower.options));
  CommandLine maker =
      Parse({"--listen", "127.0.0.3:8802", "--block-maker", "127.0.0.3:8802", "--block-ms", "50"});
  ASSERT_FALSE(maker.exit_code) << maker.message;
  EXPECT_TRUE(MakesBlocks(maker.options));
  EXPECT_TRUE(MakesBlocks(Parse({}).options));
  EXPECT_FALSE(InNetwork(Parse({}).options));
}

TEST(FlagsTest, MetricsAddress) {
  EXPECT_EQ(Parse({"--metrics=127.0.0.2:9464"}).options.metrics, "127.0.0.2:9464");
  CommandLine cmd = Parse({"--metrics", "0.0.0.0:9464"});
  ASSERT_TRUE(cmd.exit_code);
  EXPECT_THAT(cmd.message, HasSubstr("--metrics \"0.0.0.0:9464\": want a 127.x.x.x address"));
}

TEST(FlagsTest, HelpEndsWithStatusZero) {
  for (std::string_view word : {"-h", "--help"}) {
    CommandLine cmd = Parse({"--delay-ms", "1", word, "--bogus"});
    ASSERT_TRUE(cmd.exit_code);
    EXPECT_EQ(*cmd.exit_code, 0);
    EXPECT_THAT(cmd.message, HasSubstr("usage: chainperf-devnode"));
  }
}

// --version prints the build's version and nothing else; a bad flag after it is still refused.
TEST(FlagsTest, VersionEndsWithStatusZero) {
  CommandLine cmd = Parse({"--block-ms", "5", "--version"});
  ASSERT_TRUE(cmd.exit_code);
  EXPECT_EQ(*cmd.exit_code, 0);
  EXPECT_EQ(cmd.message, "chainperf-devnode " + std::string(common::ToolVersion()) + "\n");
  EXPECT_EQ(cmd.message, VersionText() + "\n");
  cmd = Parse({"--version", "--bogus"});
  ASSERT_TRUE(cmd.exit_code);
  EXPECT_EQ(*cmd.exit_code, 2);
  cmd = Parse({"--version=1"});
  ASSERT_TRUE(cmd.exit_code);
  EXPECT_EQ(*cmd.exit_code, 2);
}

TEST(FlagsTest, BadCommandLinesEndWithStatusTwoAndSayWhy) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view says;
  };
  const std::vector<Case> cases = {
      {{"--port", "1"}, "chainperf-devnode: unknown flag --port\n"},
      {{"--log-requests=1"}, "--log-requests takes no value"},
      {{"serve"}, "unexpected argument \"serve\" (flags are --name value)"},
      {{"--listen=127.0.0.1:1", "-"}, "unexpected argument \"-\""},
      {{"-x=1"}, "unknown flag -x"},
      {{"--\xff"}, "unknown flag \"--\\xff\""},
      {{"--listen", "\xff"}, "--listen \"\\xff\": want a loopback IP address"},
      {{"--verify="}, "--verify \"\": want"},
      {{"--status", "UNAVAILABLE", "--status=Unavailabl:x"},
       "--status \"Unavailabl:x\": want a gRPC status code 1-16 or its name"},
      {{"--listen"}, "--listen needs a value"},
      {{"--listen", "localhost:8802"}, "--listen \"localhost:8802\": want"},
      {{"--listen", "0.0.0.0:8802"}, "--listen \"0.0.0.0:8802\": want"},
      {{"--listen", "[::2]:8802"}, "--listen \"[::2]:8802\": want"},
      {{"--listen", "127.0.0.1"}, "--listen \"127.0.0.1\": want"},
      {{"--listen", "127.0.0.1:"}, "--listen \"127.0.0.1:\": want"},
      {{"--listen", "127.0.0.1:65536"}, "--listen \"127.0.0.1:65536\": want"},
      {{"--listen", "127.0.0.1:+80"}, "--listen \"127.0.0.1:+80\": want"},
      {{"--min-fee", "12x"}, "--min-fee \"12x\": want"},
      {{"--min-fee", "-1"}, "--min-fee \"-1\": want"},
      {{"--min-fee", " 1"}, "--min-fee \" 1\": want"},
      {{"--min-fee", "99999999999999999999"}, "--min-fee \"99999999999999999999\": want"},
      {{"--delay-ms="}, "--delay-ms \"\": want"},
      {{"--delay-ms", "3600001"}, "--delay-ms \"3600001\": want a count from 0 to 3600000"},
      {{"--delay-us", "1000001"}, "--delay-us \"1000001\": want a count from 0 to 1000000"},
      {{"--reply-bytes", "0x10"}, "--reply-bytes \"0x10\": want"},
      {{"--status", "0"}, "--status \"0\": want"},
      {{"--status", "17:text"}, "--status \"17:text\": want"},
      {{"--status", "OK"}, "--status \"OK\": want"},
      {{"--status", "Unavailabl"}, "--status \"Unavailabl\": want"},
      {{"--mempool-size", "0"}, "--mempool-size \"0\": want a count from 1 to 10000000"},
      {{"--mempool-size", "-5"}, "--mempool-size \"-5\": want"},
      {{"--block-ms", "3600001"}, "--block-ms \"3600001\": want a count from 0 to 3600000"},
      {{"--block-txs", "0"}, "--block-txs \"0\": want a count from 1 to 1000000"},
      {{"--keep-blocks", "-1"}, "--keep-blocks \"-1\": want"},
      {{"--keep-blocks", "10001"}, "--keep-blocks 10001 blocks of --block-txs 10000 could keep"},
      {{"--drop-every", "x"}, "--drop-every \"x\": want"},
      {{"--stall-ms", "-1"}, "--stall-ms \"-1\": want"},
      {{"--stall-after-ms", "5"}, "--stall-after-ms needs --stall-ms"},
      {{"--verify=no"}, "--verify \"no\": want"},
      {{"--wallet-key-file="}, "--wallet-key-file \"\": want"},
      {{"--max-streams", "0"}, "--max-streams \"0\": want a count from 1 to 1000000"},
      {{"--max-streams", "1000001"}, "--max-streams \"1000001\": want a count from 1 to 1000000"},
      {{"--peer", "192.0.2.1:8802"}, "--peer \"192.0.2.1:8802\": want a loopback IP address"},
      {{"--block-maker", "127.0.0.1"}, "--block-maker \"127.0.0.1\": want"},
      {{"--peer", "127.0.0.2:8802"}, "--peer needs --block-maker"},
      {{"--peer-delay-ms", "5"}, "--peer-delay-ms needs --block-maker"},
      {{"--peer-delay-ms", "3600001"}, "--peer-delay-ms \"3600001\": want a count from 0"},
      {{"--block-maker", "127.0.0.2:8802"}, "--block-maker needs --block-ms"},
      {{"--listen", "127.0.0.2:1", "--block-maker=127.0.0.2:1", "--block-ms=5", "--peer",
        "127.0.0.2:1"},
       "--peer 127.0.0.2:1 is this node's own --listen"},
  };
  for (const Case& c : cases) {
    CommandLine cmd = ParseCommandLine(c.args);
    ASSERT_TRUE(cmd.exit_code) << c.says;
    EXPECT_EQ(*cmd.exit_code, 2) << c.says;
    EXPECT_THAT(cmd.message, HasSubstr(c.says));
    EXPECT_THAT(cmd.message, HasSubstr("usage: chainperf-devnode"));
  }
}

// The usage is made from the parser's table: every flag the parser takes is listed.
TEST(FlagsTest, UsageListsEveryFlag) {
  const std::string usage = Usage();
  for (std::string_view flag :
       {"--listen ADDR",          "--min-fee N",      "--refuse TEXT",   "--status CODE[:TEXT]",
        "--delay-ms N",           "--delay-us N",     "--reply-bytes N", "--log-requests",
        "--mempool-size N",       "--block-ms N",     "--block-txs N",   "--keep-blocks N",
        "--wallet-key-file PATH", "--drop-every N",   "--stall-ms N",    "--stall-after-ms M",
        "--verify[=true|false]",  "--metrics ADDR",   "--max-streams N", "--peer ADDR",
        "--block-maker ADDR",     "--peer-delay-ms N"}) {
    EXPECT_NE(usage.find("[" + std::string(flag) + "]"), std::string::npos) << flag;
    EXPECT_NE(usage.find("\n  " + std::string(flag) + " "), std::string::npos) << flag;
  }
}

TEST(FlagsTest, StatusCodesByNumberAndName) {
  struct Case {
    std::string_view text;
    int code;
  };
  for (const Case& c : std::vector<Case>{{"1", 1},
                                         {"16", 16},
                                         {"UNAVAILABLE", 14},
                                         {"Unavailable", 14},
                                         {"DEADLINE_EXCEEDED", 4},
                                         {"DeadlineExceeded", 4},
                                         {"invalid_argument", 3},
                                         {"Canceled", 1},
                                         {"CANCELLED", 1},
                                         {"Unauthenticated", 16}}) {
    EXPECT_EQ(ParseStatusCode(c.text), c.code) << c.text;
  }
}

TEST(FlagsTest, ListenAddressKeepsHostAndPort) {
  auto v4 = ParseListenAddress("127.1.2.3:0");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.1.2.3");
  EXPECT_EQ(v4->port, 0);
  auto v6 = ParseListenAddress("[::1]:8802");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 8802);
}

}  // namespace
}  // namespace devnode
