// The development node as a chain, seen from outside: the tool's writes land in blocks that
// the node's queries show, and the commit-path faults do what they say.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "tests/e2e/chain_client.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"
#include "types/codec.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// The "key = value" lines that normput and normperf print, counted by pair.
std::map<std::string, int> PrintedWrites(const std::string& out) {
  static const std::regex kLine("([^\n]*) = ([^\n]*)\n");
  std::map<std::string, int> pairs;
  for (std::sregex_iterator it(out.begin(), out.end(), kLine), end; it != end; ++it) {
    ++pairs[(*it)[1].str() + "=" + (*it)[2].str()];
  }
  return pairs;
}

// The norm writes of the committed transactions, counted by pair; waits up to 5 s for `want`
// of them (blocks are made on an interval).
std::map<std::string, int> CommittedWrites(const std::string& ip, size_t want) {
  ChainClient chain(ip);
  std::vector<std::string> hashes;
  for (int i = 0; i < 100; ++i) {
    hashes = chain.CommittedHashes();
    if (hashes.size() >= want) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::map<std::string, int> pairs;
  for (const std::string& hash : hashes) {
    types::TransactionDetail detail;
    EXPECT_TRUE(chain.QueryTransaction(hash, &detail).ok());
    types::NormAction action;
    EXPECT_FALSE(types::Decode(detail.tx().payload(), &action));
    ++pairs[action.nput().key() + "=" + action.nput().value()];
  }
  return pairs;
}

size_t Total(const std::map<std::string, int>& pairs) {
  size_t n = 0;
  for (const auto& [pair, count] : pairs) n += static_cast<size_t>(count);
  return n;
}

TEST(DevNodeChainTest, FirstWriteIsBlockOneAndTheExitLineCountsIt) {
  DevNode node(host::kChainFirstWrite);
  ASSERT_TRUE(node.started());
  Outcome put = RunTool({node.ip(), "normput", kKey, "k", "v"});
  EXPECT_EQ(put.err, "");
  ChainClient chain(node.ip());
  EXPECT_EQ(chain.LastHeader().height(), 1);
  EXPECT_EQ(chain.LastHeader().txcount(), 1);
  Outcome get = RunTool({node.ip(), "normget", "k"});
  EXPECT_EQ(get.out, "grpc url: " + node.ip() + ":8802\nGetValue = v\n");
  std::vector<std::string> lines = node.Stop();
  EXPECT_EQ(ServedCalls(lines), 2);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "committed 1 transactions in 1 blocks");
}

TEST(DevNodeChainTest, IntervalMiningCommitsEveryWriteOfANormPerfRun) {
  DevNode node(host::kChainIntervalNormPerf, {"--block-ms", "200"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normperf", kKey, "6", "20", "2"});
  EXPECT_EQ(o.err, "");
  std::map<std::string, int> printed = PrintedWrites(o.out);
  EXPECT_EQ(Total(printed), 40u);
  EXPECT_EQ(CommittedWrites(node.ip(), 40), printed);
  EXPECT_GE(ChainClient(node.ip()).LastHeader().height(), 2);  // the run spans blocks
}

TEST(DevNodeChainTest, DropEveryTenthLeavesExactlyATenthOut) {
  DevNode node(host::kChainDropEvery, {"--block-ms", "200", "--drop-every", "10"});
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normperf", kKey, "6", "50", "1"});
  EXPECT_EQ(o.err, "");  // dropped writes are answered isOk true
  std::map<std::string, int> printed = PrintedWrites(o.out);
  ASSERT_EQ(Total(printed), 50u);
  std::this_thread::sleep_for(milliseconds(600));  // two more blocks
  std::map<std::string, int> committed = CommittedWrites(node.ip(), 45);
  EXPECT_EQ(Total(committed), 45u);
  for (const auto& [pair, count] : committed) EXPECT_LE(count, printed[pair]) << pair;
  const int64_t blocks = ChainClient(node.ip()).LastHeader().height();
  std::vector<std::string> lines = node.Stop();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "committed 45 transactions in " + std::to_string(blocks) + " blocks");
}

TEST(DevNodeChainTest, StallHoldsTheCallsAndAnswersThemAfterwards) {
  const auto start = std::chrono::steady_clock::now();
  DevNode node(host::kChainStall, {"--stall-after-ms", "500", "--stall-ms", "1500"});
  ASSERT_TRUE(node.started());
  std::this_thread::sleep_until(start + milliseconds(800));
  Outcome put = RunTool({node.ip(), "normput", kKey, "k", "v"});
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.exit_code, 0);
  // The node started after `start`, so its stall ends after start + 2 s.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(2000));
  EXPECT_GE(put.seconds, 0.5);
  Outcome get = RunTool({node.ip(), "normget", "k"});
  EXPECT_EQ(get.out, "grpc url: " + node.ip() + ":8802\nGetValue = v\n");
}

TEST(DevNodeChainTest, TwoThousandConnectionsAreServedAndTheNodeGoesOn) {
  constexpr int kConnections = 2000;
  DevNode node(host::kChainManyConnections);
  ASSERT_TRUE(node.started());
  // Each channel gets its own connection: a local subchannel pool shares none.
  std::vector<std::unique_ptr<types::grpcservice::Stub>> stubs;
  for (int i = 0; i < kConnections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    stubs.push_back(types::grpcservice::NewStub(
        grpc::CreateCustomChannel(node.ip() + ":8802", grpc::InsecureChannelCredentials(), args)));
  }
  std::mutex mu;
  std::condition_variable cv;
  int done = 0, ok = 0;
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<types::Header> headers(kConnections);
  for (int i = 0; i < kConnections; ++i) {
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    contexts.back()->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    stubs[i]->async()->GetLastHeader(contexts.back().get(), &types::ReqNil::default_instance(),
                                     &headers[i], [&](grpc::Status st) {
                                       std::lock_guard<std::mutex> lock(mu);
                                       ++done;
                                       ok += st.ok();
                                       cv.notify_one();
                                     });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return done == kConnections; });
  }
  EXPECT_EQ(ok, kConnections);
  Outcome put = RunTool({node.ip(), "normput", kKey, "k", "v"});
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(ChainClient(node.ip()).LastHeader().height(), 1);
}

}  // namespace
}  // namespace e2e
