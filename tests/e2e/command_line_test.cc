// The command line of chainperf: help, dial line, argument counts and unknown commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

const std::string kHelp =
    "Available Commands:\n"
    "[ip] transferperf [from, to, amount, txNum, duration]            : 转账性能测试\n"
    "[ip] sendtoaddress [from, to, amount, note]                      : 发送交易到地址\n"
    "[ip] normperf [privkey, size, num, duration]                     : 常规写数据性能测试\n"
    "[ip] normput [privkey, key, value]                               : 常规写数据\n"
    "[ip] normget [key]                                               : 常规读数据\n";

std::string DialLine(const std::string& ip) { return "grpc url: " + ip + ":8802\n"; }

TEST(CommandLineTest, HelpWithoutAddressDoesNotDial) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-h"}, {"-h", "x", "y"}}) {
    Outcome o = RunTool(args);
    EXPECT_EQ(o.out, kHelp) << args.size();
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.exit_code, 0);
  }
}

TEST(CommandLineTest, HelpAfterTheDialLine) {
  const std::string ip = Loopback(host::kHelpAfterDial);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {ip}, {ip, "-h"}, {ip, "-h", "normget", "k"}, {ip, "-h", "-h"}}) {
    Outcome o = RunTool(args);
    EXPECT_EQ(o.out, DialLine(ip) + kHelp) << args.size();
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.exit_code, 0);
  }
}

TEST(CommandLineTest, WrongArgumentCountSendsNothing) {
  DevNode node(host::kWrongCounts);
  ASSERT_TRUE(node.started());
  const std::string key(64, '1');
  const std::vector<std::vector<std::string>> cases = {
      {"transferperf", "a", "b", "1", "1"},
      {"transferperf", "a", "b", "1", "1", "1", "1"},
      {"sendtoaddress", "a", "b", "1"},
      {"sendtoaddress", "a", "b", "1", "n", "n"},
      {"normperf", key, "1", "1"},
      {"normperf", key, "1", "1", "1", "1"},
      {"normput", key, "k"},
      {"normput", key, "k", "v", "extra"},
      {"normget"},
      {"normget", "k", "extra"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin(), node.ip());
    Outcome o = RunTool(args);
    EXPECT_EQ(o.out, DialLine(node.ip()) + "参数错误") << args[1] << " " << args.size();
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.exit_code, 0);
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

TEST(CommandLineTest, UnknownCommandOnlyDials) {
  DevNode node(host::kUnknownCommand);
  ASSERT_TRUE(node.started());
  for (std::string cmd : {"NormGet", "SendToAddress", "normget ", "", "help", "--help"}) {
    Outcome o = RunTool({node.ip(), cmd, "k"});
    EXPECT_EQ(o.out, DialLine(node.ip())) << cmd;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.exit_code, 0);
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

// A call would make gRPC resolve the odd target through the name server, so only the dial
// line is looked at, with a command that makes no call.
TEST(CommandLineTest, AddressWithPortGetsASecondPort) {
  const std::string ip = Loopback(host::kAddressWithPort) + ":9000";
  Outcome o = RunTool({ip, "normget"});
  EXPECT_EQ(o.out, "grpc url: " + ip + ":8802\n参数错误");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.exit_code, 0);
}

// A bare IPv6 address is dialled in brackets, and the dial line shows what is dialled; the call
// reaches the node (which answers that the key is not there).
TEST(CommandLineTest, Ipv6AddressIsDialledInBrackets) {
  DevNode node("::1", "[::1]:8802");
  if (!node.started()) GTEST_SKIP() << "no IPv6 loopback here";
  Outcome o = RunTool({node.ip(), "normget", "k"});
  EXPECT_EQ(o.out, "grpc url: [::1]:8802\n");
  EXPECT_EQ(o.err, "ErrNotFound\n");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ServedCalls(node.Stop()), 1);
}

}  // namespace
}  // namespace e2e
