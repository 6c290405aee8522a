#include "h2/client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace h2 {
namespace {

// gRPC's connection back-off and its shortest connect attempt.
constexpr int64_t kConnectTimeoutNs = 20'000'000'000;
constexpr int64_t kInitialBackoffNs = 1'000'000'000;
constexpr int64_t kMaxBackoffNs = 120'000'000'000;
constexpr double kBackoffMultiplier = 1.6;
constexpr double kBackoffJitter = 0.2;

// Bytes produced before they are written: many calls' worth, so a busy loop makes one system
// call for many calls.
constexpr size_t kWriteBatch = 256 * 1024;
// Bytes read from a connection in one turn: some 150 of the shortest answers (about 0.5 ms of
// work), so that a node that answers a backlog at once does not keep the turning thread from
// its own sends for long; what is left is read in the next turns.
constexpr size_t kReadBuffer = 8 * 1024;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::string ErrnoText(int err) {
  char buf[128];
  return strerror_r(err, buf, sizeof(buf));
}

}  // namespace

// The address of "HOST:PORT" ("[v6]:PORT" for IPv6), or why there is none.
struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  std::string error;
};

namespace {

SocketAddress Resolve(const std::string& target) {
  SocketAddress a;
  if (target.starts_with("unix:")) {
    const std::string path = target.substr(5);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(un.sun_path)) {
      a.error = "cannot use " + target + ": not a socket path";
      return a;
    }
    std::memcpy(un.sun_path, path.data(), path.size());
    std::memcpy(&a.addr, &un, sizeof(un));
    a.len = sizeof(un);
    return a;
  }
  std::string host, port;
  if (target.starts_with("[")) {
    const size_t close = target.find(']');
    if (close != std::string::npos && close + 1 < target.size() && target[close + 1] == ':') {
      host = target.substr(1, close - 1);
      port = target.substr(close + 2);
    }
  } else if (const size_t colon = target.rfind(':'); colon != std::string::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    a.error = "cannot resolve " + target + ": " + gai_strerror(rc);
    return a;
  }
  std::memcpy(&a.addr, found->ai_addr, found->ai_addrlen);
  a.len = found->ai_addrlen;
  freeaddrinfo(found);
  return a;
}

}  // namespace

// One of the client's nodes: where it is, its name in errors and as the calls' :authority, and
// the turn of its connections.
struct Target {
  std::string name;
  std::string authority;
  SocketAddress address;
  std::atomic<uint64_t> next{0};  // the calls started to it
};

// One event loop: its thread, its epoll set, its share of the connections (slots).
//
// A call is sent by the thread that starts it: Start queues it on its slot, and that thread's
// Flush takes the slot, hands the calls queued to the HTTP/2 session and writes their frames in
// one write, so no thread is woken to send a call (a wake-up between threads cost more than the
// call itself). Flush never waits for a slot: when the loop holds it, the loop writes the queued
// calls before it lets go, and whoever lets go of a slot looks again for calls queued
// meanwhile, so none is left with nobody to write it. The loop's thread reads the answers,
// writes what a write could not finish, and times out connections that do not come up. Only
// the loop frees a connection, after the events it fetched are handled, so a connection an
// event points to is always there. Answers are delivered after the slot is let go.
class Client::Loop {
 public:
  // `threaded`: the loop runs on a thread of its own; else its owner turns it with Poll.
  // `slots`: the target of each of the loop's connections.
  Loop(const ClientSettings& settings, const DoneFn& done, const std::vector<const Target*>& slots,
       bool threaded)
      : settings_(settings), done_(done) {
    for (const Target* target : slots) slots_.push_back(std::make_unique<Slot>(target));
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Edge-triggered: each write is an edge, so the counter never needs reading.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.ptr = nullptr;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    if (threaded) thread_ = std::thread([this] { Run(); });
  }

  ~Loop() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    const Status cancelled{kCancelled, "the client was shut down"};
    for (auto& slot : slots_) {
      WithSlot(*slot, [&] {
        for (auto& conn : slot->conns) {
          if (!conn->closed) Abort(conn.get(), cancelled);
          for (Call* call : conn->session->TakeReturned()) Finish(*slot, call, cancelled, {});
          Close(conn.get());
        }
      });
    }
    close(wake_);
    close(epoll_);
  }

  // Queues `call` on slot `index`.
  void Start(Call* call, int index) {
    Slot& slot = *slots_[index];
    std::lock_guard<std::mutex> lock(slot.queue_mu);
    slot.queue.push_back(call);
    slot.queued.store(true);
  }

  // Writes the calls queued on the slots, on the caller's thread where a slot is free.
  void Flush() {
    for (auto& slot : slots_) Combine(*slot);
  }

  // Turns the loop on the caller's thread until the monotonic time `until_ns`, or until a turn
  // that handled events ends at or after `early_ns`: writes what is queued, then reads and
  // answers what comes, at least once. REQUIRES: not threaded.
  void Poll(int64_t until_ns, int64_t early_ns) {
    Flush();
    do {
      if (Turn(until_ns) && NowNs() >= early_ns) return;
    } while (NowNs() < until_ns);
  }

 private:
  struct Slot;

  struct Connection final : Session::Owner {
    Connection(Loop* l, Slot* s) : loop(l), slot(s) {}
    void Answered(Call* call, const Status& status, std::string_view reply) override {
      loop->Finish(*slot, call, status, reply);
    }
    Loop* const loop;
    Slot* const slot;
    int fd = -1;
    bool connected = false;  // the TCP connection is made
    bool closed = false;
    bool writable = false;  // the last write did not stop at EAGAIN
    bool unread = false;    // in the loop's unread_: the last read filled the buffer
    int64_t deadline_ns = 0;  // until the server's SETTINGS arrive
    std::unique_ptr<Session> session;
    std::string out;
    size_t out_at = 0;
  };

  // An answered call, delivered once the slot is let go.
  struct Finished {
    Call* call;
    Status status;
    std::string reply;
  };

  // One of the client's connections: the one that takes its new calls, the ones draining after
  // a GOAWAY, and its back-off; and the calls started and not yet handed to it.
  struct Slot {
    explicit Slot(const Target* t) : target(t) {}
    const Target* const target;
    std::mutex mu;
    Connection* current = nullptr;                    // guarded by mu
    std::vector<std::unique_ptr<Connection>> conns;  // guarded by mu; closed ones until freed
    int64_t backoff_ns = kInitialBackoffNs;          // guarded by mu
    int64_t retry_at = 0;  // guarded by mu; while the back-off lasts, calls fail at once
    std::string last_error;           // guarded by mu
    std::vector<Finished> finished;  // guarded by mu
    std::minstd_rand rng{std::random_device{}()};  // guarded by mu; the back-off's jitter

    std::mutex queue_mu;       // held only to add or take calls
    std::vector<Call*> queue;  // guarded by queue_mu
    // Whether `queue` holds calls, written under queue_mu and read without it: a Flush over
    // many slots (several nodes' connections) takes no lock of a slot with nothing queued.
    std::atomic<bool> queued{false};
  };

  // Sequentially consistent with Start's store: a holder that lets go of the slot and then
  // finds nothing queued was let go of before a Start that queued a call tried to take it, so
  // the Flush that follows that Start takes the slot and writes the call.
  bool Queued(Slot& slot) { return slot.queued.load(); }

  // Takes the slot if it is free and does the work of a holder; repeats while calls are queued.
  // When the slot is held, its holder does the work.
  void Combine(Slot& slot) {
    while (Queued(slot)) {
      std::unique_lock<std::mutex> lock(slot.mu, std::try_to_lock);
      if (!lock.owns_lock()) return;
      std::vector<Finished> finished = Release(slot, &lock);
      Deliver(&finished);
    }
  }

  // Runs `f` holding the slot, then does the holder's work and delivers the answers.
  template <typename F>
  void WithSlot(Slot& slot, F f) {
    std::unique_lock<std::mutex> lock(slot.mu);
    f();
    std::vector<Finished> finished = Release(slot, &lock);
    Deliver(&finished);
    Combine(slot);
  }

  // A holder's work before it lets go of the slot: hand the queued calls to the connection,
  // write, and take the answers made meanwhile.
  std::vector<Finished> Release(Slot& slot, std::unique_lock<std::mutex>* lock) {
    std::vector<Call*> queued;
    {
      std::lock_guard<std::mutex> q(slot.queue_mu);
      queued.swap(slot.queue);
      slot.queued.store(false);
    }
    for (Call* call : queued) {
      if (stop_) {
        Finish(slot, call, {kCancelled, "the client was shut down"}, {});
      } else {
        Place(slot, call);
      }
    }
    FlushSlot(slot);
    std::vector<Finished> finished;
    finished.swap(slot.finished);
    lock->unlock();
    return finished;
  }

  void Deliver(std::vector<Finished>* finished) {
    for (Finished& d : *finished) {
      done_(d.call->tag, d.status, d.reply);
      delete d.call;
    }
  }

  void Finish(Slot& slot, Call* call, const Status& status, std::string_view reply) {
    slot.finished.push_back({call, status, std::string(reply)});
  }

  void Wake() {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof(one)) < 0 && errno == EAGAIN) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof(count));  // the counter is full: empty it, then again
      (void)!write(wake_, &one, sizeof(one));
    }
  }

  void Run() {
    while (!stop_) Turn(INT64_MAX);
  }

  // One wait for events (until `until_ns` at the latest, or the next connection deadline) and
  // their handling; whether a connection had any.
  bool Turn(int64_t until_ns) {
    epoll_event events[64];
    // Connections whose last read filled the buffer: read again this turn, without waiting
    // (edge-triggered, so no new event comes for bytes already there).
    std::vector<Connection*> again;
    again.swap(unread_);
    for (Connection* c : again) c->unread = false;
    const int64_t wake_at = again.empty() ? std::min(until_ns, next_deadline_) : 0;
    timespec ts{};
    const timespec* timeout = nullptr;
    if (wake_at != INT64_MAX) {
      const int64_t wait = std::max<int64_t>(0, wake_at - NowNs());
      ts = {static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
      timeout = &ts;
    }
    const int n = epoll_pwait2(epoll_, events, 64, timeout, nullptr);
    // Pairs with Dial's release: a connection an event names was built before it was added.
    // (The kernel orders the two already; this says so to ThreadSanitizer.)
    if (n > 0) (void)dialled_.load(std::memory_order_acquire);
    bool handled = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr == nullptr) continue;  // a wake: a new deadline, or the stop
      auto* c = static_cast<Connection*>(events[i].data.ptr);
      Slot& slot = *c->slot;
      WithSlot(slot, [&] { OnEvents(c, events[i].events); });
      handled = true;
    }
    // Freed only by Tend below, which drops closed ones from unread_ first: all still here.
    for (Connection* c : again) {
      if (c->unread) continue;  // read this turn already, on an event
      WithSlot(*c->slot, [&] {
        if (!c->closed) Read(c);
      });
      handled = true;
    }
    // Only when a connection was dialled or closed, or a deadline came: the busy loop of a
    // steady run never takes a slot but for its events.
    if (tend_.exchange(false, std::memory_order_acq_rel) || NowNs() >= next_deadline_) {
      next_deadline_ = Tend();
    }
    return handled;
  }

  // Times out connections that did not come up, frees closed ones; returns the next deadline
  // (INT64_MAX: none).
  int64_t Tend() {
    const int64_t now = NowNs();
    int64_t soonest = INT64_MAX;
    for (auto& slot : slots_) {
      WithSlot(*slot, [&] {
        for (size_t i = 0; i < slot->conns.size(); ++i) {
          Connection* c = slot->conns[i].get();
          if (c->closed || c->session->ready()) continue;
          if (now >= c->deadline_ns) {
            ConnectFailed(c, "cannot connect to " + slot->target->name + ": timed out");
          } else {
            soonest = std::min(soonest, c->deadline_ns);
          }
        }
        std::erase_if(unread_, [&](Connection* c) { return c->slot == slot.get() && c->closed; });
        std::erase_if(slot->conns, [](const std::unique_ptr<Connection>& c) { return c->closed; });
      });
    }
    return soonest;
  }

  // Sends `call` on its slot's connection, dialling one when there is none.
  void Place(Slot& slot, Call* call) {
    if (slot.current == nullptr) {
      if (NowNs() < slot.retry_at) {
        Finish(slot, call, {kUnavailable, slot.last_error, true}, {});
        return;
      }
      Dial(slot);
      if (slot.current == nullptr) {
        Finish(slot, call, {kUnavailable, slot.last_error, true}, {});
        return;
      }
    }
    slot.current->session->Add(call);
  }

  // A call that must go elsewhere: the server refused it unprocessed (sent again once), or it
  // was queued on a connection that takes no more calls.
  void Reroute(Slot& slot, Call* call) {
    if (call->refusals > 1) {
      Finish(slot, call,
             {kUnavailable, "the node refused the call twice without processing it", true}, {});
      return;
    }
    Place(slot, call);
  }

  void Dial(Slot& slot) {
    auto conn = std::make_unique<Connection>(this, &slot);
    Connection* c = conn.get();
    const Target& target = *slot.target;
    const SocketAddress& address = target.address;
    SessionSettings session = settings_.session;
    session.authority = target.authority;
    c->session = std::make_unique<Session>(session, c);
    c->deadline_ns = NowNs() + kConnectTimeoutNs;
    slot.conns.push_back(std::move(conn));
    slot.current = c;
    if (!address.error.empty()) {
      ConnectFailed(c, address.error);
      return;
    }
    c->fd = socket(address.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->fd < 0) {
      ConnectFailed(c, "cannot make a socket: " + ErrnoText(errno));
      return;
    }
    const int one = 1;
    if (address.addr.ss_family != AF_UNIX) {
      setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    if (connect(c->fd, reinterpret_cast<const sockaddr*>(&address.addr), address.len) != 0 &&
        errno != EINPROGRESS) {
      ConnectFailed(c, "cannot connect to " + target.name + ": " + ErrnoText(errno));
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = c;
    dialled_.fetch_add(1, std::memory_order_release);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev);
    tend_.store(true, std::memory_order_release);
    Wake();  // the loop learns the new deadline
  }

  void OnEvents(Connection* c, uint32_t events) {
    if (c->closed) return;
    if (!c->connected) {
      int err = 0;
      socklen_t len = sizeof(err);
      getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        ConnectFailed(c, "cannot connect to " + c->slot->target->name + ": " + ErrnoText(err));
        return;
      }
      if ((events & EPOLLOUT) == 0) return;
      c->connected = true;
    }
    if (events & EPOLLOUT) c->writable = true;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Read(c);
  }

  void Read(Connection* c) {
    if (read_buffer_.empty()) read_buffer_.resize(kReadBuffer);
    for (;;) {
      const ssize_t n = read(c->fd, read_buffer_.data(), read_buffer_.size());
      if (n > 0) {
        const bool more = c->session->Receive({read_buffer_.data(), static_cast<size_t>(n)});
        TakeReturned(c);
        // Not wanting more: a protocol error, or a GOAWAY with nothing left open; the last
        // frames go out in Flush, which then closes the connection.
        if (!more || c->closed) return;
        // A full buffer: more may be there, read next turn (one buffer a turn).
        if (static_cast<size_t>(n) == read_buffer_.size() && !c->unread) {
          c->unread = true;
          unread_.push_back(c);
        }
        return;
      }
      if (n == 0) {
        Lost(c, "the node closed the connection");
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) Lost(c, "the connection failed: " + ErrnoText(errno));
      return;
    }
  }

  void FlushSlot(Slot& slot) {
    for (size_t i = 0; i < slot.conns.size(); ++i) Flush(slot.conns[i].get());
  }

  // Writes what the session has to say; closes a connection that is spent.
  void Flush(Connection* c) {
    if (c->closed || !c->connected) return;
    for (;;) {
      if (c->out_at == c->out.size()) {
        c->out.clear();
        c->out_at = 0;
        c->session->Produce(&c->out, kWriteBatch);
        TakeReturned(c);
        if (c->closed) return;
        if (c->out.empty()) break;
      }
      if (!c->writable) return;
      const ssize_t n =
          send(c->fd, c->out.data() + c->out_at, c->out.size() - c->out_at, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          c->writable = false;
          return;
        }
        Lost(c, "the connection failed: " + ErrnoText(errno));
        return;
      }
      c->out_at += static_cast<size_t>(n);
    }
    const Session& s = *c->session;
    const bool idle = s.open() == 0 && s.queued() == 0;
    if (!s.alive()) {
      if (idle) {
        Close(c);
      } else {
        Lost(c, "the connection ended: HTTP/2 protocol error");
      }
    } else if (!s.accepting() && idle) {
      Close(c);  // drained after a GOAWAY
    }
  }

  void TakeReturned(Connection* c) {
    Slot& slot = *c->slot;
    if (slot.current == c && !c->session->accepting()) slot.current = nullptr;
    if (slot.current == c && c->session->ready()) slot.backoff_ns = kInitialBackoffNs;
    for (Call* call : c->session->TakeReturned()) Reroute(slot, call);
  }

  // The connection broke after the server's SETTINGS (before them it is a failed connect).
  void Lost(Connection* c, const std::string& why) {
    if (!c->session->ready()) {
      ConnectFailed(c, why);
      return;
    }
    Abort(c, {kUnavailable, why});
    Close(c);
    for (Call* call : c->session->TakeReturned()) Reroute(*c->slot, call);
  }

  // No HTTP/2 connection came of the dial: its calls fail, and the slot backs off.
  void ConnectFailed(Connection* c, const std::string& why) {
    Slot& slot = *c->slot;
    const Status status{kUnavailable, why};
    Abort(c, status);
    Close(c);
    // The calls the session returned never left this side.
    const Status unsent{kUnavailable, why, true};
    for (Call* call : c->session->TakeReturned()) Finish(slot, call, unsent, {});
    std::uniform_real_distribution<double> jitter(1 - kBackoffJitter, 1 + kBackoffJitter);
    slot.retry_at = NowNs() + static_cast<int64_t>(slot.backoff_ns * jitter(slot.rng));
    slot.backoff_ns = std::min<int64_t>(kMaxBackoffNs, slot.backoff_ns * kBackoffMultiplier);
    slot.last_error = why;
  }

  void Abort(Connection* c, const Status& status) { c->session->Abort(status.code, status.message); }

  void Close(Connection* c) {
    if (c->closed) return;
    c->closed = true;
    tend_.store(true, std::memory_order_release);  // to be freed
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    if (c->slot->current == c) c->slot->current = nullptr;
  }

  const ClientSettings& settings_;
  const DoneFn& done_;
  int epoll_ = -1;
  int wake_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> tend_{false};  // a connection was dialled or closed: Tend
  int64_t next_deadline_ = INT64_MAX;  // the turning thread's
  std::atomic<uint64_t> dialled_{0};   // connections added to epoll_
  std::thread thread_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::string read_buffer_;  // the loop's
  std::vector<Connection*> unread_;  // the turning thread's: read again next turn
};

Client::Client(ClientSettings settings, DoneFn done)
    : settings_(std::move(settings)), done_(std::move(done)) {
  // No target at all: its calls fail as those of an address that cannot be resolved.
  std::vector<std::string> names = settings_.targets;
  if (names.empty()) names.emplace_back();
  for (const std::string& name : names) {
    auto target = std::make_unique<Target>();
    target->name = name;
    // As gRPC names a Unix socket's authority.
    target->authority = name.starts_with("unix:") ? "localhost" : name;
    target->address = Resolve(name);
    targets_.push_back(std::move(target));
  }
  // Connection g (target g / connections) is slot g / loops of loop g % loops.
  const int connections = std::max(1, settings_.connections);
  const int all = connections * static_cast<int>(targets_.size());
  const bool threaded = settings_.loops > 0;
  const int loops = threaded ? std::min(settings_.loops, all) : 1;
  for (int i = 0; i < loops; ++i) {
    std::vector<const Target*> slots;
    for (int g = i; g < all; g += loops) slots.push_back(targets_[g / connections].get());
    loops_.push_back(std::make_unique<Loop>(settings_, done_, slots, threaded));
  }
}

Client::~Client() { loops_.clear(); }

void Client::Start(std::unique_ptr<Call> call, size_t target) {
  const size_t connections = std::max(1, settings_.connections);
  const uint64_t n = targets_[target]->next.fetch_add(1, std::memory_order_relaxed);
  const size_t index = target * connections + n % connections;
  loops_[index % loops_.size()]->Start(call.release(), static_cast<int>(index / loops_.size()));
}

void Client::Flush() {
  for (auto& loop : loops_) loop->Flush();
}

void Client::Poll(int64_t until_ns, int64_t early_ns) { loops_[0]->Poll(until_ns, early_ns); }

int64_t Client::Now() { return NowNs(); }

}  // namespace h2
