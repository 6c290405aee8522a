// The requests of the workloads that need no signer: which method, how answers are read, and
// the bytes sent.
#include "bench/workload.h"

#include <gtest/gtest.h>

#include "common.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "wallet.pb.h"

namespace bench {
namespace {

std::vector<std::string> Take(RequestSource* source, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    Request r;
    EXPECT_TRUE(source->TryTake(static_cast<uint64_t>(i), &r));
    EXPECT_EQ(r.hash, "");
    out.push_back(r.bytes);
  }
  return out;
}

TEST(MakeRequestsTest, TransferSendsOneFixedRequestReadAsReplyHash) {
  Options o;
  o.workload = Workload::kTransfer;
  o.from = "from-address";
  o.to = "to-address";
  o.amount = 12345;
  const Requests r = MakeRequests(o, {}, {}, 1, nullptr);
  ASSERT_EQ(r.routes.size(), 1u);
  EXPECT_EQ(r.routes[0].method, "/types.grpcservice/SendToAddress");
  EXPECT_EQ(r.routes[0].reply, ReplyKind::kReplyHash);
  EXPECT_EQ(r.signers, nullptr);
  const std::vector<std::string> sent = Take(r.source.get(), 2);
  EXPECT_EQ(sent[0], sent[1]);
  types::ReqWalletSendToAddress req;
  ASSERT_FALSE(types::Decode(sent[0], &req));
  EXPECT_EQ(req.from(), "from-address");
  EXPECT_EQ(req.to(), "to-address");
  EXPECT_EQ(req.amount(), 12345);
  EXPECT_EQ(req.note(), "bench");
}

TEST(MakeRequestsTest, GetQueriesTheKeysInTurn) {
  Options o;
  o.workload = Workload::kGet;
  const Requests r = MakeRequests(o, {}, {"k1", "k2"}, 1, nullptr);
  ASSERT_EQ(r.routes.size(), 1u);
  EXPECT_EQ(r.routes[0].method, "/types.grpcservice/QueryChain");
  EXPECT_EQ(r.routes[0].reply, ReplyKind::kReply);
  EXPECT_EQ(Take(r.source.get(), 3),
            (std::vector<std::string>{EncodeQuery("k1"), EncodeQuery("k2"), EncodeQuery("k1")}));
  EXPECT_NE(EncodeQuery("k1"), EncodeQuery("k2"));
}

// A mix's requests: each arrival's on the route of the workload drawn for it, its bytes that
// workload's, and a shard's arrival the whole run's arrival of the same number.
TEST(MakeRequestsTest, AMixSendsEachArrivalsWorkloadOnItsRoute) {
  Options o;
  ASSERT_FALSE(SetWorkload("mix", &o));
  o.mix = *ParseMix("get=3,transfer=1");
  o.from = "a";
  o.to = "b";
  o.key_choice = *ParseKeyDist("uniform");
  o.key_choice.space = 10;
  const Requests whole = MakeRequests(o, {}, {}, 1, nullptr);
  ASSERT_EQ(whole.routes.size(), 2u);
  EXPECT_EQ(whole.routes[0].method, "/types.grpcservice/QueryChain");
  EXPECT_EQ(whole.routes[1].method, "/types.grpcservice/SendToAddress");
  EXPECT_EQ(whole.routes[1].reply, ReplyKind::kReplyHash);
  EXPECT_EQ(whole.signers, nullptr);
  o.timing.shard = {1, 3};
  const Requests shard = MakeRequests(o, {}, {}, 1, nullptr);
  const MixPicker picker(o.mix, o.timing.seed);
  int gets = 0;
  std::vector<Request> all(3000);
  for (uint64_t k = 0; k < all.size(); ++k) ASSERT_TRUE(whole.source->TryTake(k, &all[k]));
  for (uint64_t k = 0; k < all.size(); ++k) {
    const Request& r = all[k];
    EXPECT_EQ(r.route, picker.Pick(k));
    gets += r.route == 0;
    types::Query q;
    EXPECT_EQ(r.route == 0, !types::Decode(r.bytes, &q) && q.funcname() == types::kNormGetFunc)
        << k;
    if (k % 3 != 1) continue;
    Request s;
    ASSERT_TRUE(shard.source->TryTake(k / 3, &s));
    EXPECT_EQ(s.route, r.route) << k;
    EXPECT_EQ(s.bytes, r.bytes) << k;
  }
  EXPECT_NEAR(gets, 2250, 120);
}

}  // namespace
}  // namespace bench
