// One HTTP/2 client connection's protocol for gRPC unary calls, on libnghttp2, without its
// socket: calls go in, the bytes to write come out, the server's bytes go in, answers come out.
// The event loop that owns the socket (h2/client.cc) drives it; tests and the fuzz target drive
// it with bytes of their own.
//
// Each call is one stream: request headers (:method POST, :scheme http, :path, :authority,
// content-type application/grpc, te trailers, user-agent), one DATA frame sequence with the
// length-prefixed message and END_STREAM. Calls wait in the session's queue until the server's
// SETTINGS have arrived and while its SETTINGS_MAX_CONCURRENT_STREAMS streams are open. After a
// GOAWAY, or when stream IDs run out, the session takes no more calls: its queue, and the calls
// the server refused without processing them (REFUSED_STREAM, or above the GOAWAY's last stream
// ID), come back to the owner to be sent on another connection.
//
// Not thread-safe: one thread (the loop's) uses a session.
#ifndef CHAINPERF_H2_SESSION_H_
#define CHAINPERF_H2_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "h2/wire.h"

struct nghttp2_session;

namespace h2 {

// One unary call and the transport's state of it. A caller may derive its own call from it
// (the client deletes a call through this type).
struct Call {
  virtual ~Call() = default;
  // Sets what follows: the request as `message` framed, `path` and `tag`.
  void Set(std::string_view path, std::string_view message, void* tag);

  // Set by whoever makes the call (NewCall, Set).
  std::string_view path;  // ":path"; REQUIRES: the characters outlive the call
  std::string framed;     // the 5-byte length prefix and the request message
  void* tag = nullptr;    // the caller's, handed back with the answer

  // The transport's, reset each time the call is started on a stream.
  int refusals = 0;  // times a server refused it unprocessed
  size_t offset = 0;  // bytes of `framed` handed to HTTP/2
  int32_t stream_id = 0;
  bool headers_sent = false;
  std::optional<uint32_t> reset_received;  // the server's RST_STREAM code
  std::optional<ResponseReader> reader;
  Call* prev = nullptr;  // in the session's list of open calls
  Call* next = nullptr;
};

// A call of `message` (an encoded request message) to `path` with `tag`.
std::unique_ptr<Call> NewCall(std::string_view path, std::string_view message, void* tag);

struct SessionSettings {
  std::string authority;  // ":authority", the dial target ("127.0.0.1:8802")
  std::string user_agent = "chainperf-h2/1";
  size_t max_receive = kMaxReceiveBytes;
  // The receive windows: a whole largest answer fits one stream's window, and the connection's
  // holds many, so that a server never waits for a WINDOW_UPDATE while answering.
  int32_t stream_window = 8 * 1024 * 1024;
  int32_t connection_window = 64 * 1024 * 1024;
};

class Session {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    // `call` is answered: its status and, on kOk, the reply message (valid during the call).
    // The session holds no reference to `call` any more.
    virtual void Answered(Call* call, const Status& status, std::string_view reply) = 0;
  };

  Session(const SessionSettings& settings, Owner* owner);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Queues `call`; Produce starts it when the server allows. REQUIRES: accepting().
  void Add(Call* call);

  // The server's bytes. False when they broke the connection (the session then only produces
  // its last words, such as a GOAWAY, and the owner should Abort it).
  [[nodiscard]] bool Receive(std::string_view bytes);

  // Starts the queued calls the server allows and appends the bytes to write to `out` until it
  // holds at least `limit` bytes or nothing is left to write.
  void Produce(std::string* out, size_t limit);

  // The connection is gone: every open call that was sent is answered `code` with `why`, the
  // queue and the calls never sent are returned. Afterwards the session does nothing more.
  void Abort(int code, std::string_view why);

  // The calls to send elsewhere, gathered since the last take: the queue once the session takes
  // no more calls, and the calls refused unprocessed (their `refusals` counted).
  std::vector<Call*> TakeReturned();

  // Whether the server's SETTINGS have arrived.
  bool ready() const { return ready_; }
  // Whether new calls may be added: no GOAWAY received, stream IDs left, not aborted or broken.
  bool accepting() const;
  // Whether the session still reads or writes (false once a protocol error or GOAWAY ended it
  // and its last frames are produced).
  bool alive() const;
  // Calls on streams, and calls queued.
  size_t open() const { return open_; }
  size_t queued() const { return queue_.size(); }

 private:
  struct Callbacks;
  void Pump();
  void Return(Call* call);
  void Unlink(Call* call);

  const SessionSettings settings_;
  Owner* const owner_;
  nghttp2_session* session_ = nullptr;
  std::deque<Call*> queue_;
  std::vector<Call*> returned_;
  Call* open_head_ = nullptr;
  size_t open_ = 0;
  bool ready_ = false;
  bool goaway_ = false;
  bool ids_exhausted_ = false;
  bool broken_ = false;
  bool aborted_ = false;
  std::string reply_;  // scratch for answers
};

}  // namespace h2

#endif  // CHAINPERF_H2_SESSION_H_
