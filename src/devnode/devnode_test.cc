// The node served in-process on a port chosen by the system, called through the generated stub.
#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "common/crypto/crypto.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "devnode/server.h"
#include "executor.pb.h"
#include "p2p.pb.h"
#include "rpc.grpc.pb.h"
#include "transaction.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/library_logs.h"
#include "types/sign.h"
#include "types/transaction.h"
#include "wallet.pb.h"

namespace devnode {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kFee = 1000000;

common::crypto::PrivKeyPtr TestKey() {
  auto driver = common::crypto::New("secp256k1");
  EXPECT_FALSE(driver.err);
  auto key = driver.value->PrivKeyFromBytes(std::string(31, '\0') + '\x07');
  EXPECT_FALSE(key.err);
  return key.value;
}

// A signed "norm" put of key -> value.
types::Transaction NormPutTx(const std::string& key, const std::string& value, int64_t fee = kFee) {
  types::NormAction action;
  action.set_ty(types::NormActionPut);
  action.mutable_nput()->set_key(key);
  action.mutable_nput()->set_value(value);
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_payload(types::Encode(action));
  tx.set_fee(fee);
  tx.set_nonce(42);
  types::Sign(&tx, 1, *TestKey());
  return tx;
}

types::Query NormGet(const std::string& key) {
  types::Query q;
  q.set_execer("norm");
  q.set_funcname("NormGet");
  q.set_payload(key);
  return q;
}

class DevNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { types::SilenceLibraryLogs(); }

  // Starts a node with `options` on 127.0.0.1 and a port of the system's choice.
  void Start(NodeOptions options = {}) {
    options.listen = "127.0.0.1:0";
    node_ = std::make_unique<DevNode>(options, [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line);
    });
    ASSERT_FALSE(node_->Start());
    ASSERT_EQ(node_->address(), "127.0.0.1:" + std::to_string(node_->port()));
    stub_ = types::grpcservice::NewStub(
        grpc::CreateChannel(node_->address(), grpc::InsecureChannelCredentials()));
  }

  types::Reply Send(const types::Transaction& tx) {
    grpc::ClientContext ctx;
    types::Reply reply;
    grpc::Status st = stub_->SendTransaction(&ctx, tx, &reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return reply;
  }

  types::Reply Query(const types::Query& q) {
    grpc::ClientContext ctx;
    types::Reply reply;
    grpc::Status st = stub_->QueryChain(&ctx, q, &reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return reply;
  }

  types::Header LastHeader() {
    grpc::ClientContext ctx;
    types::Header header;
    grpc::Status st = stub_->GetLastHeader(&ctx, types::ReqNil(), &header);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return header;
  }

  std::pair<grpc::Status, std::string> BlockHash(int64_t height) {
    grpc::ClientContext ctx;
    types::ReqInt req;
    req.set_height(height);
    types::ReplyHash reply;
    grpc::Status st = stub_->GetBlockHash(&ctx, req, &reply);
    return {st, reply.hash()};
  }

  types::BlockOverview Overview(const std::string& hash) {
    grpc::ClientContext ctx;
    types::ReqHash req;
    req.set_hash(hash);
    types::BlockOverview reply;
    grpc::Status st = stub_->GetBlockOverview(&ctx, req, &reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return reply;
  }

  std::pair<grpc::Status, types::TransactionDetail> QueryTx(const std::string& hash) {
    grpc::ClientContext ctx;
    types::ReqHash req;
    req.set_hash(hash);
    types::TransactionDetail reply;
    grpc::Status st = stub_->QueryTransaction(&ctx, req, &reply);
    return {st, reply};
  }

  // Waits up to 10 s for the tip to reach `height`.
  types::Header AwaitHeight(int64_t height) {
    types::Header header;
    for (int i = 0; i < 1000; ++i) {
      header = LastHeader();
      if (header.height() >= height) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return header;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

  std::unique_ptr<DevNode> node_;
  std::unique_ptr<types::grpcservice::Stub> stub_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(DevNodeTest, StoredValueComesBackAfterTwoLeadingBytes) {
  Start();
  struct Case {
    std::string value;
    std::string msg_prefix;  // tag 0x0a and the varint length
  };
  const std::vector<Case> cases = {
      {"v", std::string("\x0a\x01", 2)},
      {"", std::string("\x0a\x00", 2)},
      {std::string(127, 'x'), std::string("\x0a\x7f", 2)},
      {std::string(200, 'y'), std::string("\x0a\xc8\x01", 3)},
      {std::string("\xff\x00\xfe", 3), std::string("\x0a\x03", 2)},
  };
  for (const Case& c : cases) {
    const std::string key = "key-" + std::to_string(c.value.size()) + c.value.substr(0, 1);
    types::Reply put = Send(NormPutTx(key, c.value));
    EXPECT_TRUE(put.isok()) << put.msg();
    types::Reply get = Query(NormGet(key));
    EXPECT_TRUE(get.isok());
    EXPECT_EQ(get.msg(), c.msg_prefix + c.value);
  }
  // A second write of a key replaces its value.
  EXPECT_TRUE(Send(NormPutTx("k", "first")).isok());
  EXPECT_TRUE(Send(NormPutTx("k", "second")).isok());
  EXPECT_EQ(Query(NormGet("k")).msg(), "\x0a\x06second");
}

TEST_F(DevNodeTest, RefusedTransactionsAnswerTheErrorAndStoreNothing) {
  Start();
  types::Transaction bad_sig = NormPutTx("k", "v");
  bad_sig.mutable_signature()->mutable_signature()->back() ^= 1;
  types::Transaction changed_after_signing = NormPutTx("k", "v");
  changed_after_signing.set_nonce(43);
  types::Transaction unsigned_tx = NormPutTx("k", "v");
  unsigned_tx.clear_signature();
  types::Transaction bad_execer = NormPutTx("k", "v");
  bad_execer.set_execer("nope");
  types::Sign(&bad_execer, 1, *TestKey());
  types::Transaction not_a_put = NormPutTx("k", "v");
  not_a_put.set_payload(std::string("\x28\x02", 2));  // ty 2, no member
  types::Sign(&not_a_put, 1, *TestKey());

  struct Case {
    const char* name;
    types::Transaction tx;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"bad signature", bad_sig, "ErrSign"},
      {"changed after signing", changed_after_signing, "ErrSign"},
      {"unsigned", unsigned_tx, "ErrSign"},
      {"fee too low", NormPutTx("k", "v", 99999), "ErrTxFeeTooLow"},
      {"executor not allowed", bad_execer, "ErrExecNameNotAllow"},
      {"not a put", not_a_put, "ErrActionNotSupport"},
  };
  for (const Case& c : cases) {
    types::Reply reply = Send(c.tx);
    EXPECT_FALSE(reply.isok()) << c.name;
    EXPECT_EQ(reply.msg(), c.msg) << c.name;
  }
  types::Reply get = Query(NormGet("k"));
  EXPECT_FALSE(get.isok());
  EXPECT_EQ(get.msg(), "ErrNotFound");
}

TEST_F(DevNodeTest, MinimumFeeIsTheFlagsValue) {
  NodeOptions options;
  options.min_fee = 2000000;
  Start(options);
  EXPECT_EQ(Send(NormPutTx("k", "v")).msg(), "ErrTxFeeTooLow");
  EXPECT_TRUE(Send(NormPutTx("k", "v", 2000000)).isok());
}

TEST_F(DevNodeTest, QueriesOtherThanAStoredNormGet) {
  Start();
  types::Query other_func = NormGet("k");
  other_func.set_funcname("NormHas");
  types::Query other_execer = NormGet("k");
  other_execer.set_execer("coins");
  EXPECT_EQ(Query(NormGet("absent")).msg(), "ErrNotFound");
  EXPECT_EQ(Query(other_func).msg(), "ErrQueryNotSupport");
  EXPECT_EQ(Query(other_execer).msg(), "ErrQueryNotSupport");
  EXPECT_FALSE(Query(other_func).isok());
}

TEST_F(DevNodeTest, SendToAddressAnswersTheHashOfTheWalletsCommittedTransfer) {
  struct Case {
    int64_t reply_bytes;
    size_t want;
  };
  for (const Case& c : std::vector<Case>{{32, 32}, {0, 0}, {5, 5}, {70, 70}}) {
    NodeOptions options;
    options.reply_bytes = c.reply_bytes;
    Start(options);
    types::ReqWalletSendToAddress req;
    req.set_from("1From");
    req.set_to("1To");
    req.set_amount(123450000);
    req.set_note("test");
    grpc::ClientContext ctx;
    types::ReplyHash reply;
    ASSERT_TRUE(stub_->SendToAddress(&ctx, req, &reply).ok());
    // The transfer is in block 1; the answer is its hash, repeated or cut to the length asked.
    types::BlockOverview block = Overview(LastHeader().hash());
    ASSERT_EQ(block.txhashes_size(), 1);
    const std::string hash = block.txhashes(0);
    ASSERT_EQ(reply.hash().size(), c.want);
    for (size_t i = 0; i < c.want; ++i) {
      ASSERT_EQ(reply.hash()[i], hash[i % 32]) << "byte " << i;
    }
    auto [status, detail] = QueryTx(hash);
    ASSERT_TRUE(status.ok()) << status.error_message();
    const types::Transaction& tx = detail.tx();
    EXPECT_EQ(types::Hash(tx), hash);
    EXPECT_TRUE(types::CheckSign(tx));
    EXPECT_FALSE(types::Check(tx, options.min_fee));
    EXPECT_EQ(tx.execer(), "coins");
    EXPECT_EQ(tx.to(), "1To");
    EXPECT_EQ(detail.amount(), 123450000);
    EXPECT_EQ(detail.actionname(), "transfer");
    types::CoinsAction action;
    ASSERT_FALSE(types::Decode(tx.payload(), &action));
    EXPECT_EQ(action.transfer().note(), "test");
  }
}

TEST_F(DevNodeTest, WalletKeyComesFromItsFileAndAnUnusableFileStopsTheStart) {
  const std::string dir = ::testing::TempDir();
  struct Case {
    std::string name;
    std::string content;  // nothing written when empty
    bool starts;
  };
  const std::vector<Case> cases = {
      {"good", "0x" + std::string(62, '0') + "07\n", true},
      {"missing", "", false},
      {"not hex", std::string(64, 'z'), false},
      {"short", "0707", false},
      {"zero scalar", std::string(64, '0'), false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/devnode_wallet_" + std::to_string(&c - cases.data());
    std::remove(path.c_str());
    if (!c.content.empty()) std::ofstream(path) << c.content;
    NodeOptions options;
    options.listen = "127.0.0.1:0";
    options.wallet_key_file = path;
    DevNode node(options, [](std::string_view) {});
    common::Error err = node.Start();
    EXPECT_EQ(!err, c.starts) << c.name << ": " << err.str();
    if (err && !c.content.empty()) {
      EXPECT_THAT(err.str(), ::testing::HasSubstr(path)) << c.name;
      EXPECT_THAT(err.str(), ::testing::Not(::testing::HasSubstr(c.content.substr(0, 8))))
          << c.name;
    }
  }
  // The good file's key signs the transfers.
  NodeOptions options;
  options.wallet_key_file = dir + "/devnode_wallet_0";
  Start(options);
  grpc::ClientContext ctx;
  types::ReplyHash reply;
  ASSERT_TRUE(stub_->SendToAddress(&ctx, types::ReqWalletSendToAddress(), &reply).ok());
  EXPECT_EQ(QueryTx(reply.hash()).second.tx().signature().pubkey(), TestKey()->PubKey()->Bytes());
}

TEST_F(DevNodeTest, ReplyLargerThanTheClientsReceiveLimitIsSent) {
  NodeOptions options;
  options.reply_bytes = 5 << 20;
  Start(options);
  grpc::ClientContext ctx;
  types::ReplyHash reply;
  EXPECT_EQ(stub_->SendToAddress(&ctx, types::ReqWalletSendToAddress(), &reply).error_code(),
            grpc::StatusCode::RESOURCE_EXHAUSTED);
}

TEST_F(DevNodeTest, StatusFlagFailsTheThreeMethods) {
  NodeOptions options;
  options.status = StatusFlag{14, "node down"};
  Start(options);
  grpc::ClientContext c1, c2, c3;
  types::ReplyHash hash;
  types::Reply r2, r3;
  std::vector<grpc::Status> got = {
      stub_->SendToAddress(&c1, types::ReqWalletSendToAddress(), &hash),
      stub_->SendTransaction(&c2, NormPutTx("k", "v"), &r2),
      stub_->QueryChain(&c3, NormGet("k"), &r3),
  };
  for (const grpc::Status& st : got) {
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(st.error_message(), "node down");
  }
}

TEST_F(DevNodeTest, RefuseFlagAnswersItsTextAndStoresNothing) {
  for (std::string text : {"full", ""}) {
    NodeOptions options;
    options.refuse = text;
    Start(options);
    types::Reply reply = Send(NormPutTx("k", "v"));
    EXPECT_FALSE(reply.isok());
    EXPECT_EQ(reply.msg(), text);
    EXPECT_EQ(Query(NormGet("k")).msg(), "ErrNotFound");
  }
}

TEST_F(DevNodeTest, DelayedRepliesDoNotHoldEachOtherUp) {
  constexpr int kCalls = 8;
  constexpr auto kDelay = std::chrono::milliseconds(400);
  NodeOptions options;
  options.delay_ms = kDelay.count();
  Start(options);
  LastHeader();  // connected (a query that is not delayed) before the clock starts

  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> callers;
  std::vector<int> ok(kCalls, 0);  // not vector<bool>: each thread writes its own element
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      grpc::ClientContext ctx;
      types::Reply reply;
      ok[i] = stub_->QueryChain(&ctx, NormGet("k"), &reply).ok();
    });
  }
  for (std::thread& t : callers) t.join();
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_THAT(ok, ::testing::Each(1));
  EXPECT_GE(elapsed, kDelay);
  // One after the other they would take kCalls * kDelay; a wide margin keeps this stable.
  EXPECT_LT(elapsed, kCalls * kDelay / 2);

  // A caller that gives up before the delay sees its deadline, not an answer.
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kDelay / 4);
  types::Reply reply;
  EXPECT_EQ(stub_->QueryChain(&ctx, NormGet("k"), &reply).error_code(),
            grpc::StatusCode::DEADLINE_EXCEEDED);
}

// --delay-us keeps its own time: a delay finer than gRPC's alarms (whole milliseconds), added
// to --delay-ms.
TEST_F(DevNodeTest, MicrosecondDelays) {
  constexpr auto kDelay = std::chrono::microseconds(1000 + 700);
  NodeOptions options;
  options.delay_ms = 1;
  options.delay_us = 700;
  Start(options);
  LastHeader();
  std::vector<std::chrono::steady_clock::duration> took;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    grpc::ClientContext ctx;
    types::Reply reply;
    ASSERT_TRUE(stub_->QueryChain(&ctx, NormGet("k"), &reply).ok());
    took.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(took.begin(), took.end());
  EXPECT_GE(took.front(), kDelay);
  // Far from a millisecond more (a wide margin for a busy machine).
  EXPECT_LT(took[took.size() / 2], kDelay + std::chrono::milliseconds(20));
}

TEST_F(DevNodeTest, OtherMethodsAreUnimplementedAndNotCounted) {
  Start();
  grpc::ClientContext c1, c2;
  types::PeerList peers;
  types::WalletStatus status;
  EXPECT_EQ(stub_->GetPeerInfo(&c1, types::ReqNil(), &peers).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(stub_->GetWalletStatus(&c2, types::ReqNil(), &status).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);
  Query(NormGet("k"));
  node_->Shutdown();
  EXPECT_EQ(node_->calls_served(), 1);
}

// Calls on one connection beyond NodeOptions::max_streams wait on the client's side while the
// node serves other connections; a call whose request never came is neither worked on nor
// counted.
TEST_F(DevNodeTest, CallsBeyondTheStreamLimitOfAConnectionWaitForOneToEnd) {
  constexpr int kMaxStreams = 3;
  NodeOptions options;
  options.max_streams = kMaxStreams;
  options.log_requests = true;
  Start(options);
  // A connection of its own, not the one the fixture's channel shares through gRPC's pool.
  grpc::ChannelArguments own_connection;
  own_connection.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto crowded = grpc::CreateCustomChannel(node_->address(), grpc::InsecureChannelCredentials(),
                                           own_connection);
  auto crowded_stub = types::grpcservice::NewStub(crowded);
  auto query = [](types::grpcservice::Stub* stub, std::chrono::milliseconds wait) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + wait);
    types::Reply reply;
    return stub->QueryChain(&ctx, NormGet("k"), &reply).error_code();
  };
  // Connected, so the client knows the node's limit before it opens the calls.
  ASSERT_EQ(query(crowded_stub.get(), std::chrono::seconds(10)), grpc::StatusCode::OK);
  grpc::GenericStub generic(crowded);
  grpc::CompletionQueue cq;
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::GenericClientAsyncReaderWriter>> half_open;
  for (int i = 0; i < kMaxStreams; ++i) {  // headers only, never a request
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    half_open.push_back(
        generic.PrepareCall(contexts.back().get(), "/types.grpcservice/SendTransaction", &cq));
    half_open.back()->StartCall(nullptr);
  }
  void* tag = nullptr;
  bool ok = false;
  for (int i = 0; i < kMaxStreams; ++i) ASSERT_TRUE(cq.Next(&tag, &ok) && ok);
  EXPECT_EQ(query(crowded_stub.get(), std::chrono::milliseconds(300)),
            grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(query(stub_.get(), std::chrono::seconds(10)), grpc::StatusCode::OK);
  contexts[0]->TryCancel();
  EXPECT_EQ(query(crowded_stub.get(), std::chrono::seconds(10)), grpc::StatusCode::OK);
  for (auto& ctx : contexts) ctx->TryCancel();
  std::vector<grpc::Status> statuses(half_open.size());
  for (size_t i = 0; i < half_open.size(); ++i) half_open[i]->Finish(&statuses[i], nullptr);
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  node_->Shutdown();
  EXPECT_EQ(node_->calls_served(), 3);
  EXPECT_THAT(Lines(), ElementsAre("QueryChain execer=norm funcName=NormGet payload=6b",
                                   "QueryChain execer=norm funcName=NormGet payload=6b",
                                   "QueryChain execer=norm funcName=NormGet payload=6b"));
}

TEST_F(DevNodeTest, LogRequestsPrintsOneLinePerRequest) {
  NodeOptions options;
  options.log_requests = true;
  options.status = StatusFlag{13, ""};  // requests are logged also when the answer fails
  Start(options);
  types::ReqWalletSendToAddress req;
  req.set_from("A");
  req.set_to("B");
  req.set_amount(-150000000);
  req.set_note("n o");
  req.set_istoken(true);
  grpc::ClientContext c1, c2, c3;
  types::ReplyHash hash;
  types::Reply r2, r3;
  (void)stub_->SendToAddress(&c1, req, &hash);
  (void)stub_->SendTransaction(&c2, NormPutTx("k\x01", std::string("\x00\xff", 2)), &r2);
  (void)stub_->QueryChain(&c3, NormGet("k\x01"), &r3);
  const std::string signer = common::Bytes2Hex(TestKey()->PubKey()->Bytes());
  EXPECT_THAT(Lines(),
              ElementsAre("SendToAddress from=A to=B amount=-150000000 note=n o istoken=1",
                          "SendTransaction execer=norm fee=1000000 nonce=42 sigty=1 signer=" +
                              signer + " key=6b01 value=00ff",
                          "QueryChain execer=norm funcName=NormGet payload=6b01"));
}

TEST_F(DevNodeTest, SecondNodeOnTheSameAddressFailsToStart) {
  Start();
  NodeOptions options;
  options.listen = node_->address();
  DevNode second(options, [](std::string_view) {});
  EXPECT_TRUE(second.Start());
}

// A norm put with its own nonce, so that equal keys and values still make different hashes.
types::Transaction NumberedPut(int64_t nonce) {
  types::Transaction tx = NormPutTx("key" + std::to_string(nonce), "v" + std::to_string(nonce));
  tx.set_nonce(nonce);
  types::Sign(&tx, 1, *TestKey());
  return tx;
}

TEST_F(DevNodeTest, InstantMiningCommitsEachWriteBeforeItsAnswer) {
  Start();
  types::Header genesis = LastHeader();
  EXPECT_EQ(genesis.height(), 0);
  EXPECT_EQ(BlockHash(0).second, genesis.hash());

  const types::Transaction tx = NormPutTx("k", "v");
  ASSERT_TRUE(Send(tx).isok());
  types::Header tip = LastHeader();
  EXPECT_EQ(tip.height(), 1);
  EXPECT_EQ(tip.txcount(), 1);
  EXPECT_EQ(tip.parenthash(), genesis.hash());
  EXPECT_NE(tip.statehash(), genesis.statehash());
  EXPECT_EQ(BlockHash(1).second, tip.hash());

  auto [status, detail] = QueryTx(types::Hash(tx));
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(detail.height(), 1);
  EXPECT_EQ(detail.index(), 0);
  EXPECT_EQ(detail.blocktime(), tip.blocktime());
  EXPECT_EQ(detail.receipt().ty(), 2);  // ExecOk
  EXPECT_EQ(types::Encode(detail.tx()), types::Encode(tx));
  EXPECT_EQ(Query(NormGet("k")).msg(), "\x0a\x01v");

  // The same transaction again is a duplicate of a committed one; nothing changes.
  types::Reply again = Send(tx);
  EXPECT_FALSE(again.isok());
  EXPECT_EQ(again.msg(), "ErrTxExist");
  EXPECT_EQ(LastHeader().height(), 1);

  grpc::ClientContext c1, c2;
  types::Reply sync, version;
  ASSERT_TRUE(stub_->IsSync(&c1, types::ReqNil(), &sync).ok());
  EXPECT_TRUE(sync.isok());
  ASSERT_TRUE(stub_->Version(&c2, types::ReqNil(), &version).ok());
  EXPECT_TRUE(version.isok());
  EXPECT_THAT(version.msg(), ::testing::StartsWith("chainperf-devnode"));
}

TEST_F(DevNodeTest, PendingTransactionsWaitInTheMempoolUntilTheirBlock) {
  NodeOptions options;
  options.block_ms = 3'600'000;  // no block during the test
  options.mempool_size = 2;
  Start(options);
  const types::Transaction first = NumberedPut(1), second = NumberedPut(2);
  ASSERT_TRUE(Send(first).isok());
  ASSERT_TRUE(Send(second).isok());
  struct Case {
    const char* name;
    types::Transaction tx;
    std::string msg;
  };
  for (const Case& c : std::vector<Case>{{"duplicate", first, "ErrDupTx"},
                                         {"full", NumberedPut(3), "ErrMemFull"}}) {
    types::Reply reply = Send(c.tx);
    EXPECT_FALSE(reply.isok()) << c.name;
    EXPECT_EQ(reply.msg(), c.msg) << c.name;
  }
  grpc::ClientContext ctx;
  types::ReplyTxList pool;
  ASSERT_TRUE(stub_->GetMemPool(&ctx, types::ReqNil(), &pool).ok());
  ASSERT_EQ(pool.txs_size(), 2);
  EXPECT_EQ(types::Hash(pool.txs(0)), types::Hash(first));
  EXPECT_EQ(types::Hash(pool.txs(1)), types::Hash(second));

  // Written only when the block is made.
  EXPECT_EQ(Query(NormGet("key1")).msg(), "ErrNotFound");
  auto [status, detail] = QueryTx(types::Hash(first));
  EXPECT_EQ(status.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_THAT(status.error_message(), ::testing::HasSubstr("in the mempool"));
  EXPECT_EQ(LastHeader().height(), 0);
  EXPECT_EQ(BlockHash(1).first.error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(DevNodeTest, IntervalMiningCommitsInArrivalOrderAtMostBlockTxsABlock) {
  NodeOptions options;
  options.block_ms = 150;
  options.block_txs = 3;
  Start(options);
  std::vector<std::string> sent;
  for (int i = 1; i <= 7; ++i) {
    types::Transaction tx = NumberedPut(i);
    ASSERT_TRUE(Send(tx).isok());
    sent.push_back(types::Hash(tx));
  }
  std::vector<std::string> committed;
  for (int64_t h = 1; committed.size() < sent.size() && h <= 20; ++h) {
    AwaitHeight(h);
    auto [status, hash] = BlockHash(h);
    ASSERT_TRUE(status.ok()) << status.error_message();
    types::BlockOverview block = Overview(hash);
    EXPECT_LE(block.txcount(), 3);
    EXPECT_GE(block.txcount(), 1);  // no empty blocks
    committed.insert(committed.end(), block.txhashes().begin(), block.txhashes().end());
  }
  EXPECT_EQ(committed, sent);
  EXPECT_EQ(Query(NormGet("key7")).msg(), "\x0a\x02v7");
}

TEST_F(DevNodeTest, DroppedTransactionsAreAnsweredButNeverCommitted) {
  NodeOptions options;
  options.drop_every = 2;
  Start(options);
  std::vector<std::string> hashes;
  for (int i = 1; i <= 4; ++i) {
    types::Transaction tx = NumberedPut(i);
    EXPECT_TRUE(Send(tx).isok());
    hashes.push_back(types::Hash(tx));
  }
  EXPECT_EQ(LastHeader().height(), 2);
  EXPECT_EQ(QueryTx(hashes[1]).first.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(Query(NormGet("key2")).msg(), "ErrNotFound");

  types::ReqHashes req;
  for (const std::string& h : {hashes[0], hashes[1], std::string(32, '\x01'), hashes[2]}) {
    req.add_hashes(h);
  }
  grpc::ClientContext ctx;
  types::TransactionDetails details;
  ASSERT_TRUE(stub_->GetTransactionByHashes(&ctx, req, &details).ok());
  ASSERT_EQ(details.txs_size(), 4);
  EXPECT_EQ(types::Hash(details.txs(0).tx()), hashes[0]);
  EXPECT_FALSE(details.txs(1).has_tx());
  EXPECT_FALSE(details.txs(2).has_tx());
  EXPECT_EQ(details.txs(3).height(), 2);
}

TEST_F(DevNodeTest, VerifyFalseAcceptsABadSignature) {
  NodeOptions options;
  options.verify = false;
  Start(options);
  types::Transaction tx = NormPutTx("k", "v");
  tx.mutable_signature()->mutable_signature()->back() ^= 1;
  EXPECT_TRUE(Send(tx).isok());
  EXPECT_EQ(Send(NormPutTx("k", "v", 1)).msg(), "ErrTxFeeTooLow");  // the other checks stay
}

TEST_F(DevNodeTest, UndecodableRequestsAreInvalidArgument) {
  Start();
  grpc::GenericStub generic(
      grpc::CreateChannel(node_->address(), grpc::InsecureChannelCredentials()));
  const std::string truncated(
      "\x0a\x05"
      "ab",
      4);  // field 1 says 5 bytes, 2 follow
  for (std::string method : {"GetBlockHash", "GetBlockOverview", "QueryTransaction",
                             "GetTransactionByHashes", "GetLastHeader", "SendTransaction"}) {
    grpc::ClientContext ctx;
    grpc::Slice slice(truncated);
    grpc::ByteBuffer request(&slice, 1), response;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    grpc::Status status;
    generic.UnaryCall(&ctx, "/types.grpcservice/" + method, grpc::StubOptions(), &request,
                      &response, [&](grpc::Status st) {
                        std::lock_guard<std::mutex> lock(mu);
                        status = std::move(st);
                        done = true;
                        cv.notify_one();
                      });
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return done; });
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << method;
    EXPECT_THAT(status.error_message(), ::testing::StartsWith("cannot decode ")) << method;
  }
}

TEST_F(DevNodeTest, StallHoldsCallsAndBlocksAndAnswersThemAfterwards) {
  NodeOptions options;
  options.stall_after_ms = 300;
  options.stall_ms = 700;
  const auto start = std::chrono::steady_clock::now();
  Start(options);
  ASSERT_TRUE(Send(NumberedPut(1)).isok());  // before the stall
  std::this_thread::sleep_until(start + std::chrono::milliseconds(450));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send(NumberedPut(2)).isok());  // in the stall: answered after it
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_GE(answered - sent, std::chrono::milliseconds(300));
  EXPECT_GE(answered - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(LastHeader().height(), 2);
}

TEST_F(DevNodeTest, ConcurrentWritersAreAllCommittedInAnUnbrokenChain) {
  constexpr int kThreads = 8, kEach = 25;
  Start();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(Send(NumberedPut(t * kEach + i + 1)).isok());
    });
  }
  for (std::thread& w : writers) w.join();
  types::Header tip = LastHeader();
  int64_t txs = 0;
  std::string child_parent = tip.hash();
  for (int64_t h = tip.height(); h >= 1; --h) {
    auto [status, hash] = BlockHash(h);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(hash, child_parent);
    types::BlockOverview block = Overview(hash);
    txs += block.txcount();
    child_parent = block.head().parenthash();
  }
  EXPECT_EQ(child_parent, BlockHash(0).second);
  EXPECT_EQ(txs, kThreads * kEach);
  node_->Shutdown();
  EXPECT_EQ(node_->chain().committed_txs(), kThreads * kEach);
}

}  // namespace
}  // namespace devnode
