// Development networks in-process: one block maker and followers on 127.0.0.45 (this range's
// in-process address, tests/e2e/hosts.h), each test on ports of its own.
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "devnode/server.h"
#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "types/codec.h"
#include "types/library_logs.h"

namespace devnode {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::HasSubstr;

std::string Address(int port) { return "127.0.0.45:" + std::to_string(port); }

// A "norm" put of key "k<n>"; the nodes run without signature checks.
types::Transaction Put(int64_t n) {
  types::NormAction action;
  action.set_ty(1);
  action.mutable_nput()->set_key("k" + std::to_string(n));
  action.mutable_nput()->set_value("v" + std::to_string(n));
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_payload(types::Encode(action));
  tx.set_fee(1000000);
  tx.set_nonce(n);
  return tx;
}

class Node {
 public:
  // A node on `port` of the network whose block maker is on `maker`, with the others on
  // `peers`.
  Node(int port, int maker, std::vector<int> peers, int64_t peer_delay_ms = 0) {
    NodeOptions options;
    options.listen = Address(port);
    options.block_maker = Address(maker);
    for (int p : peers) options.peers.push_back(Address(p));
    options.block_ms = 20;
    options.verify = false;
    options.peer_delay_ms = peer_delay_ms;
    node_ = std::make_unique<DevNode>(options, [](std::string_view) {});
    start_error_ = node_->Start();
    stub_ = types::grpcservice::NewStub(
        grpc::CreateChannel(options.listen, grpc::InsecureChannelCredentials()));
  }

  const common::Error& start_error() const { return start_error_; }

  grpc::Status Send(int64_t n, types::Reply* reply) {
    grpc::ClientContext ctx;
    return stub_->SendTransaction(&ctx, Put(n), reply);
  }

  types::Header Tip() {
    grpc::ClientContext ctx;
    types::Header header;
    EXPECT_TRUE(stub_->GetLastHeader(&ctx, types::ReqNil(), &header).ok());
    return header;
  }

  std::string HashAt(int64_t height) {
    grpc::ClientContext ctx;
    types::ReqInt req;
    req.set_height(height);
    types::ReplyHash reply;
    EXPECT_TRUE(stub_->GetBlockHash(&ctx, req, &reply).ok()) << height;
    return reply.hash();
  }

  // What NormGet answers for key "k<n>": the value, or the refusal's text.
  std::string Get(int64_t n) {
    types::Query q;
    q.set_execer("norm");
    q.set_funcname("NormGet");
    q.set_payload("k" + std::to_string(n));
    grpc::ClientContext ctx;
    types::Reply reply;
    EXPECT_TRUE(stub_->QueryChain(&ctx, q, &reply).ok());
    return reply.isok() ? reply.msg().substr(2) : reply.msg();
  }

  int64_t committed() const { return node_->chain().committed_txs(); }
  int64_t mempool() const { return node_->chain().mempool_count(); }

  // Waits up to 10 s for `committed` transactions in the node's chain.
  bool AwaitCommitted(int64_t committed) const {
    for (int i = 0; i < 2000 && node_->chain().committed_txs() < committed; ++i) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    return node_->chain().committed_txs() == committed;
  }

 private:
  std::unique_ptr<DevNode> node_;
  common::Error start_error_;
  std::unique_ptr<types::grpcservice::Stub> stub_;
};

// Every node has the same block at every height of the shortest chain, and the same tip.
void ExpectOneChain(std::vector<Node*> nodes) {
  const types::Header tip = nodes[0]->Tip();
  for (Node* node : nodes) ASSERT_EQ(node->Tip().hash(), tip.hash());
  for (int64_t h = 0; h <= tip.height(); ++h) {
    for (Node* node : nodes) EXPECT_EQ(node->HashAt(h), nodes[0]->HashAt(h)) << h;
  }
}

class NetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { types::SilenceLibraryLogs(); }
};

TEST_F(NetworkTest, WritesToEveryNodeAreCommittedInOneChainThatEveryNodeAnswersFrom) {
  Node maker(9101, 9101, {9102, 9103});
  Node a(9102, 9101, {9101, 9103});
  Node b(9103, 9101, {9101, 9102});
  for (Node* n : {&maker, &a, &b}) ASSERT_FALSE(n->start_error()) << n->start_error().str();
  Node* nodes[] = {&maker, &a, &b};
  for (int64_t n = 0; n < 60; ++n) {
    types::Reply reply;
    grpc::Status st = nodes[n % 3]->Send(n, &reply);
    ASSERT_TRUE(st.ok()) << n << ": " << st.error_message();
    EXPECT_TRUE(reply.isok()) << n << ": " << reply.msg();
  }
  // A write a follower passed on is refused as a duplicate by the block maker, wherever it
  // is sent again.
  types::Reply again;
  ASSERT_TRUE(a.Send(4, &again).ok());
  EXPECT_FALSE(again.isok());
  for (Node* n : nodes) EXPECT_TRUE(n->AwaitCommitted(60));
  ExpectOneChain({&maker, &a, &b});
  for (Node* n : nodes) {
    EXPECT_EQ(n->Get(31), "v31");
    EXPECT_EQ(n->mempool(),
              0);  // the followers' copies of what they passed on left with the blocks
  }
}

TEST_F(NetworkTest, ACutOffNodeReadsWhatItHasRefusesWritesAndCatchesUpWhenTheMakerReturns) {
  auto maker = std::make_unique<Node>(9111, 9111, std::vector<int>{9112});
  Node follower(9112, 9111, {});
  ASSERT_FALSE(maker->start_error());
  ASSERT_FALSE(follower.start_error());
  types::Reply reply;
  ASSERT_TRUE(follower.Send(1, &reply).ok());
  ASSERT_TRUE(follower.AwaitCommitted(1));
  const types::Header before = follower.Tip();

  maker.reset();
  grpc::Status st = follower.Send(2, &reply);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_THAT(st.error_message(), HasSubstr("block maker " + Address(9111)));
  EXPECT_EQ(follower.Tip().hash(), before.hash());
  EXPECT_EQ(follower.Get(1), "v1");

  // Restarted with nothing, the block maker reads the chain back from its peer before it makes
  // a block on it; the follower takes the new blocks.
  maker = std::make_unique<Node>(9111, 9111, std::vector<int>{9112});
  ASSERT_FALSE(maker->start_error());
  ASSERT_TRUE(maker->AwaitCommitted(1));
  bool passed = false;
  for (int i = 0; i < 200 && !passed; ++i) {  // the follower's channel reconnects
    passed = follower.Send(3, &reply).ok();
    if (!passed) std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(passed);
  EXPECT_TRUE(reply.isok()) << reply.msg();
  EXPECT_TRUE(maker->AwaitCommitted(2));
  EXPECT_TRUE(follower.AwaitCommitted(2));
  EXPECT_EQ(maker->Get(1), "v1");
  ExpectOneChain({maker.get(), &follower});
}

TEST_F(NetworkTest, ANodeStartedLateReadsTheWholeChain) {
  Node maker(9121, 9121, {});
  ASSERT_FALSE(maker.start_error());
  types::Reply reply;
  for (int64_t n = 0; n < 20; ++n) {
    ASSERT_TRUE(maker.Send(n, &reply).ok());
    if (n % 5 == 4) std::this_thread::sleep_for(milliseconds(30));  // several blocks
  }
  ASSERT_TRUE(maker.AwaitCommitted(20));
  ASSERT_GT(maker.Tip().height(), 1);
  Node late(9122, 9121, {});
  ASSERT_FALSE(late.start_error());
  EXPECT_TRUE(late.AwaitCommitted(20));
  ExpectOneChain({&maker, &late});
  EXPECT_EQ(late.Get(13), "v13");
}

TEST_F(NetworkTest, PeerDelayHoldsBlocksBackOnThatNodeAlone) {
  Node maker(9131, 9131, {});
  Node slow(9132, 9131, {}, 300);
  Node fast(9133, 9131, {});
  for (Node* n : {&maker, &slow, &fast}) ASSERT_FALSE(n->start_error());
  types::Reply reply;
  ASSERT_TRUE(maker.Send(1, &reply).ok());
  ASSERT_TRUE(maker.AwaitCommitted(1));
  const steady_clock::time_point made = steady_clock::now();
  ASSERT_TRUE(fast.AwaitCommitted(1));
  const auto fast_lag = steady_clock::now() - made;
  ASSERT_TRUE(slow.AwaitCommitted(1));
  const auto slow_lag = steady_clock::now() - made;
  EXPECT_GE(slow_lag, milliseconds(300) - PeerSync::kPollPeriod);
  EXPECT_LT(fast_lag, slow_lag);
}

}  // namespace
}  // namespace devnode
