// A lean gRPC client for unary calls over plaintext HTTP/2 (libnghttp2), for a sender that
// must cost as little as the protocol itself: requests and answers are bytes, no message is
// encoded or decoded here, nothing but the wire format of gRPC is kept per call.
//
// The client holds `connections` connections to each of its targets (one node, or several
// nodes of one network) on epoll event loops over non-blocking sockets: `loops` of them on
// threads of their own, or, with `loops` 0, one loop for every target that the caller turns
// with Poll (a sender that waits anyway spends its waits on the I/O, and no thread is ever
// woken for another). Start queues a call on its target's next connection in turn;
// Flush writes the queued calls on the caller's thread, calls started together in one write
// (a connection a loop thread is busy with is left to that loop); the loops read the answers
// and call `done`. As a gRPC client without deadlines or wait-for-ready would:
//  - a connection is made at its first call and waits for the server's SETTINGS; calls queue
//    meanwhile, and beyond the server's SETTINGS_MAX_CONCURRENT_STREAMS;
//  - a connection that cannot be made (refused, or no HTTP/2 answer within 20 s) fails its
//    calls with kUnavailable, and the calls that come during its back-off (1 s, growing 1.6x to
//    120 s, jittered) fail at once; the first call after the back-off dials again;
//  - a GOAWAY lets the calls the server accepted finish there, while new calls, and those the
//    server refused unprocessed (once each), go to a new connection;
//  - a connection that breaks fails its calls in flight with kUnavailable; the next call dials
//    again at once;
//  - answers over kMaxReceiveBytes fail with kResourceExhausted; statuses, HTTP statuses and
//    RST_STREAM codes map to gRPC codes as in h2/wire.h.
//
// Thread-safe: Start and Flush from any thread; Poll from one thread at a time. `done` runs on
// the thread that read the answer or failed the call (a loop thread, or the one in Flush or
// Poll), never under the client's locks, and must not block.
#ifndef CHAINPERF_H2_CLIENT_H_
#define CHAINPERF_H2_CLIENT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "h2/session.h"
#include "h2/wire.h"

namespace h2 {

struct ClientSettings {
  // The nodes, at least one: each "HOST:PORT" with HOST an IP literal (IPv6 in brackets) or a
  // name, resolved once by the constructor and also the :authority of its calls; or
  // "unix:PATH", a Unix socket.
  std::vector<std::string> targets;
  int connections = 1;  // to each target
  // Event loops, each on a thread of its own (at most one a connection); 0: one loop and no
  // thread, turned by the caller's Poll.
  int loops = 1;
  SessionSettings session;  // its authority is set from each target
};

// Called with each answered call's tag, status and, on kOk, reply (both valid during the call).
using DoneFn = std::function<void(void* tag, const Status& status, std::string_view reply)>;

struct Target;

class Client {
 public:
  Client(ClientSettings settings, DoneFn done);
  // Stops the loops; calls not answered by then are answered kCancelled on this thread.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Queues `call` on the next connection to target number `target`, to be written by the next
  // Flush (or sooner, when the connection's loop writes); it is answered through `done`
  // exactly once and then freed. REQUIRES: `target` below the number of targets.
  void Start(std::unique_ptr<Call> call, size_t target = 0);

  // Writes the calls queued, or leaves them to a loop that is at work on their connection and
  // writes them before it turns away from it. Never waits for a loop.
  void Flush();

  // With `loops` 0: writes what is queued, then reads and answers what comes until the
  // monotonic time `until_ns` (Now's clock), at least once, on the caller's thread; or, when
  // something came at or after `early_ns`, returns once it is handled, so that a caller due
  // to write then does it on this wake-up instead of another. One thread at a time.
  void Poll(int64_t until_ns, int64_t early_ns = INT64_MAX);

  // The monotonic clock of Poll, in nanoseconds.
  static int64_t Now();

 private:
  class Loop;
  const ClientSettings settings_;
  const DoneFn done_;
  std::vector<std::unique_ptr<Target>> targets_;
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace h2

#endif  // CHAINPERF_H2_CLIENT_H_
