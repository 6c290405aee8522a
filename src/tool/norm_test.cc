#include "tool/norm.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common.pb.h"
#include "common/console.h"
#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "tool/node.h"
#include "tool/privkey.h"
#include "transaction.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/sign.h"

namespace tool {
namespace {

// A node whose QueryChain answers whatever reply the test sets, so that NormGet meets replies
// the development node never gives (shorter than the two bytes it drops).
class ScriptedNode final : public types::grpcservice::CallbackService {
 public:
  void SetReply(bool is_ok, const std::string& msg) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_.set_isok(is_ok);
    reply_.set_msg(msg);
  }

  grpc::ServerUnaryReactor* QueryChain(grpc::CallbackServerContext* context,
                                       const types::Query* /*request*/,
                                       types::Reply* response) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      *response = reply_;
    }
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  std::mutex mu_;
  types::Reply reply_;
};

TEST(NormGetReplyTest, PrintsWhatFollowsTheTwoLeadingBytes) {
  ScriptedNode node;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.1.2:8802", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&node);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(port, 0) << "127.0.1.2:8802 is taken";

  std::string out, err;
  common::SetOutputSink([&](common::Stream s, std::string_view text) {
    (s == common::Stream::kOut ? out : err).append(text);
  });
  createConn("127.0.1.2");

  struct Case {
    bool is_ok;
    std::string msg;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {true,
       "\x0a\x03"
       "abc",
       "GetValue = abc\n", ""},
      {true, std::string("\x0a\x00", 2), "GetValue = \n", ""},  // exactly two bytes
      {true, "\x0a", "GetValue = \n", ""},                      // shorter: the label alone
      {true, "", "GetValue = \n", ""},
      {true, std::string("\x0a\x02\xff\x00", 4), std::string("GetValue = \xff\x00\n", 14), ""},
      {false, "abc", "", "abc\n"},
      {false, "", "", "\n"},
  };
  for (const Case& tc : cases) {
    node.SetReply(tc.is_ok, tc.msg);
    out.clear();
    err.clear();
    NormGet("k");
    EXPECT_EQ(out, tc.out) << tc.msg.size();
    EXPECT_EQ(err, tc.err) << tc.msg.size();
  }
  common::SetOutputSink(nullptr);
  server->Shutdown();
}

// The node answers a value as one length-delimited field 1; a value of 128 bytes or more has a
// length of two bytes or more, which dropping two bytes would cut.
TEST(NormGetValueTest, FieldBytesOrTheReplyWithoutTwoBytes) {
  const std::string v200(200, 'v');
  const std::string v16384(16384, 'w');
  struct Case {
    std::string msg;
    std::string value;
  };
  const Case cases[] = {
      {std::string("\x0a\x03") + "abc", "abc"},
      {std::string("\x0a\x00", 2), ""},
      {std::string("\x0a\x7f") + std::string(127, 'x'), std::string(127, 'x')},
      {std::string("\x0a\xc8\x01") + v200, v200},
      {std::string("\x0a\x80\x80\x01") + v16384, v16384},
      // Not one whole field 1: the two leading bytes are dropped, as always.
      {std::string("\x0a\xc8\x01") + v200 + "!", std::string("\x01") + v200 + "!"},  // longer
      {std::string("\x0a\xc8\x01") + v200.substr(1), std::string("\x01") + v200.substr(1)},
      {std::string("\x12\xc8\x01") + v200, std::string("\x01") + v200},          // field 2
      {std::string("\x0a\x83\x00", 3) + "abc", std::string("\x00", 1) + "abc"},  // not shortest
      {std::string("\x0a\xff\xff\xff\xff\xff\x01", 7), "\xff\xff\xff\xff\x01"},  // too long
      {std::string("\x0a\xc8"), ""},                                             // length cut short
      {std::string("\x0a\x05") + "abc", "abc"},
      {"\x0a", ""},
      {"", ""},
      {"xyz", "z"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(NormGetValue(tc.msg), tc.value) << tc.msg.size();
  }
}

// The largest write is counted exactly: the same size as a signed write with the largest nonce,
// give or take the length of the signature, which varies.
TEST(MaxNormWriteBytesTest, MatchesTheEncoding) {
  constexpr std::string_view kKey =
      "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  common::crypto::PrivKeyPtr priv = getprivkey(kKey);
  for (uint64_t letters :
       {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{16383}, uint64_t{16384},
        uint64_t{2097151}, uint64_t{2097152}, MaxNormPerfSize(), MaxNormPerfSize() + 1}) {
    types::NormAction action;
    action.set_ty(types::NormActionPut);
    action.mutable_nput()->set_key(std::string(20, 'k'));
    action.mutable_nput()->set_value(std::string(letters, 'v'));
    types::Transaction tx;
    tx.set_execer("norm");
    tx.set_payload(types::Encode(action));
    tx.set_fee(1000000);
    tx.set_nonce(INT64_MAX);
    types::Sign(&tx, 1, *priv);
    const uint64_t shorter_signature = 72 - tx.signature().signature().size();
    EXPECT_EQ(types::Size(tx) + shorter_signature, MaxNormWriteBytes(letters)) << letters;
  }
  EXPECT_LE(MaxNormWriteBytes(MaxNormPerfSize()), kNodeMaxRequestBytes);
  EXPECT_GT(MaxNormWriteBytes(MaxNormPerfSize() + 1), kNodeMaxRequestBytes);
}

// A size whose writes could never reach the node is refused before anything is built or sent:
// `c` is not touched.
TEST(NormPerfTest, RefusesSizesBeyondTheNodesLimit) {
  std::string out, err;
  common::SetOutputSink([&](common::Stream s, std::string_view text) {
    (s == common::Stream::kOut ? out : err).append(text);
  });
  const std::string largest = std::to_string(MaxNormPerfSize());
  for (const std::string& size :
       {std::string("10000000000"), std::string("2000000000"),
        std::to_string(MaxNormPerfSize() + 1), std::string("9223372036854775807")}) {
    out.clear();
    err.clear();
    NormPerf("key", size, "1", "1");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "invalid size \"" + size +
                       "\": a write would exceed the node's 4194304-byte request limit; the "
                       "largest size is " +
                       largest + "\n");
  }
  common::SetOutputSink(nullptr);
}

}  // namespace
}  // namespace tool
