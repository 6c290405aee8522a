// Generic unary calls against a small server that echoes, fails or names the caller's
// connection: the reply's bytes and the status reach the caller, on both kinds of channel, with
// one call object reused; an unreachable node is Unavailable; each Connection is a connection.
#include "client/unary_call.h"

#include <grpcpp/generic/async_generic_service.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/node.h"

namespace client {
namespace {

// "/t/Echo" answers the request's bytes, "/t/Peer" the caller's address and port (one per
// connection), anything else NOT_FOUND.
class TestService final : public grpc::CallbackGenericService {
 public:
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    return new Reactor(ctx->method(), ctx->peer());
  }

 private:
  class Reactor final : public grpc::ServerGenericBidiReactor {
   public:
    Reactor(std::string method, std::string peer)
        : method_(std::move(method)), peer_(std::move(peer)) {
      StartRead(&request_);
    }
    void OnReadDone(bool ok) override {
      if (!ok) {
        Finish(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no request"));
      } else if (method_ == "/t/Echo") {
        reply_ = request_;
        StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
      } else if (method_ == "/t/Peer") {
        reply_ = RequestBuffer(peer_);
        StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
      } else {
        Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no method " + method_));
      }
    }
    void OnDone() override { delete this; }

   private:
    const std::string method_;
    const std::string peer_;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer reply_;
  };
};

class UnaryCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterCallbackGenericService(&service_);
    server_ = builder.BuildAndStart();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (server_ != nullptr) server_->Shutdown();
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  struct Outcome {
    grpc::StatusCode code;
    std::string message;
    std::string reply;
  };
  // One call of `method` with `request` on `channel` through `call`, waited for on a queue.
  static Outcome Call(const std::shared_ptr<grpc::Channel>& channel, UnaryCall* call,
                      const std::string& method, std::string_view request) {
    grpc::GenericStub stub(channel);
    grpc::CompletionQueue cq;
    call->Prepare(&stub, method, RequestBuffer(request), &cq);
    call->Start(call);
    void* tag = nullptr;
    bool ok = false;
    EXPECT_TRUE(cq.Next(&tag, &ok));
    EXPECT_EQ(tag, call);
    EXPECT_TRUE(ok);
    Outcome out{call->status().error_code(), call->status().error_message(), ""};
    if (call->status().ok()) {
      std::string_view bytes;
      EXPECT_TRUE(call->Reply(&bytes));
      EXPECT_EQ(call->reply_size(), bytes.size());
      out.reply = std::string(bytes);
    }
    call->Reset();
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
    return out;
  }

  TestService service_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

TEST_F(UnaryCallTest, RepliesAndStatusesReachTheCaller) {
  std::string large(3 << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>(i);
  const struct {
    const char* method;
    std::string request;
    grpc::StatusCode code;
    std::string message;
    std::string reply;
  } cases[] = {
      {"/t/Echo", "abc", grpc::StatusCode::OK, "", "abc"},
      {"/t/Echo", std::string("\0\xff\n", 3), grpc::StatusCode::OK, "", std::string("\0\xff\n", 3)},
      {"/t/Echo", "", grpc::StatusCode::OK, "", ""},
      {"/t/Echo", large, grpc::StatusCode::OK, "", large},
      {"/t/Nothing", "abc", grpc::StatusCode::NOT_FOUND, "no method /t/Nothing", ""},
  };
  for (const bool minimal : {false, true}) {
    const auto channel = minimal ? NewMinimalStackChannel(target()) : NewChannel(target());
    UnaryCall call;  // one object for every call, Reset between them
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " of " + std::to_string(c.request.size()) +
                   " bytes, minimal stack " + (minimal ? "yes" : "no"));
      const Outcome out = Call(channel, &call, c.method, c.request);
      EXPECT_EQ(out.code, c.code);
      EXPECT_EQ(out.message, c.message);
      EXPECT_TRUE(out.reply == c.reply);
    }
  }
}

TEST_F(UnaryCallTest, AnUnreachableNodeIsUnavailable) {
  const std::string gone = target();
  server_->Shutdown();
  server_.reset();
  for (const auto& channel : {NewChannel(gone), NewMinimalStackChannel(gone)}) {
    UnaryCall call;
    EXPECT_EQ(Call(channel, &call, "/t/Echo", "abc").code, grpc::StatusCode::UNAVAILABLE);
  }
}

// The node sees one connection per Connection: channels of the same one share it.
TEST_F(UnaryCallTest, EachConnectionIsAConnectionOfItsOwn) {
  const std::vector<std::pair<std::string, Connection>> channels = {
      {"shared", Connection::Shared()},      {"shared", Connection::Shared()},
      {"sender 0", Connection::Sender(0)},   {"sender 1", Connection::Sender(1)},
      {"sender 0", Connection::Sender(0)},   {"watcher 0", Connection::Watcher()},
      {"watcher 1", Connection::Watcher(1)}, {"mempool", Connection::MempoolReader()},
  };
  std::map<std::string, std::set<std::string>> peers;  // by name
  std::vector<std::shared_ptr<grpc::Channel>> held;    // all open at once
  for (const auto& [name, connection] : channels) {
    held.push_back(NewChannel(target(), connection));
    UnaryCall call;
    const Outcome out = Call(held.back(), &call, "/t/Peer", "");
    ASSERT_EQ(out.code, grpc::StatusCode::OK) << name;
    peers[name].insert(out.reply);
  }
  std::set<std::string> all;
  for (const auto& [name, of_name] : peers) {
    EXPECT_EQ(of_name.size(), 1u) << name;
    all.insert(of_name.begin(), of_name.end());
  }
  EXPECT_EQ(all.size(), peers.size());
}

}  // namespace
}  // namespace client
