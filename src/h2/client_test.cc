#include "h2/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "h2/test_server.h"

namespace h2 {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

constexpr std::string_view kPath = "/types.grpcservice/Echo";

// A loopback HTTP/2 server on its own thread: one scripted TestServer per connection, which
// echoes each request's message, or holds every call (`answer` false), and sends a GOAWAY on
// a connection once it has had `goaway_after` requests (0: never).
class EchoServer {
 public:
  explicit EchoServer(bool answer = true, size_t goaway_after = 0)
      : answer_(answer), goaway_after_(goaway_after) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listener_, 16);
    socklen_t len = sizeof(addr);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) close(c.fd);
    close(listener_);
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_; }

 private:
  struct Conn {
    int fd;
    std::unique_ptr<TestServer> server;
    size_t answered = 0;
    bool goaway = false;
  };

  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      for (auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        conns_.push_back({accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC),
                          std::make_unique<TestServer>(100)});
        ++accepted_;
        Write(conns_.back());
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        Conn& c = conns_[i - 1];
        char buf[65536];
        const ssize_t n = read(c.fd, buf, sizeof(buf));
        if (n <= 0) continue;
        c.server->Receive(std::string(buf, static_cast<size_t>(n)));
        for (auto& [id, r] : c.server->requests) {
          if (!r.ended || r.body == "\x01answered") continue;
          if (answer_) c.server->Ok(id, r.body.substr(5));
          r.body = "\x01answered";
          ++c.answered;
        }
        if (goaway_after_ > 0 && !c.goaway && c.answered >= goaway_after_) {
          c.server->GoAway(c.server->last_stream_id());
          c.goaway = true;
        }
        Write(c);
      }
    }
  }
  static void Write(Conn& c) {
    const std::string out = c.server->Produce();
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = write(c.fd, out.data() + at, out.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  const bool answer_;
  const size_t goaway_after_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<Conn> conns_;  // the server thread's
  std::thread thread_;
};

// Answers by tag: the status code and reply of each, and how many times it came.
class Answers {
 public:
  DoneFn Fn() {
    return [this](void* tag, const Status& s, std::string_view reply) {
      std::lock_guard<std::mutex> lock(mu_);
      Answer& a = by_tag_[reinterpret_cast<intptr_t>(tag)];
      a.code = s.code;
      a.message = s.message;
      a.reply = reply;
      a.unsent = s.unsent;
      ++a.times;
      changed_.notify_all();
    };
  }
  bool Wait(size_t n, std::chrono::milliseconds within = 20s) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, within, [&] { return by_tag_.size() >= n; });
  }
  struct Answer {
    int code = -1;
    std::string message;
    std::string reply;
    int times = 0;
    bool unsent = false;
  };
  std::map<intptr_t, Answer> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return by_tag_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<intptr_t, Answer> by_tag_;
};

ClientSettings Settings(const std::string& target, int connections) {
  ClientSettings s;
  s.targets = {target};
  s.connections = connections;
  s.loops = 2;
  return s;
}

void Send(Client* client, intptr_t tag) {
  client->Start(NewCall(kPath, "m" + std::to_string(tag), reinterpret_cast<void*>(tag)));
}

TEST(ClientTest, ManyThreadsStartCallsAndEachIsAnsweredOnceWithItsReply) {
  EchoServer server;
  Answers answers;
  {
    Client client(Settings(server.target(), 3), answers.Fn());
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          Send(&client, t * kEach + i);
          if (i % 7 == 0) client.Flush();  // some leave alone, some in batches
        }
        client.Flush();
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(answers.Wait(kThreads * kEach));
  }
  for (const auto& [tag, a] : answers.Take()) {
    EXPECT_EQ(a.code, kOk) << tag << " " << a.message;
    EXPECT_EQ(a.reply, "m" + std::to_string(tag));
    EXPECT_EQ(a.times, 1);
  }
  EXPECT_EQ(server.connections(), 3);
}

// With no loop threads the caller turns the client: its Poll writes, reads and answers, all on
// the caller's thread.
TEST(ClientTest, APolledClientAnswersOnTheCallersThread) {
  EchoServer server(/*answer=*/true, /*goaway_after=*/50);
  Answers answers;
  ClientSettings settings = Settings(server.target(), 2);
  settings.loops = 0;
  std::atomic<int> elsewhere{0};
  const std::thread::id me = std::this_thread::get_id();
  DoneFn record = answers.Fn();
  Client client(settings, [&](void* tag, const Status& s, std::string_view reply) {
    if (std::this_thread::get_id() != me) ++elsewhere;
    record(tag, s, reply);
  });
  for (intptr_t i = 0; i < 300; ++i) Send(&client, i);
  const int64_t until = Client::Now() + 10'000'000'000;
  while (answers.Take().size() < 300 && Client::Now() < until) {
    client.Poll(Client::Now() + 1'000'000);
  }
  const auto all = answers.Take();
  ASSERT_EQ(all.size(), 300u);
  for (const auto& [tag, a] : all) {
    EXPECT_EQ(a.code, kOk) << tag << " " << a.message;
    EXPECT_EQ(a.reply, "m" + std::to_string(tag));
  }
  EXPECT_EQ(elsewhere, 0);
  EXPECT_GE(server.connections(), 3);  // GOAWAYs on the way
}

// Several targets on one polled loop: each call reaches the target it was started to, over
// that target's own connections, and a target with nothing listening fails only its own calls
// (unsent, so a caller may send them elsewhere) while the others' are answered.
TEST(ClientTest, APolledClientOfSeveralTargetsSendsEachCallToItsOwn) {
  EchoServer first, second;
  int gone_port = 0;
  {
    EchoServer gone;  // a port that was just free
    gone_port = std::stoi(gone.target().substr(10));
  }
  Answers answers;
  ClientSettings settings;
  settings.targets = {first.target(), "127.0.0.1:" + std::to_string(gone_port), second.target()};
  settings.connections = 2;
  settings.loops = 0;
  Client client(settings, answers.Fn());
  constexpr intptr_t kCalls = 90;  // tag % 3: the target
  for (intptr_t i = 0; i < kCalls; ++i) {
    client.Start(NewCall(kPath, "m" + std::to_string(i), reinterpret_cast<void*>(i)),
                 static_cast<size_t>(i % 3));
  }
  const int64_t until = Client::Now() + 10'000'000'000;
  while (answers.Take().size() < kCalls && Client::Now() < until) {
    client.Poll(Client::Now() + 1'000'000);
  }
  const auto all = answers.Take();
  ASSERT_EQ(all.size(), static_cast<size_t>(kCalls));
  for (const auto& [tag, a] : all) {
    if (tag % 3 == 1) {
      EXPECT_EQ(a.code, kUnavailable) << tag;
      EXPECT_TRUE(a.unsent) << tag;
      EXPECT_NE(a.message.find(std::to_string(gone_port)), std::string::npos) << a.message;
    } else {
      EXPECT_EQ(a.code, kOk) << tag << " " << a.message;
      EXPECT_EQ(a.reply, "m" + std::to_string(tag));
    }
  }
  EXPECT_EQ(first.connections(), 2);
  EXPECT_EQ(second.connections(), 2);
}

// A Poll given an early time returns once what came at or after it is handled, so that a
// caller due to write does it on that wake-up; before the early time, it waits to the end.
TEST(ClientTest, APollEndsAtItsEarlyTimeOnlyWhenSomethingCame) {
  EchoServer server;
  Answers answers;
  ClientSettings settings = Settings(server.target(), 1);
  settings.loops = 0;
  Client client(settings, answers.Fn());
  const auto poll_until_answered = [&](size_t n, int64_t wait_ns, int64_t early_after_ns) {
    const int64_t start = Client::Now();
    while (answers.Take().size() < n && Client::Now() < start + 3 * wait_ns) {
      const int64_t now = Client::Now();
      client.Poll(now + wait_ns, now + early_after_ns);
    }
    return Client::Now() - start;
  };
  Send(&client, 0);
  poll_until_answered(1, 10'000'000, 0);  // connected
  ASSERT_EQ(answers.Take().size(), 1u);

  Send(&client, 1);  // early at once: the answer ends the wait, long before its 5 s
  EXPECT_LT(poll_until_answered(2, 5'000'000'000, 0), 2'500'000'000);
  ASSERT_EQ(answers.Take().size(), 2u);

  Send(&client, 2);  // early after the end: a plain wait of 200 ms
  EXPECT_GE(poll_until_answered(3, 200'000'000, INT64_MAX / 2), 200'000'000);
  ASSERT_EQ(answers.Take().size(), 3u);
}

// A connection is read a buffer a turn: answers many buffers long, several at once, come whole
// on a loop thread and on a polled client.
TEST(ClientTest, AnswersLongerThanAReadComeWhole) {
  EchoServer server;
  for (const int loops : {1, 0}) {
    SCOPED_TRACE(loops);
    Answers answers;
    ClientSettings settings = Settings(server.target(), 1);
    settings.loops = loops;
    Client client(settings, answers.Fn());
    std::vector<std::string> messages;
    for (intptr_t i = 0; i < 4; ++i) {
      messages.push_back(std::string(100'000 + 7 * i, static_cast<char>('a' + i)));
      client.Start(NewCall(kPath, messages.back(), reinterpret_cast<void*>(i)));
    }
    client.Flush();
    const int64_t until = Client::Now() + 20'000'000'000;
    while (answers.Take().size() < messages.size() && Client::Now() < until) {
      if (loops == 0) {
        client.Poll(Client::Now() + 1'000'000);
      } else {
        answers.Wait(messages.size(), 10ms);
      }
    }
    const auto all = answers.Take();
    ASSERT_EQ(all.size(), messages.size());
    for (const auto& [tag, a] : all) {
      EXPECT_EQ(a.code, kOk) << a.message;
      EXPECT_EQ(a.reply, messages[static_cast<size_t>(tag)]);
    }
  }
}

TEST(ClientTest, AfterGoawayNewCallsGoToANewConnection) {
  EchoServer server(/*answer=*/true, /*goaway_after=*/5);
  Answers answers;
  Client client(Settings(server.target(), 1), answers.Fn());
  for (intptr_t i = 0; i < 20; ++i) {
    Send(&client, i);
    client.Flush();
    ASSERT_TRUE(answers.Wait(static_cast<size_t>(i + 1)));
  }
  for (const auto& [tag, a] : answers.Take()) EXPECT_EQ(a.code, kOk) << tag << " " << a.message;
  EXPECT_GE(server.connections(), 4);
}

TEST(ClientTest, NothingListeningFailsAtOnceAndDuringTheBackoff) {
  int port = 0;
  {
    EchoServer gone;  // a port that was just free
    port = std::stoi(gone.target().substr(10));
  }
  Answers answers;
  Client client(Settings("127.0.0.1:" + std::to_string(port), 1), answers.Fn());
  Send(&client, 1);
  client.Flush();
  ASSERT_TRUE(answers.Wait(1, 5s));
  Send(&client, 2);  // during the back-off: answered at once
  client.Flush();
  ASSERT_TRUE(answers.Wait(2, 1s));
  const auto all = answers.Take();
  for (const auto& [tag, a] : all) {
    EXPECT_EQ(a.code, kUnavailable) << tag;
    EXPECT_NE(a.message.find("Connection refused"), std::string::npos) << a.message;
    EXPECT_TRUE(a.unsent) << tag;  // no connection: nothing left this side
  }
}

// A call the server had and never answered is not "unsent" when its connection goes: it may
// have been worked on, so it must not go to another node.
TEST(ClientTest, CallsInFlightWhenTheServerGoesFailAsSent) {
  Answers answers;
  auto silent = std::make_unique<EchoServer>(/*answer=*/false);
  Client client(Settings(silent->target(), 1), answers.Fn());
  for (intptr_t i = 0; i < 3; ++i) Send(&client, i);
  client.Flush();
  EXPECT_FALSE(answers.Wait(1, 200ms));  // the requests are on the server's side
  silent.reset();
  ASSERT_TRUE(answers.Wait(3, 5s));
  for (const auto& [tag, a] : answers.Take()) {
    EXPECT_EQ(a.code, kUnavailable) << tag;
    EXPECT_FALSE(a.unsent) << tag;
  }
}

TEST(ClientTest, CallsOpenWhenTheClientGoesAreCancelled) {
  EchoServer silent(/*answer=*/false);
  Answers answers;
  {
    Client client(Settings(silent.target(), 2), answers.Fn());
    for (intptr_t i = 0; i < 10; ++i) Send(&client, i);
    client.Flush();
    EXPECT_FALSE(answers.Wait(1, 200ms));
  }
  ASSERT_TRUE(answers.Wait(10, 0ms));
  for (const auto& [tag, a] : answers.Take()) EXPECT_EQ(a.code, kCancelled) << tag;
}

}  // namespace
}  // namespace h2
