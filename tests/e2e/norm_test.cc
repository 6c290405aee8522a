// normput, normget and normperf against the development node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

// A usable secp256k1 private key.
const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string DialLine(const std::string& ip) { return "grpc url: " + ip + ":8802\n"; }

// The node's log line of a signed write of key and value (nonce: any non-negative number).
std::regex WriteLine(const std::string& key, const std::string& value) {
  return std::regex("SendTransaction execer=norm fee=1000000 nonce=[0-9]+ sigty=1 signer=[0-9a-f]+ key=" +
                    common::Bytes2Hex(key) + " value=" + common::Bytes2Hex(value));
}

TEST(NormPutTest, SignedWriteIsStoredAndReadBack) {
  DevNode node(host::kNormPutGet);
  ASSERT_TRUE(node.started());
  Outcome put = RunTool({node.ip(), "normput", kKey, "k", "v"});
  EXPECT_EQ(put.out, DialLine(node.ip()) + "k = v\n");
  EXPECT_EQ(put.err, "");  // the node checked fee and signature and said isOk
  EXPECT_EQ(put.exit_code, 0);
  std::vector<std::string> writes = node.Requests("SendTransaction ", 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(std::regex_match(writes[0], WriteLine("k", "v"))) << writes[0];

  Outcome get = RunTool({node.ip(), "normget", "k"});
  EXPECT_EQ(get.out, DialLine(node.ip()) + "GetValue = v\n");
  EXPECT_EQ(get.err, "");
  std::vector<std::string> queries = node.Requests("QueryChain ", 1);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0], "QueryChain execer=norm funcName=NormGet payload=6b");
}

TEST(NormGetTest, MissingKeyPrintsTheNodesError) {
  DevNode node(host::kNotFound);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normget", "nothing"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  EXPECT_EQ(o.err, "ErrNotFound\n");
  EXPECT_EQ(o.exit_code, 0);
}

TEST(NormPutTest, KeyWithPrefixCaseOrOddLengthSignsLikeItsDigits) {
  DevNode node(host::kKeyForms);
  ASSERT_TRUE(node.started());
  std::string upper = kKey;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // 63 digits decode with a leading 0: another usable key.
  const std::string forms[] = {kKey, "0x" + kKey, "0X" + kKey, upper, kKey.substr(1)};
  int i = 0;
  for (const std::string& priv : forms) {
    std::string key = "key" + std::to_string(i), value = "value" + std::to_string(i++);
    Outcome put = RunTool({node.ip(), "normput", priv, key, value});
    EXPECT_EQ(put.out, DialLine(node.ip()) + key + " = " + value + "\n") << priv;
    EXPECT_EQ(put.err, "") << priv;
    Outcome get = RunTool({node.ip(), "normget", key});
    EXPECT_EQ(get.out, DialLine(node.ip()) + "GetValue = " + value + "\n") << priv;
  }
}

TEST(NormPutTest, UnusableKeyEndsTheProcessWithStatus2BeforeSending) {
  DevNode node(host::kUnusableKeys);
  ASSERT_TRUE(node.started());
  struct Case {
    std::string priv;
    std::string err;  // a prefix of standard error
  };
  const std::string length_err = "invalid priv key byte\n";
  const std::string scalar_err = "invalid priv key: not a secp256k1 scalar";
  const Case cases[] = {
      {kKey.substr(2), length_err},  // 31 bytes
      {kKey + "00", length_err},     // 33 bytes
      {"0x" + kKey.substr(2), length_err},
      {"", length_err},
      {"0x", length_err},
      {"a", length_err},
      {kKey.substr(0, 62) + "zz", ""},     // not hex: the decoder's own text
      {std::string(64, '0'), scalar_err},  // the scalar 0
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", scalar_err},  // n
      {std::string(64, 'f'), scalar_err},
  };
  for (const Case& tc : cases) {
    Outcome o = RunTool({node.ip(), "normput", tc.priv, "k", "v"});
    EXPECT_EQ(o.exit_code, 2) << tc.priv;
    EXPECT_EQ(o.out, DialLine(node.ip()) + "k = v\n") << tc.priv;
    EXPECT_TRUE(o.err.starts_with(tc.err)) << tc.priv << ": " << o.err;
    EXPECT_TRUE(o.err.ends_with("\n")) << tc.priv;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << tc.priv << ": " << o.err;
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

// The empty value writes a NormPut without field 2; read back, the node's answer is just its
// two leading bytes, so the label stands alone.
TEST(NormPutTest, EmptyValue) {
  DevNode node(host::kEmptyValue);
  ASSERT_TRUE(node.started());
  Outcome put = RunTool({node.ip(), "normput", kKey, "k", ""});
  EXPECT_EQ(put.out, DialLine(node.ip()) + "k = \n");
  EXPECT_EQ(put.err, "");
  std::vector<std::string> writes = node.Requests("SendTransaction ", 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(std::regex_match(writes[0], WriteLine("k", ""))) << writes[0];
  Outcome get = RunTool({node.ip(), "normget", "k"});
  EXPECT_EQ(get.out, DialLine(node.ip()) + "GetValue = \n");
  EXPECT_EQ(get.err, "");
}

TEST(NormPutTest, RefusalTextGoesToStandardError) {
  for (auto [host, text] : {std::pair<int, std::string>{host::kRefusal, "abc"},
                            std::pair<int, std::string>{host::kEmptyRefusal, ""}}) {
    DevNode node(host, {"--refuse=" + text});
    ASSERT_TRUE(node.started());
    Outcome o = RunTool({node.ip(), "normput", kKey, "k", "v"});
    EXPECT_EQ(o.out, DialLine(node.ip()) + "k = v\n");
    EXPECT_EQ(o.err, text + "\n");
    EXPECT_EQ(o.exit_code, 0);
  }
}

TEST(NormPutTest, NonUtf8KeyAndValueAreSentUnchanged) {
  DevNode node(host::kNormNonUtf8);
  ASSERT_TRUE(node.started());
  const std::string key = "\xff\xfe", value = "\xc3\x28\x80";
  Outcome put = RunTool({node.ip(), "normput", kKey, key, value});
  EXPECT_EQ(put.out, DialLine(node.ip()) + key + " = " + value + "\n");
  EXPECT_EQ(put.err, "");
  std::vector<std::string> writes = node.Requests("SendTransaction ", 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(std::regex_match(writes[0], WriteLine(key, value))) << writes[0];
  Outcome get = RunTool({node.ip(), "normget", key});
  EXPECT_EQ(get.out, DialLine(node.ip()) + "GetValue = " + value + "\n");
  EXPECT_EQ(get.err, "");
}

// num 25: two workers of 12 writes; the remainder is not written.
TEST(NormPerfTest, WritesWholeBatchesOfRandomLetters) {
  DevNode node(host::kNormPerfBatches);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normperf", kKey, "5", "25", "1"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_GE(o.seconds, 1.0);  // every cycle ends with its pause
  ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
  static const std::regex kLine("([a-zA-Z]{20}) = ([a-zA-Z]{5})");
  std::vector<std::string> lines;
  std::string rest = o.out.substr(DialLine(node.ip()).size());
  for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
    lines.push_back(rest.substr(0, nl));
  }
  EXPECT_EQ(rest, "");
  EXPECT_EQ(lines.size(), 24u);
  std::set<std::string> keys;
  std::set<char> letters;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    keys.insert(m[1]);
    for (char ch : line) letters.insert(ch);
  }
  EXPECT_EQ(keys.size(), 24u);
  EXPECT_GT(letters.size(), 40u);  // both cases of the alphabet show up in 600 letters
  std::vector<std::string> writes = node.Requests("SendTransaction ", 24);
  EXPECT_EQ(writes.size(), 24u);
  EXPECT_EQ(ServedCalls(node.Stop()), 24);
}

// num 50: five workers of 10 writes, more workers than a machine has driver threads here,
// shared out unevenly; two cycles each, so every worker also writes after its first pause.
TEST(NormPerfTest, EveryWorkerWritesEveryCycle) {
  DevNode node(host::kNormPerfCycles);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normperf", kKey, "3", "50", "2"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_GE(o.seconds, 2.0);
  static const std::regex kLines("grpc url: [0-9.:]+\n([a-zA-Z]{20} = [a-zA-Z]{3}\n){100}");
  EXPECT_TRUE(std::regex_match(o.out, kLines)) << o.out;
  EXPECT_EQ(ServedCalls(node.Stop()), 100);
}

TEST(NormPerfTest, NothingToWrite) {
  DevNode node(host::kNormPerfNothing);
  ASSERT_TRUE(node.started());
  // num 0: one worker that only pauses, once per cycle.
  Outcome o = RunTool({node.ip(), "normperf", kKey, "5", "0", "1"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  EXPECT_EQ(o.err, "");
  EXPECT_GE(o.seconds, 1.0);
  // A negative duration: no cycle at all.
  o = RunTool({node.ip(), "normperf", kKey, "5", "5", "-1"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  EXPECT_EQ(o.err, "");
  EXPECT_LT(o.seconds, 1.0);
  // size 0: values without letters, written without field 2.
  o = RunTool({node.ip(), "normperf", kKey, "0", "3", "1"});
  EXPECT_EQ(o.err, "");
  static const std::regex kLines("grpc url: [0-9.:]+\n([a-zA-Z]{20} = \n){3}");
  EXPECT_TRUE(std::regex_match(o.out, kLines)) << o.out;
  std::vector<std::string> writes = node.Requests("SendTransaction ", 3);
  ASSERT_EQ(writes.size(), 3u);
  for (const std::string& w : writes) EXPECT_TRUE(w.ends_with(" value=")) << w;
}

TEST(NormPerfTest, ArgumentsThatDoNotParseStartNothing) {
  DevNode node(host::kNormPerfBadNumbers);
  ASSERT_TRUE(node.started());
  struct Case {
    std::string size, num, duration, err;
  };
  const Case cases[] = {
      {"x", "1", "1", "strconv.ParseInt: parsing \"x\": invalid syntax\n"},
      {" 1", "1", "1", "strconv.ParseInt: parsing \" 1\": invalid syntax\n"},
      {"1", "1e2", "1", "strconv.ParseInt: parsing \"1e2\": invalid syntax\n"},
      {"1", "99999999999999999999", "1",
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range\n"},
      {"1", "1", "1.0", "strconv.ParseInt: parsing \"1.0\": invalid syntax\n"},
      {"1", "1", "-9223372036854775809",
       "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range\n"},
      // size, then num, then duration.
      {"a", "b", "c", "strconv.ParseInt: parsing \"a\": invalid syntax\n"},
      {"1", "b", "c", "strconv.ParseInt: parsing \"b\": invalid syntax\n"},
      {"-1", "1", "1", "invalid size \"-1\": must not be negative\n"},
  };
  for (const Case& tc : cases) {
    Outcome o = RunTool({node.ip(), "normperf", kKey, tc.size, tc.num, tc.duration});
    EXPECT_EQ(o.out, DialLine(node.ip())) << tc.size << " " << tc.num << " " << tc.duration;
    EXPECT_EQ(o.err, tc.err);
    EXPECT_EQ(o.exit_code, 0);
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);  // no worker started (num was valid where it parsed)
}

// A bad key is found at the first write, on a worker thread, and ends the whole process.
TEST(NormPerfTest, UnusableKeyEndsTheProcessAtTheFirstWrite) {
  DevNode node(host::kNormPerfBadKey);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normperf", kKey.substr(2), "5", "1", "10"});
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "invalid priv key byte\n");
  EXPECT_TRUE(
      std::regex_match(o.out, std::regex("grpc url: [0-9.:]+\n[a-zA-Z]{20} = [a-zA-Z]{5}\n")))
      << o.out;
  EXPECT_LT(o.seconds, 5);  // at once, not after the ten cycles
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

// The node answers a value as one length-delimited field; from 128 bytes on its length takes
// two bytes or more, and the value still comes back whole, without a stray byte.
TEST(NormGetTest, LongValuesComeBackWhole) {
  // Without a minimum fee, so that a long write's fixed fee is enough; 50000 letters stay
  // within the node's own limit on a transaction.
  DevNode node(host::kNormGetLongValues, {"--min-fee", "0"});
  ASSERT_TRUE(node.started());
  for (size_t n : {127, 128, 200, 16383, 16384, 50000}) {
    const std::string key = "k" + std::to_string(n);
    std::string value;
    for (size_t i = 0; i < n; ++i) value += kLetters[i % kLetters.size()];
    Outcome put = RunTool({node.ip(), "normput", kKey, key, value});
    EXPECT_EQ(put.err, "") << n;
    Outcome get = RunTool({node.ip(), "normget", key});
    const std::string want = DialLine(node.ip()) + "GetValue = " + value + "\n";
    // Compared whole, shown by their ends only.
    EXPECT_TRUE(get.out == want) << n << ": " << get.out.size() << " bytes, starting "
                                 << get.out.substr(0, 40);
    EXPECT_EQ(get.err, "") << n;
  }
}

// A size whose writes could never reach the node (over its 4 MiB limit on a request) is one
// error line at once, before any worker starts; the largest size that fits is written.
TEST(NormPerfTest, SizeBeyondTheNodesLimitIsRefusedAtOnce) {
  DevNode node(host::kNormPerfHugeSize);
  ASSERT_TRUE(node.started());
  static const std::regex kRefusal(
      "invalid size \"[0-9]+\": a write would exceed the node's 4194304-byte request limit; "
      "the largest size is ([0-9]+)\n");
  std::string largest;
  for (const char* size : {"10000000000", "2000000000", "4194304"}) {
    Outcome o = RunTool({node.ip(), "normperf", kKey, size, "1", "1"});
    EXPECT_EQ(o.out, DialLine(node.ip())) << size;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.err, m, kRefusal)) << o.err;
    largest = m[1];
    EXPECT_EQ(o.exit_code, 0) << size;
    EXPECT_LT(o.seconds, 5) << size;
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);

  DevNode fits(host::kNormPerfHugeSize);
  ASSERT_TRUE(fits.started());
  Outcome o = RunTool({fits.ip(), "normperf", kKey, largest, "1", "1"});
  // Delivered: the node itself refuses a transaction that large, not gRPC's limit.
  EXPECT_EQ(o.err, "ErrTxMsgSizeTooBig\n");
  EXPECT_EQ(o.out.size(), DialLine(fits.ip()).size() + 20 + 3 + std::stoul(largest) + 1);
  o = RunTool({fits.ip(), "normperf", kKey, std::to_string(std::stoul(largest) + 1), "1", "1"});
  EXPECT_TRUE(std::regex_match(o.err, kRefusal)) << o.err;
  EXPECT_EQ(ServedCalls(fits.Stop()), 1);
}

}  // namespace
}  // namespace e2e
