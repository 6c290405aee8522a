/*
 * Drives a client session against an nghttp2 server in the same process by handing byte strings
 * from one to the other, with no socket between them. A test queues calls, lets the two sides talk
 * until they go quiet, scripts the server's answers and lets them talk again. A call leaves the
 * session either with a status, through the owner callback that deletes it, or unanswered, through
 * TakeReturned, and then the fixture keeps it. The tests tell these two ways apart under stream
 * limits, GOAWAY, refused streams and an abort.
 */
#include "h2/session.h"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "h2/test_server.h"

namespace h2 {
namespace {

using testing::TestServer;

constexpr std::string_view kPath = "/types.grpcservice/SendTransaction";

// A session and a scripted server, wired together through their bytes.
class Pair : public Session::Owner {
 public:
  // The session gets `this` before `answers` and `returned` are constructed, so it may only store
  // the owner here, not call it.
  explicit Pair(uint32_t max_streams = 100) : server(max_streams), session(Settings(), this) {}

  static SessionSettings Settings() {
    SessionSettings s;
    s.authority = "127.0.0.1:8802";
    // Small, so that replies of 1000 and 1001 bytes sit on either side of the limit.
    s.max_receive = 1000;
    return s;
  }

  // Add released the call to the session, so it ends its life here, after the tag is read. A
  // second answer with the same tag would replace the first; tests therefore give each call its
  // own number.
  void Answered(Call* call, const Status& status, std::string_view reply) override {
    answers[reinterpret_cast<intptr_t>(call->tag)] = {status, std::string(reply)};
    delete call;
  }

  // Adds a call whose tag is `n`.
  void Add(intptr_t n, std::string message = "request") {
    session.Add(NewCall(kPath, message, reinterpret_cast<void*>(n)).release());
  }

  // Moves bytes both ways until neither side has more to say.
  void Exchange() {
    // The cap turns two sides that keep answering each other into a failure instead of a hang.
    for (int round = 0; round < 100; ++round) {
      std::string out;
      session.Produce(&out, 1 << 20);
      if (!out.empty()) {
        ASSERT_TRUE(server.Receive(out));
      }
      const std::string back = server.Produce();
      if (!back.empty()) (void)session.Receive(back);
      // Returned calls are collected in each round and owned by `returned` from then on.
      for (Call* c : session.TakeReturned()) returned.emplace_back(c);
      // Both must be silent in the same round: what the server wrote in this one may make the
      // session write in the next.
      if (out.empty() && back.empty()) return;
    }
    FAIL() << "the two sides never went quiet";
  }

  struct Answer {
    Status status;
    std::string reply;
  };
  TestServer server;
  Session session;
  std::map<intptr_t, Answer> answers;  // by tag
  std::vector<std::unique_ptr<Call>> returned;
};

TEST(SessionTest, ARequestIsGrpcUnaryOnOneStream) {
  Pair p;
  p.Add(1, "hello");
  p.Exchange();
  ASSERT_EQ(p.server.requests.size(), 1u);
  const TestServer::Request& r = p.server.requests.begin()->second;
  const std::vector<std::pair<std::string, std::string>> want = {
      {":method", "POST"},         {":scheme", "http"},
      {":path", std::string(kPath)}, {":authority", "127.0.0.1:8802"},
      {"content-type", "application/grpc"}, {"te", "trailers"},
      {"user-agent", "chainperf-h2/1"},
  };
  // Comparing vectors checks the order of the fields as well as their values.
  EXPECT_EQ(r.headers, want);
  EXPECT_EQ(r.body, TestServer::Frame("hello"));
  EXPECT_TRUE(r.ended);
  p.server.Ok(r.stream_id, "world");
  p.Exchange();
  ASSERT_EQ(p.answers.count(1), 1u);
  EXPECT_EQ(p.answers[1].status.code, kOk);
  EXPECT_EQ(p.answers[1].reply, "world");
  EXPECT_EQ(p.session.open(), 0u);
}

TEST(SessionTest, AnswersOfEveryShapeReachTheirCalls) {
  Pair p;
  for (intptr_t n = 1; n <= 6; ++n) p.Add(n);
  p.Exchange();
  ASSERT_EQ(p.server.requests.size(), 6u);
  std::vector<int32_t> ids;
  // The map goes by ascending stream ID, so ids[0] is the call tagged 1 as long as the session
  // opens streams in the order of Add.
  for (const auto& [id, r] : p.server.requests) ids.push_back(id);
  const std::string long_text = "ünïcödé: 100% of\nit";
  p.server.Respond(ids[0], {{":status", "200"}, {"content-type", "application/grpc"},
                            {"grpc-status", "7"}, {"grpc-message", PercentEncode(long_text)}},
                   "", {});
  // Headers alone, without a grpc-status, so the code has to come from the HTTP status.
  p.server.Respond(ids[1], {{":status", "503"}}, "", {});
  p.server.Reset(ids[2], NGHTTP2_ENHANCE_YOUR_CALM);
  // One byte over max_receive: the grpc-status 0 in the trailers must not win over the size limit.
  p.server.Respond(ids[3], {{":status", "200"}, {"content-type", "application/grpc"}},
                   TestServer::Frame(std::string(1001, 'x')), {{"grpc-status", "0"}});
  p.server.Ok(ids[4], std::string(1000, 'y'));
  // A message followed by a failing status: the "a" must not reach the reply.
  p.server.Respond(ids[5], {{":status", "200"}, {"content-type", "application/grpc"}},
                   TestServer::Frame("a"), {{"grpc-status", "6"}, {"grpc-message", "exists"}});
  p.Exchange();
  ASSERT_EQ(p.answers.size(), 6u);
  EXPECT_EQ(p.answers[1].status.code, 7);
  EXPECT_EQ(p.answers[1].status.message, long_text);
  EXPECT_EQ(p.answers[2].status.code, kUnavailable);
  EXPECT_EQ(p.answers[3].status.code, kResourceExhausted);
  EXPECT_EQ(p.answers[4].status.code, kResourceExhausted);
  EXPECT_EQ(p.answers[5].status.code, kOk);
  EXPECT_EQ(p.answers[5].reply.size(), 1000u);
  EXPECT_EQ(p.answers[6].status.code, 6);
  EXPECT_EQ(p.answers[6].status.message, "exists");
  EXPECT_EQ(p.answers[6].reply, "");
  EXPECT_TRUE(p.returned.empty());
}

TEST(SessionTest, CallsWaitForSettingsAndTheServersStreamLimit) {
  Pair p(3);
  for (intptr_t n = 1; n <= 10; ++n) p.Add(n);
  // Nothing is sent before the server's SETTINGS.
  std::string first;
  p.session.Produce(&first, 1 << 20);
  // Produce has handed these bytes out, so they must be passed on here for the later exchanges to
  // work.
  ASSERT_TRUE(p.server.Receive(first));
  EXPECT_TRUE(p.server.requests.empty());
  EXPECT_EQ(p.session.queued(), 10u);
  // Each answer lets one more in; never more than 3 open.
  for (int answered = 0; answered < 10; ++answered) {
    p.Exchange();
    EXPECT_LE(p.server.open, 3u);
    for (auto& [id, r] : p.server.requests) {
      // The body doubles as a mark for requests already answered, since they stay in the map after
      // their stream closes.
      if (r.ended && r.body != "answered") {
        r.body = "answered";
        p.server.Ok(id, "ok");
        break;
      }
    }
  }
  p.Exchange();
  // Equality shows that the limit was reached as well as respected.
  EXPECT_EQ(p.server.most_open, 3u);
  EXPECT_EQ(p.answers.size(), 10u);
  for (const auto& [n, a] : p.answers) EXPECT_EQ(a.status.code, kOk) << n;
}

TEST(SessionTest, AfterGoawayAcceptedCallsFinishAndTheRestComeBack) {
  Pair p(2);
  for (intptr_t n = 1; n <= 5; ++n) p.Add(n);
  p.Exchange();
  ASSERT_EQ(p.server.requests.size(), 2u);
  const int32_t first = p.server.requests.begin()->first;
  // The server took only the first stream; the second was refused unprocessed.
  p.server.GoAway(first);
  p.Exchange();
  EXPECT_FALSE(p.session.accepting());
  EXPECT_EQ(p.returned.size(), 4u);  // three queued and one refused
  int refused = 0;
  // Only the call that had been on a stream counts a refusal; the three queued ones come back with
  // 0, so the sum over four calls is 1.
  for (const auto& c : p.returned) refused += c->refusals;
  EXPECT_EQ(refused, 1);
  // The stream that GOAWAY named as the last one taken can still be answered.
  p.server.Ok(first, "done");
  p.Exchange();
  ASSERT_EQ(p.answers.size(), 1u);
  EXPECT_EQ(p.answers.begin()->second.status.code, kOk);
  EXPECT_EQ(p.session.open(), 0u);
}

TEST(SessionTest, RefusedStreamsComeBackAndAbortFailsWhatWasSent) {
  Pair p;
  for (intptr_t n = 1; n <= 3; ++n) p.Add(n);
  p.Exchange();
  const int32_t first = p.server.requests.begin()->first;
  p.server.Reset(first, NGHTTP2_REFUSED_STREAM);
  p.Exchange();
  ASSERT_EQ(p.returned.size(), 1u);
  EXPECT_EQ(p.returned[0]->refusals, 1);
  p.Add(4);  // queued, never sent
  p.session.Abort(kUnavailable, "the node closed the connection");
  // No Exchange runs after Abort, so the returned calls are fetched by hand. The two are call 1,
  // refused, and call 4, still queued; calls 2 and 3 were sent and get the abort's status.
  for (Call* c : p.session.TakeReturned()) p.returned.emplace_back(c);
  EXPECT_EQ(p.returned.size(), 2u);
  ASSERT_EQ(p.answers.size(), 2u);
  for (const auto& [n, a] : p.answers) {
    EXPECT_EQ(a.status.code, kUnavailable);
    EXPECT_EQ(a.status.message, "the node closed the connection");
  }
  EXPECT_FALSE(p.session.accepting());
}

}  // namespace
}  // namespace h2
