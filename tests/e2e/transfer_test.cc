// sendtoaddress and transferperf against the development node.
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>
#include <signal.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "tests/e2e/chain_client.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"
#include "types/codec.h"
#include "types/sign.h"

namespace e2e {
namespace {

// Runs the command-line tool against a node and checks all that can be seen of a run: its two
// output streams, exit code, running time and the requests in the node's log. Most tests start a
// DevNode on a loopback address of their own, run the tool to its end, then compare. ExpectedJson
// asks the chain for the newest transaction, so it has to be called after the run it judges and
// before another transfer is committed. Stop hands back the log, so it comes after the last query
// to that node. The tool's standard output starts with the dial line, even when nothing is sent.
std::string DialLine(const std::string& ip) { return "grpc url: " + ip + ":8802\n"; }

std::string Base64(const std::string& bytes) {
  // Base64 writes 4 characters for each group of 3 bytes begun, and EVP_EncodeBlock adds a
  // terminating NUL, hence the extra byte. A 32-byte hash needs 4 * ((32 + 2) / 3) + 1 = 45.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL (44 for 32 bytes), so the resize drops it; kept, it
  // would make each comparison with the tool's output fail.
  out.resize(static_cast<size_t>(n));
  return out;
}

// What the tool prints for the node's answer to this request: the node's wallet commits a
// coins transfer of `amount` to `to` with `note` and answers its hash. The transfer is the
// newest committed transaction; anything else gives a text that names what differs.
std::string ExpectedJson(const std::string& ip, const std::string& to, int64_t amount,
                         const std::string& note) {
  ChainClient chain(ip);
  std::vector<std::string> hashes = chain.CommittedHashes();
  // The texts in parentheses can never equal the tool's JSON, so a caller's EXPECT_EQ fails and
  // prints the reason. This check also keeps hashes.back() from being called on an empty vector.
  if (hashes.empty()) return "(no committed transaction)";
  types::TransactionDetail detail;
  grpc::Status status = chain.QueryTransaction(hashes.back(), &detail);
  if (!status.ok()) return "(QueryTransaction: " + status.error_message() + ")";
  types::CoinsAction action;
  // Decode is true on an error and has to stay first, because the amount and note conditions read
  // the action it fills in. CheckSign comes last and is true for a valid signature.
  if (types::Decode(detail.tx().payload(), &action) || detail.tx().execer() != "coins" ||
      detail.tx().to() != to || action.transfer().amount() != amount ||
      action.transfer().note() != note || !types::CheckSign(detail.tx())) {
    return "(the newest transaction is not that transfer: to=" + detail.tx().to() +
           " amount=" + std::to_string(action.transfer().amount()) +
           " note=" + action.transfer().note() + ")";
  }
  return "{\n    \"hash\": \"" + Base64(hashes.back()) + "\"\n}\n";
}

std::string LogLine(const std::string& from, const std::string& to, int64_t amount,
                    const std::string& note) {
  // Has to match the node's log text for a request byte for byte. The flag at the end is fixed at
  // 0, as none of these transfers is of a token.
  return "SendToAddress from=" + from + " to=" + to + " amount=" + std::to_string(amount) +
         " note=" + note + " istoken=0";
}

TEST(SendToAddressTest, AmountsAreSentAsUnitsAndTheHashPrintedAsJson) {
  DevNode node(host::kAmounts);
  ASSERT_TRUE(node.started());
  struct Case {
    std::string amount;
    int64_t units;
  };
  // The units fit an amount multiplied by 10000, cut toward zero, then multiplied by 10000 again,
  // so decimals past the fourth are lost: 1.23456 gives 12345, then 123450000. Binary rounding
  // shows as well: 0.57 * 10000 is just below 5700, is cut to 5699 and gives 56990000; 0.0003
  // gives 2, then 20000. The last case is the largest amount that still fits an int64_t.
  const Case cases[] = {
      {"1", 100000000},   {"0.5", 50000000},  {"1.23456", 123450000},
      {"0.57", 56990000}, {"0.00001", 0},     {"-1.5", -150000000},
      {"0.0003", 20000},  {"0.29", 29000000}, {"2.5e3", 250000000000},
      {"+1", 100000000},  {".5", 50000000},   {"92233720368.5477", 9223372036854770000},
  };
  size_t sent = 0;
  for (const Case& tc : cases) {
    Outcome o = RunTool({node.ip(), "sendtoaddress", "alice", "bob", tc.amount, "n1"});
    // The tool has exited by now, so the newest committed transaction is the one this case sent.
    EXPECT_EQ(o.out, DialLine(node.ip()) + ExpectedJson(node.ip(), "bob", tc.units, "n1"))
        << tc.amount;
    EXPECT_EQ(o.err, "") << tc.amount;
    EXPECT_EQ(o.exit_code, 0);
    // One node serves all the cases and its log grows, so the expected count rises by one before
    // each look and the newest line belongs to this case.
    std::vector<std::string> got = node.Requests("SendToAddress ", ++sent);
    ASSERT_EQ(got.size(), sent);
    EXPECT_EQ(got.back(), LogLine("alice", "bob", tc.units, "n1")) << tc.amount;
  }
}

TEST(SendToAddressTest, AmountThatDoesNotConvertSendsNothing) {
  DevNode node(host::kBadAmounts);
  ASSERT_TRUE(node.started());
  struct Case {
    std::string amount;
    std::string err;
  };
  // Three kinds of failure: text that is not a decimal number (blanks, inf, NaN and hex included),
  // a number too large for a double (1e400), and one that parses but does not fit in int64_t
  // units. 1e11 coins would be 10^19 units, above about 9.22 * 10^18; -92233720368.5478 is one
  // step of 0.0001 past the limit.
  const Case cases[] = {
      {"abc", "strconv.ParseFloat: parsing \"abc\": invalid syntax\n"},
      {"", "strconv.ParseFloat: parsing \"\": invalid syntax\n"},
      {" 1", "strconv.ParseFloat: parsing \" 1\": invalid syntax\n"},
      {"1 ", "strconv.ParseFloat: parsing \"1 \": invalid syntax\n"},
      {"inf", "strconv.ParseFloat: parsing \"inf\": invalid syntax\n"},
      {"NaN", "strconv.ParseFloat: parsing \"NaN\": invalid syntax\n"},
      {"0x10", "strconv.ParseFloat: parsing \"0x10\": invalid syntax\n"},
      {"1e400", "strconv.ParseFloat: parsing \"1e400\": value out of range\n"},
      {"1e11", "amount \"1e11\" out of range: at most 92233720368.5477 coins either way\n"},
      {"-92233720368.5478",
       "amount \"-92233720368.5478\" out of range: at most 92233720368.5477 coins either way\n"},
  };
  for (const Case& tc : cases) {
    Outcome o = RunTool({node.ip(), "sendtoaddress", "alice", "bob", tc.amount, "n"});
    EXPECT_EQ(o.out, DialLine(node.ip())) << tc.amount;
    EXPECT_EQ(o.err, tc.err);
    EXPECT_EQ(o.exit_code, 0);
  }
  // One check after the loop covers all the cases: had any of them reached the node, the count
  // would not be 0.
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

TEST(SendToAddressTest, ReplyWithoutHashIsAnEmptyObject) {
  DevNode node(host::kEmptyReply, {"--reply-bytes", "0"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "sendtoaddress", "alice", "bob", "1", "n"});
  // An empty bytes field is left out of the JSON, so not even the key "hash" is printed.
  EXPECT_EQ(o.out, DialLine(node.ip()) + "{}\n");
  EXPECT_EQ(o.err, "");
}

TEST(SendToAddressTest, NonUtf8TextIsSentUnchangedWithoutLibraryNoise) {
  DevNode node(host::kTransferNonUtf8);
  ASSERT_TRUE(node.started());
  // Each text breaks UTF-8 in another way: bytes that never occur in it, a continuation byte
  // without a lead, a lead byte followed by an ordinary character, and a sequence cut short.
  // Protobuf may log an error for such string fields, which would show in o.err.
  const std::string from = "\xff\xfe", to = "b\x80", note = "\xc3\x28 \xe2\x82";
  Outcome o = RunTool({node.ip(), "sendtoaddress", from, to, "1", note});
  EXPECT_EQ(o.out, DialLine(node.ip()) + ExpectedJson(node.ip(), to, 100000000, note));
  EXPECT_EQ(o.err, "");
  std::vector<std::string> got = node.Requests("SendToAddress ", 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], LogLine(from, to, 100000000, note));
}

// The node's hash of 5000000 bytes is over the tool's 4 MiB receive limit: each call fails
// with the status of the limit, and the run goes on.
TEST(TransferPerfTest, ReplyOverTheReceiveLimitFailsEachCallAndTheRunGoesOn) {
  DevNode node(host::kOversizedReply, {"--reply-bytes", "5000000"});
  ASSERT_TRUE(node.started());
  // The last two arguments are the number of workers and the transfers of each, so 2 and 2 make
  // the four calls that the pattern and the request count below expect.
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "2", "2"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  EXPECT_EQ(o.exit_code, 0);
  static const std::regex kLine("(rpc error: code = ResourceExhausted desc = [^\n]*\n){4}");
  EXPECT_TRUE(std::regex_match(o.err, kLine)) << o.err;
  // All four requests did reach the node: the failure lies in receiving the reply, not in sending.
  EXPECT_EQ(node.Requests("SendToAddress ", 4).size(), 4u);
}

TEST(TransferPerfTest, EachWorkerSendsDurationTransfersWithTheNoteTest) {
  DevNode node(host::kTransferPerf);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "0.5", "3", "2"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  // Six transfers, each answered with its own hash: the six committed transactions.
  ChainClient chain(node.ip());
  // The workers print in no fixed order, so both sides are collected without regard to order. A
  // multiset rather than a set keeps duplicates, so a reply printed twice is noticed.
  std::multiset<std::string> want;
  for (const std::string& hash : chain.CommittedHashes()) {
    types::TransactionDetail detail;
    ASSERT_TRUE(chain.QueryTransaction(hash, &detail).ok());
    EXPECT_EQ(detail.amount(), 50000000);
    EXPECT_EQ(detail.tx().to(), "bob");
    want.insert("{\n    \"hash\": \"" + Base64(hash) + "\"\n}\n");
  }
  EXPECT_EQ(want.size(), 6u);
  ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
  // 32 hash bytes are ten groups of three and two bytes left over: 43 characters and one "=".
  static const std::regex kReply("\\{\n    \"hash\": \"[A-Za-z0-9+/]{43}=\"\n\\}\n");
  std::multiset<std::string> got;
  const std::string replies = o.out.substr(DialLine(node.ip()).size());
  for (std::sregex_iterator it(replies.begin(), replies.end(), kReply), end; it != end; ++it) {
    got.insert(it->str());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(WholeReplies(replies), 6);
  EXPECT_GE(o.seconds, 1.0);  // each worker pauses between its two transfers
  // Stop comes after the chain queries above, which need the node running.
  std::vector<std::string> lines = node.Stop();
  // The six lines are identical, so the order in which the workers' calls arrive does not matter.
  EXPECT_EQ(WithPrefix(lines, "SendToAddress "),
            std::vector<std::string>(6, LogLine("alice", "bob", 50000000, "test")));
  EXPECT_EQ(ServedCalls(lines), 6);
}

// A worker does not pause after its last transfer: with one transfer each, no pause at all.
TEST(TransferPerfTest, NoPauseAfterTheLastTransfer) {
  DevNode node(host::kTransferPerfNoPause);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "3", "1"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(WholeReplies(o.out.substr(DialLine(node.ip()).size())), 3);
  EXPECT_LT(o.seconds, 1.0);
}

TEST(TransferPerfTest, ArgumentsThatDoNotParseStartNothing) {
  DevNode node(host::kTransferPerfBadNumbers);
  ASSERT_TRUE(node.started());
  struct Case {
    std::string txnum;
    std::string duration;
    std::string err;
  };
  // 9223372036854775808 is one more than the largest int64_t. The last case shows that the sign of
  // txNum is checked after both numbers are parsed: with "-1" and "x" the error is about "x".
  const Case cases[] = {
      {"x", "1", "strconv.ParseInt: parsing \"x\": invalid syntax\n"},
      {"1", "x", "strconv.ParseInt: parsing \"x\": invalid syntax\n"},
      {" 2", "1", "strconv.ParseInt: parsing \" 2\": invalid syntax\n"},
      {"2", "1 ", "strconv.ParseInt: parsing \"1 \": invalid syntax\n"},
      {"1.5", "1", "strconv.ParseInt: parsing \"1.5\": invalid syntax\n"},
      {"", "1", "strconv.ParseInt: parsing \"\": invalid syntax\n"},
      {"99999999999999999999", "1",
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range\n"},
      {"1", "9223372036854775808",
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range\n"},
      // txNum is parsed before duration.
      {"y", "x", "strconv.ParseInt: parsing \"y\": invalid syntax\n"},
      {"-1", "1", "invalid txNum \"-1\": must not be negative\n"},
      {"-1", "x", "strconv.ParseInt: parsing \"x\": invalid syntax\n"},
  };
  for (const Case& tc : cases) {
    Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", tc.txnum, tc.duration});
    EXPECT_EQ(o.out, DialLine(node.ip())) << tc.txnum << " " << tc.duration;
    EXPECT_EQ(o.err, tc.err);
    EXPECT_EQ(o.exit_code, 0);
  }
  // No worker: returns at once without a call.
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "0", "5"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  EXPECT_EQ(o.err, "");
  EXPECT_LT(o.seconds, 1.0);  // no worker, so no pause
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

// transferperf reads the node's reply bytes itself: an empty reply, a hash with a one-byte
// length and one with a two-byte length all print as sendtoaddress prints them.
TEST(TransferPerfTest, RepliesOfEverySizePrintAsJson) {
  struct Case {
    std::string reply_bytes;
    std::string line;  // the pattern of one reply
  };
  // The base64 lengths follow from the sizes: 32 bytes give 44 characters, 200 bytes give 4 * 67 =
  // 268, each ending in one "=". A length above 127 takes two bytes in protobuf's varint form,
  // which is why 200 is here.
  const Case cases[] = {
      {"0", "\\{\\}\n"},
      {"32", "\\{\n    \"hash\": \"[A-Za-z0-9+/]{43}=\"\n\\}\n"},
      {"200", "\\{\n    \"hash\": \"[A-Za-z0-9+/]{267}=\"\n\\}\n"},
  };
  int host = host::kTransferPerfReplySizesFirst;
  for (const Case& tc : cases) {
    // Each case starts a node on the next host number, so as many numbers as there are cases must
    // be free from the first one on; a new case takes one more.
    DevNode node(host++, {"--reply-bytes", tc.reply_bytes});
    ASSERT_TRUE(node.started());
    Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "3", "1"});
    EXPECT_EQ(o.err, "") << tc.reply_bytes;
    ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
    EXPECT_TRUE(std::regex_match(o.out.substr(DialLine(node.ip()).size()),
                                 std::regex("(" + tc.line + "){3}")))
        << tc.reply_bytes << ": " << o.out;
  }
}

// Workers that cannot fit in memory: one line that names what a worker needs and what is
// available, before anything is sent or allocated.
TEST(TransferPerfTest, WorkersThatCannotFitInMemoryStartNothing) {
  DevNode node(host::kTransferPerfTooManyWorkers);
  ASSERT_TRUE(node.started());
  static const std::regex kLine(
      "invalid txNum \"[0-9]+\": at most [0-9]+ workers fit in the [0-9.]+ [KMGT]iB of memory "
      "available \\(20 KiB a worker\\)\n");
  // The first count would need about 18.6 TiB at 20 KiB a worker. The second is 2^62, whose
  // product with 20480 is a multiple of 2^64: computed in 64 bits it would wrap to 0 and seem to
  // fit.
  for (std::string txnum : {"1000000000", "4611686018427387904"}) {
    Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", txnum, "1"});
    EXPECT_EQ(o.exit_code, 0) << txnum;
    EXPECT_EQ(o.out, DialLine(node.ip()));
    EXPECT_TRUE(std::regex_match(o.err, kLine)) << o.err;
    EXPECT_TRUE(o.err.starts_with("invalid txNum \"" + txnum + "\"")) << o.err;
    EXPECT_LT(o.seconds, 5.0);
  }
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

TEST(TransferPerfTest, AmountThatDoesNotParseFailsEveryWorkerAndCycle) {
  DevNode node(host::kTransferPerfBadAmount);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "abc", "2", "2"});
  EXPECT_EQ(o.out, DialLine(node.ip()));
  std::string line = "strconv.ParseFloat: parsing \"abc\": invalid syntax\n";
  // Two workers with two cycles each report the error once per cycle, so the line comes four
  // times.
  EXPECT_EQ(o.err, line + line + line + line);
  EXPECT_GE(o.seconds, 0.95);  // the workers still pause
  EXPECT_EQ(ServedCalls(node.Stop()), 0);
}

// duration 0 (and below) never ends; the run is ended from outside, with every reply printed
// whole up to that moment.
TEST(TransferPerfTest, DurationZeroOrBelowRunsUntilEndedFromOutside) {
  DevNode node(host::kTransferPerfWithoutEnd);
  ASSERT_TRUE(node.started());
  // Summed over both durations, because they share one node and its log.
  size_t printed = 0;
  for (std::string duration : {"0", "-1"}) {
    RunOptions opts;
    opts.interrupt = milliseconds(2500);
    Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "2", duration}, opts);
    EXPECT_EQ(o.signal, SIGINT) << duration;
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.err, "");
    ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
    // Two workers, at 0 s, about 1 s and about 2 s: more rounds than one, fewer than four.
    int replies = WholeReplies(o.out.substr(DialLine(node.ip()).size()));
    EXPECT_GE(replies, 4) << duration;
    EXPECT_LE(replies, 6) << duration;
    // The clamp keeps a negative count from turning into a huge size_t.
    printed += static_cast<size_t>(std::max(replies, 0));
  }
  // At least, not exactly: the interrupt may come after the node has logged a request and before
  // the tool has printed its reply.
  EXPECT_GE(node.Requests("SendToAddress ", printed).size(), printed);
}

TEST(TransferPerfTest, SlowNodeIsCalledByAllWorkersAtOnce) {
  DevNode node(host::kTransferSlowNode, {"--delay-ms", "800"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "5", "1"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(WholeReplies(o.out.substr(DialLine(node.ip()).size())), 5);
  // No run can be shorter than the node's delay of 800 ms; the upper bound stays below five such
  // delays in a row.
  EXPECT_GE(o.seconds, 0.8);
  EXPECT_LT(o.seconds, 3.2);  // one after the other would take 4 s
}

// Hundreds of workers printing at once: every reply is written whole.
TEST(TransferPerfTest, ManyWorkersPrintWholeReplies) {
  DevNode node(host::kTransferManyWorkers);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "500", "2"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
  EXPECT_EQ(WholeReplies(o.out.substr(DialLine(node.ip()).size())), 1000);
  EXPECT_EQ(ServedCalls(node.Stop()), 1000);
}

// A node that compresses every reply with gzip (the development node never does): the tool
// must decompress what it receives, whichever gRPC layers its calls go through.
class GzipNode final : public types::grpcservice::Service {
 public:
  // 32 characters, the size of a real hash here. Both users take it as a C string, so the
  // terminating NUL is not part of it.
  static constexpr char kHash[] = "0123456789abcdef0123456789abcdef";

  grpc::Status SendToAddress(grpc::ServerContext* context, const types::ReqWalletSendToAddress*,
                             types::ReplyHash* reply) override {
    // Has to be set before the handler returns, as the reply is sent after that.
    context->set_compression_algorithm(GRPC_COMPRESS_GZIP);
    reply->set_hash(kHash);
    return grpc::Status::OK;
  }
};

TEST(TransferPerfTest, CompressedRepliesAreRead) {
  const std::string ip = Loopback(host::kTransferCompressedReplies);
  // Declared before the server, so it is destroyed after it: the server keeps a pointer to the
  // service and does not own it.
  GzipNode service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort(ip + ":8802", grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  const std::string reply = "{\n    \"hash\": \"" + Base64(GzipNode::kHash) + "\"\n}\n";
  const struct {
    std::vector<std::string> args;
    int replies;
  } cases[] = {
      {{ip, "sendtoaddress", "alice", "bob", "1", "n"}, 1},
      {{ip, "transferperf", "alice", "bob", "1", "3", "1"}, 3},
  };
  // All replies are equal, so repeating one text gives the expected output whichever worker prints
  // first.
  for (const auto& tc : cases) {
    Outcome o = RunTool(tc.args);
    std::string want = DialLine(ip);
    for (int i = 0; i < tc.replies; ++i) want += reply;
    EXPECT_EQ(o.out, want) << tc.args[1];
    EXPECT_EQ(o.err, "") << tc.args[1];
  }
  server->Shutdown();
}

}  // namespace
}  // namespace e2e
