// The lean HTTP/2 transport (src/h2) against servers whose HTTP/2 nobody here wrote: the
// development node (gRPC C++), a grpc-go server and a Python grpcio server (tests/e2e/peers).
// Each case makes the same call through the lean client and through gRPC C++'s generic stub
// and expects the same status, message and reply from both, and what the server meant.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "h2/client.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/peers.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Result {
  int code = -1;
  std::string message;
  std::string reply;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "{code " << r.code << ", \"" << r.message << "\", " << r.reply.size()
            << " reply bytes}";
}

// The lean client, with calls that wait for their answer (20 s at most).
class Lean {
 public:
  explicit Lean(const std::string& ip)
      : client_(Settings(ip), [](void* tag, const h2::Status& s, std::string_view reply) {
          auto* p = static_cast<std::promise<Result>*>(tag);
          p->set_value({s.code, s.message, std::string(reply)});
          delete p;
        }) {}

  std::future<Result> Start(const std::string& method, const std::string& body) {
    auto* p = new std::promise<Result>;
    std::future<Result> f = p->get_future();
    paths_.push_back("/types.grpcservice/" + method);
    client_.Start(h2::NewCall(paths_.back(), body, p));
    client_.Flush();
    return f;
  }
  Result Call(const std::string& method, const std::string& body) {
    return Wait(Start(method, body));
  }
  static Result Wait(std::future<Result> f) {
    if (f.wait_for(20s) != std::future_status::ready) return {-2, "no answer in 20 s", ""};
    return f.get();
  }

 private:
  static h2::ClientSettings Settings(const std::string& ip) {
    h2::ClientSettings s;
    s.targets = {ip + ":8802"};
    return s;
  }
  std::deque<std::string> paths_;  // the calls point into them
  h2::Client client_;
};

// gRPC C++ as the reference: a generic unary call with an empty context.
class Grpc {
 public:
  explicit Grpc(const std::string& ip)
      : stub_(grpc::CreateChannel(ip + ":8802", grpc::InsecureChannelCredentials())) {}

  Result Call(const std::string& method, const std::string& body) {
    grpc::CompletionQueue cq;
    grpc::ClientContext context;
    grpc::Slice slice(body);
    grpc::ByteBuffer request(&slice, 1), reply;
    grpc::Status status;
    auto call = stub_.PrepareUnaryCall(&context, "/types.grpcservice/" + method, request, &cq);
    call->StartCall();
    call->Finish(&reply, &status, nullptr);
    void* tag = nullptr;
    bool ok = false;
    Result r;
    if (cq.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + 20s) !=
        grpc::CompletionQueue::GOT_EVENT) {
      context.TryCancel();
      cq.Next(&tag, &ok);
      r = {-2, "no answer in 20 s", ""};
    } else {
      r.code = status.error_code();
      r.message = status.error_message();
      std::vector<grpc::Slice> slices;
      if (status.ok() && reply.Dump(&slices).ok()) {
        for (const grpc::Slice& s : slices) {
          r.reply.append(reinterpret_cast<const char*>(s.begin()), s.size());
        }
      }
    }
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
    return r;
  }

 private:
  grpc::GenericStub stub_;
};

// A status text that needs percent-encoding on the wire.
const std::string kText = "ünïcödé 100% \t~ done";

void ExpectSame(const Result& lean, const Result& grpc, const std::string& what,
                bool same_reply = true) {
  EXPECT_EQ(lean.code, grpc.code) << what << ": lean " << lean << ", grpc " << grpc;
  EXPECT_EQ(lean.reply.size(), grpc.reply.size()) << what;
  if (same_reply) {
    EXPECT_TRUE(lean.reply == grpc.reply) << what;  // not printed: up to 4 MiB
  }
  // Messages the transports make up themselves differ in wording; the server's are the same.
  if (lean.code != 0 && grpc.message.find(kText) != std::string::npos) {
    EXPECT_EQ(lean.message, grpc.message) << what;
  }
}

// Each peer; the test methods (Status, Reply, Echo, ...) are only on the Go and Python ones.
class PeerTest : public ::testing::TestWithParam<PeerKind> {};
class TestMethodsTest : public ::testing::TestWithParam<PeerKind> {};

std::string PeerName(const ::testing::TestParamInfo<PeerKind>& info) {
  return std::string(Name(info.param));
}

// Every status with a text to encode, as a Trailers-Only answer and after response headers;
// answers of no message, two messages, a large request, replies at and over the limit.
TEST_P(TestMethodsTest, StatusesMessagesAndSizesAsGrpcGivesThem) {
  const int host = host::kInteropCallsFirst + static_cast<int>(GetParam());
  std::unique_ptr<DevNode> peer = StartPeer(GetParam(), host);
  ASSERT_TRUE(peer->started());
  Lean lean(peer->ip());
  Grpc grpc(peer->ip());
  for (int code = 1; code <= 16; ++code) {
    for (const std::string method : {"Status", "StatusAfterHeaders"}) {
      const std::string body = std::to_string(code) + " " + kText;
      const Result l = lean.Call(method, body);
      EXPECT_EQ(l.code, code) << method << " " << l;
      EXPECT_EQ(l.message, kText) << method;
      ExpectSame(l, grpc.Call(method, body), method + " " + std::to_string(code));
    }
  }
  struct Case {
    std::string method;
    std::string body;
    int code;
    size_t reply_size;
  };
  const size_t limit = h2::kMaxReceiveBytes;
  const Case cases[] = {
      {"Reply", "0", 0, 0},
      {"Reply", std::to_string(limit - 100), 0, limit - 100},
      {"Reply", std::to_string(limit), 0, limit},
      {"Reply", std::to_string(limit + 1), h2::kResourceExhausted, 0},
      {"Reply", std::to_string(limit + 300'000), h2::kResourceExhausted, 0},
      {"Echo", std::string(300'000, 'e'), 0, 300'000},
      // gRPC C++'s asynchronous generic call takes an answer without a message as an empty one.
      {"Empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = c.method + " " + c.body.substr(0, 12);
    const Result l = lean.Call(c.method, c.body);
    EXPECT_EQ(l.code, c.code) << what << ": " << l;
    EXPECT_EQ(l.reply.size(), c.reply_size) << what;
    ExpectSame(l, grpc.Call(c.method, c.body), what);
  }
  // Two messages to a unary call: a broken answer, kInternal. (gRPC C++ 1.51's generic call
  // never completes on it, so there is nothing to compare with.)
  EXPECT_EQ(lean.Call("Two", "").code, h2::kInternal);
  // The connection outlived every failure: a call after them all still goes through.
  EXPECT_EQ(lean.Call("Echo", "still here").reply, "still here");
}

// A server with a stream limit of 3: the calls beyond it wait on the client's side (none is
// refused), so 15 calls of 100 ms take at least 5 rounds.
TEST_P(PeerTest, AStreamLimitOf3IsRespected) {
  const int host = host::kInteropStreamLimitFirst + static_cast<int>(GetParam());
  std::unique_ptr<DevNode> peer =
      StartPeer(GetParam(), host, {"--max-streams", "3", "--delay-ms", "100"});
  ASSERT_TRUE(peer->started());
  Lean lean(peer->ip());
  ASSERT_EQ(lean.Call(NodeMethod(), "").code, 0);  // connected, the server's SETTINGS known
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<Result>> calls;
  for (int i = 0; i < 15; ++i) calls.push_back(lean.Start(NodeMethod(), ""));
  for (auto& f : calls) EXPECT_EQ(Lean::Wait(std::move(f)).code, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
}

// A graceful stop: the server sends GOAWAY; the calls it had accepted finish, through either
// client, and the next ones find no server.
TEST_P(PeerTest, AGracefulStopLetsAcceptedCallsFinish) {
  const int host = host::kInteropGoawayFirst + static_cast<int>(GetParam());
  std::unique_ptr<DevNode> peer = StartPeer(GetParam(), host, {"--delay-ms", "300"});
  ASSERT_TRUE(peer->started());
  Lean lean(peer->ip());
  Grpc grpc(peer->ip());
  std::vector<std::future<Result>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(lean.Start(NodeMethod(), ""));
    calls.push_back(std::async(std::launch::async, [&] { return grpc.Call(NodeMethod(), ""); }));
  }
  ASSERT_EQ(peer->Requests(NodeMethod() + " ", 16).size(), 16u);
  kill(peer->pid(), SIGTERM);
  for (size_t i = 0; i < calls.size(); ++i) {
    const Result r = Lean::Wait(std::move(calls[i]));
    EXPECT_EQ(r.code, 0) << (i % 2 == 0 ? "lean " : "grpc ") << r;
  }
  peer->Stop();
  EXPECT_EQ(lean.Call(NodeMethod(), "").code, h2::kUnavailable);
  EXPECT_EQ(grpc.Call(NodeMethod(), "").code, h2::kUnavailable);
}

// Killed: its calls fail Unavailable; back on the same address: served again after the
// reconnection back-off, by both clients.
TEST_P(PeerTest, AKilledNodeFailsItsCallsAndServesAgainWhenBack) {
  const int host = host::kInteropRestartFirst + static_cast<int>(GetParam());
  std::unique_ptr<DevNode> peer = StartPeer(GetParam(), host, {"--delay-ms", "3000"});
  ASSERT_TRUE(peer->started());
  Lean lean(peer->ip());
  Grpc grpc(peer->ip());
  std::vector<std::future<Result>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(lean.Start(NodeMethod(), ""));
  ASSERT_EQ(peer->Requests(NodeMethod() + " ", 4).size(), 4u);
  peer->Stop(SIGKILL);
  for (auto& f : calls) {
    const Result r = Lean::Wait(std::move(f));
    EXPECT_EQ(r.code, h2::kUnavailable) << r;
  }
  EXPECT_EQ(lean.Call(NodeMethod(), "").code, h2::kUnavailable);
  EXPECT_EQ(grpc.Call(NodeMethod(), "").code, h2::kUnavailable);
  peer = StartPeer(GetParam(), host);
  ASSERT_TRUE(peer->started());
  for (auto* client : {static_cast<void*>(&lean), static_cast<void*>(&grpc)}) {
    Result r;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      r = client == &lean ? lean.Call(NodeMethod(), "") : grpc.Call(NodeMethod(), "");
      if (r.code == 0) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(r.code, 0) << (client == &lean ? "lean " : "grpc ") << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerTest,
                         ::testing::Values(PeerKind::kDevnode, PeerKind::kGo, PeerKind::kPython),
                         PeerName);
INSTANTIATE_TEST_SUITE_P(Peers, TestMethodsTest,
                         ::testing::Values(PeerKind::kGo, PeerKind::kPython), PeerName);

// The development node's own answers: its --status text and replies at and over the limit
// (SendToAddress answers a ReplyHash whose hash has --reply-bytes bytes: 5 bytes of framing).
TEST(InteropTest, DevnodeStatusAndReplySizes) {
  struct Case {
    std::vector<std::string> flags;
    std::string method;
    int code;
    size_t reply_size;
  };
  const size_t limit = h2::kMaxReceiveBytes;
  const Case cases[] = {
      {{"--status", "FAILED_PRECONDITION:" + kText}, "SendTransaction", 9, 0},
      {{"--reply-bytes", std::to_string(limit - 5)}, "SendToAddress", 0, limit},
      {{"--reply-bytes", std::to_string(limit - 4)}, "SendToAddress", h2::kResourceExhausted, 0},
  };
  int host = host::kInteropDevnodeFirst;
  for (const Case& c : cases) {
    DevNode node(host++, c.flags);
    ASSERT_TRUE(node.started());
    const Result l = Lean(node.ip()).Call(c.method, "");
    EXPECT_EQ(l.code, c.code) << l;
    EXPECT_EQ(l.reply.size(), c.reply_size);
    if (c.code == 9) {
      EXPECT_EQ(l.message, kText);
    }
    // Each SendToAddress answers another hash: only the sizes compare.
    ExpectSame(l, Grpc(node.ip()).Call(c.method, ""), c.flags[1].substr(0, 12), false);
  }
}

// A node that stalls: its calls wait (without deadlines nothing fails them) and are answered
// when it comes back.
TEST(InteropTest, AStalledNodeAnswersWhenItComesBack) {
  DevNode node(host::kInteropStall, {"--stall-ms", "1500"});
  ASSERT_TRUE(node.started());
  Lean lean(node.ip());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<Result>> calls;
  for (int i = 0; i < 5; ++i) calls.push_back(lean.Start("SendTransaction", ""));
  for (auto& f : calls) EXPECT_EQ(Lean::Wait(std::move(f)).code, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
}

// A listener that accepts and never speaks HTTP/2: calls wait (up to the 20 s connect time);
// nothing listening: Unavailable at once, and again at once during the back-off.
TEST(InteropTest, SilentAndAbsentNodes) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8802);
  inet_pton(AF_INET, Loopback(host::kInteropSilent).c_str(), &addr.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  Lean silent(Loopback(host::kInteropSilent));
  std::future<Result> waiting = silent.Start("SendTransaction", "");
  EXPECT_EQ(waiting.wait_for(1s), std::future_status::timeout);

  Lean absent(Loopback(host::kInteropAbsent));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(absent.Call("SendTransaction", "").code, h2::kUnavailable);
  EXPECT_EQ(absent.Call("SendTransaction", "").code, h2::kUnavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  close(fd);
}

}  // namespace
}  // namespace e2e
