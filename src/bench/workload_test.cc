// The requests of the workloads that need no signer: which method, how answers are read, and
// the bytes sent.
#include "bench/workload.h"

#include <gtest/gtest.h>

#include "types/codec.h"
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
  EXPECT_EQ(r.method, "/types.grpcservice/SendToAddress");
  EXPECT_EQ(r.reply, ReplyKind::kReplyHash);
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
  EXPECT_EQ(r.method, "/types.grpcservice/QueryChain");
  EXPECT_EQ(r.reply, ReplyKind::kReply);
  EXPECT_EQ(Take(r.source.get(), 3),
            (std::vector<std::string>{EncodeQuery("k1"), EncodeQuery("k2"), EncodeQuery("k1")}));
  EXPECT_NE(EncodeQuery("k1"), EncodeQuery("k2"));
}

}  // namespace
}  // namespace bench
