/*
 * Runs gRPC unary calls as streams of a libnghttp2 session, without touching a socket. Calls wait
 * in a queue until Produce submits them and collects the bytes to write; Receive feeds in the
 * server's bytes, and the callbacks fill each call's reader. The stream's user data ties a stream
 * to its call and is cleared when the call leaves, because the owner may free it from then on. A
 * call leaves either answered through the owner or by way of returned_, which TakeReturned
 * empties; the session itself never deletes one.
 */
#include "h2/session.h"

#include <nghttp2/nghttp2.h>

#include <cstring>

namespace h2 {
namespace {

// The NO_COPY flags make libnghttp2 keep these pointers until the header block is serialized in a
// later Produce, so both strings must live at least that long.
nghttp2_nv Field(std::string_view name, std::string_view value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE};
}

std::string_view View(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

}  // namespace

void Call::Set(std::string_view p, std::string_view message, void* t) {
  path = p;
  tag = t;
  framed.resize(5 + message.size());
  const auto n = static_cast<uint32_t>(message.size());
  framed[0] = 0;  // not compressed
  // The length is big-endian: a message of 300 bytes gives 0, 0, 1, 44 here and 305 bytes of
  // `framed`.
  framed[1] = static_cast<char>(n >> 24);
  framed[2] = static_cast<char>(n >> 16);
  framed[3] = static_cast<char>(n >> 8);
  framed[4] = static_cast<char>(n);
  // An empty view may have a null pointer, which memcpy must not get even for zero bytes; the
  // request is then the prefix alone.
  if (!message.empty()) std::memcpy(framed.data() + 5, message.data(), message.size());
}

std::unique_ptr<Call> NewCall(std::string_view path, std::string_view message, void* tag) {
  auto call = std::make_unique<Call>();
  call->Set(path, message, tag);
  return call;
}

// libnghttp2's callbacks: each finds the session in `user_data` and the call in the stream's
// user data. None fails the session: whatever the server sends becomes a call's status.
struct Session::Callbacks {
  static Session* Of(void* user_data) { return static_cast<Session*>(user_data); }
  static Call* CallOf(nghttp2_session* s, int32_t stream_id) {
    return static_cast<Call*>(nghttp2_session_get_stream_user_data(s, stream_id));
  }

  static int BeginHeaders(nghttp2_session* s, const nghttp2_frame* frame, void* user_data) {
    // A PUSH_PROMISE also carries a header block and names the call's stream, so the type check
    // keeps its fields out of the call's reader.
    if (Of(user_data)->aborted_ || frame->hd.type != NGHTTP2_HEADERS) return 0;
    if (Call* call = CallOf(s, frame->hd.stream_id)) call->reader->BeginHeaders();
    return 0;
  }

  static int Header(nghttp2_session* s, const nghttp2_frame* frame, const uint8_t* name,
                    size_t namelen, const uint8_t* value, size_t valuelen, uint8_t /*flags*/,
                    void* user_data) {
    if (Of(user_data)->aborted_ || frame->hd.type != NGHTTP2_HEADERS) return 0;
    if (Call* call = CallOf(s, frame->hd.stream_id)) {
      call->reader->Header(View(name, namelen), View(value, valuelen));
    }
    return 0;
  }

  static int FrameRecv(nghttp2_session* s, const nghttp2_frame* frame, void* user_data) {
    Session* self = Of(user_data);
    if (self->aborted_) return 0;
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS:
        if (Call* call = CallOf(s, frame->hd.stream_id)) {
          call->reader->EndHeaders((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0);
        }
        break;
      case NGHTTP2_RST_STREAM:
        // Only the code is noted here; the call is answered in StreamClose, which libnghttp2 runs
        // next.
        if (Call* call = CallOf(s, frame->hd.stream_id)) {
          call->reset_received = frame->rst_stream.error_code;
        }
        break;
      case NGHTTP2_SETTINGS:
        // The server's ACK of our own SETTINGS says nothing of its limits, so it does not let Pump
        // start calls.
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0) self->ready_ = true;
        break;
      case NGHTTP2_GOAWAY:
        // libnghttp2 closes the streams above last_stream_id with REFUSED_STREAM itself.
        self->goaway_ = true;
        // Queued calls have no stream that could be closed, so they are handed back here, with
        // `refusals` unchanged.
        while (!self->queue_.empty()) {
          self->returned_.push_back(self->queue_.front());
          self->queue_.pop_front();
        }
        break;
      default:
        break;
    }
    return 0;
  }

  static int DataChunk(nghttp2_session* s, uint8_t /*flags*/, int32_t stream_id,
                       const uint8_t* data, size_t len, void* user_data) {
    if (Of(user_data)->aborted_) return 0;
    Call* call = CallOf(s, stream_id);
    // The reset is only queued and goes out with a later Produce. Returning 0 regardless keeps the
    // connection's other streams running.
    if (call != nullptr && !call->reader->Data(View(data, len))) {
      // Decided (too large, broken framing): stop the server sending the rest.
      nghttp2_submit_rst_stream(s, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
    }
    return 0;
  }

  static int FrameSend(nghttp2_session* s, const nghttp2_frame* frame, void* /*user_data*/) {
    if (frame->hd.type == NGHTTP2_HEADERS) {
      // From here on the server may see the call, so StreamClose and Abort no longer treat it as
      // never sent.
      if (Call* call = CallOf(s, frame->hd.stream_id)) call->headers_sent = true;
    }
    return 0;
  }

  static int StreamClose(nghttp2_session* s, int32_t stream_id, uint32_t error_code,
                         void* user_data) {
    Session* self = Of(user_data);
    Call* call = CallOf(s, stream_id);
    if (call == nullptr || self->aborted_) return 0;
    nghttp2_session_set_stream_user_data(s, stream_id, nullptr);
    self->Unlink(call);
    // Refused before the server looked at it (REFUSED_STREAM, a GOAWAY below its ID) or never
    // sent at all: it may go again elsewhere.
    if (!call->headers_sent || (error_code == NGHTTP2_REFUSED_STREAM && !call->reader->answered())) {
      // Only a call the server could have seen counts as refused; one that never left keeps its
      // count.
      if (call->headers_sent) ++call->refusals;
      self->returned_.push_back(call);
      return 0;
    }
    StreamEnd end;
    // This tests for presence, not value: a server's RST_STREAM with NO_ERROR (0) still sets
    // end.reset, while a plain close with NO_ERROR leaves it at its default.
    if (call->reset_received) {
      end.reset = call->reset_received;
    } else if (error_code != NGHTTP2_NO_ERROR) {
      end.reset = error_code;  // reset by libnghttp2 on a protocol error, or by us
    }
    const Status status = call->reader->Finish(end, &self->reply_);
    self->owner_->Answered(call, status, self->reply_);
    return 0;
  }

  static ssize_t ReadRequest(nghttp2_session* /*s*/, int32_t /*stream_id*/, uint8_t* buf,
                             size_t length, uint32_t* data_flags, nghttp2_data_source* source,
                             void* /*user_data*/) {
    Call* call = static_cast<Call*>(source->ptr);
    // Called repeatedly until the end flag is set. With 16384 bytes of room each time, a `framed`
    // of 20005 goes out as 16384 and then 3621, the second with EOF, which ends the request's side
    // of the stream.
    const size_t n = std::min(length, call->framed.size() - call->offset);
    std::memcpy(buf, call->framed.data() + call->offset, n);
    call->offset += n;
    if (call->offset == call->framed.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

Session::Session(const SessionSettings& settings, Owner* owner)
    : settings_(settings), owner_(owner) {
  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &Callbacks::BeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cb, &Callbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &Callbacks::FrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &Callbacks::DataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(cb, &Callbacks::FrameSend);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, &Callbacks::StreamClose);
  nghttp2_session_client_new(&session_, cb, this);
  // The session has copied the callbacks, so the table can go.
  nghttp2_session_callbacks_del(cb);

  const nghttp2_settings_entry entries[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(settings_.stream_window)},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, entries, std::size(entries));
  // SETTINGS windows apply to streams only; the connection's window, stream 0, starts at 65535 and
  // grows by WINDOW_UPDATE. The default of 64 MiB takes an increment of 67043329.
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0,
                                        settings_.connection_window);
}

// Calls still open or queued are neither answered nor freed here; the owner has to Abort and
// TakeReturned first.
Session::~Session() { nghttp2_session_del(session_); }

void Session::Add(Call* call) { queue_.push_back(call); }

bool Session::accepting() const {
  return !goaway_ && !ids_exhausted_ && !broken_ && !aborted_ &&
         nghttp2_session_check_request_allowed(session_) != 0;
}

bool Session::alive() const {
  return !aborted_ && !broken_ &&
         (nghttp2_session_want_read(session_) != 0 || nghttp2_session_want_write(session_) != 0);
}

bool Session::Receive(std::string_view bytes) {
  if (aborted_ || broken_) return false;
  const ssize_t n = nghttp2_session_mem_recv(
      session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // A negative result is fatal and silences Produce too. For a protocol error libnghttp2 instead
  // queues a GOAWAY and stops wanting to read, so broken_ stays false and Produce can still write
  // that frame.
  if (n < 0) broken_ = true;
  return !broken_ && nghttp2_session_want_read(session_) != 0;
}

void Session::Pump() {
  if (!ready_) return;
  if (!accepting()) {
    while (!queue_.empty()) {
      returned_.push_back(queue_.front());
      queue_.pop_front();
    }
    return;
  }
  // Read on each Pump, as the server may change it. With a limit of 100 and 98 calls open, two
  // start now and the rest wait for streams to close and a later Produce.
  const uint32_t limit =
      nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  const std::string_view method = "POST", scheme = "http";
  while (!queue_.empty() && open_ < limit) {
    Call* call = queue_.front();
    const nghttp2_nv fields[] = {
        Field(":method", method),
        Field(":scheme", scheme),
        Field(":path", call->path),
        Field(":authority", settings_.authority),
        Field("content-type", "application/grpc"),
        Field("te", "trailers"),
        Field("user-agent", settings_.user_agent),
    };
    nghttp2_data_provider body;
    body.source.ptr = call;
    body.read_callback = &Callbacks::ReadRequest;
    // A call may have run on another connection before, with `offset` at its end and a used
    // reader, so each attempt starts afresh; `refusals` is kept across attempts.
    call->offset = 0;
    call->headers_sent = false;
    call->reset_received.reset();
    call->reader.emplace(settings_.max_receive);
    const int32_t id =
        nghttp2_submit_request(session_, nullptr, fields, std::size(fields), &body, call);
    if (id < 0) {
      // No stream ID left (after 2^30 calls): this connection is spent.
      ids_exhausted_ = true;
      // The failed call is still at the front of the queue, as it is popped only after success.
      // accepting() is now false, so this one nested Pump returns it with the rest.
      Pump();
      return;
    }
    queue_.pop_front();
    call->stream_id = id;
    call->prev = nullptr;
    call->next = open_head_;
    if (open_head_ != nullptr) open_head_->prev = call;
    open_head_ = call;
    ++open_;
  }
}

void Session::Unlink(Call* call) {
  if (call->prev != nullptr) call->prev->next = call->next;
  if (call->next != nullptr) call->next->prev = call->prev;
  if (open_head_ == call) open_head_ = call->next;
  call->prev = call->next = nullptr;
  --open_;
}

void Session::Produce(std::string* out, size_t limit) {
  if (aborted_ || broken_) return;
  Pump();
  // The limit is checked between chunks, so `out` can pass it: at 60000 bytes with a limit of
  // 65536, a chunk of 16393 is still appended whole, giving 76393.
  while (out->size() < limit) {
    const uint8_t* data = nullptr;
    // Sending a reset closes its stream, so Answered can run from within Produce as well as
    // Receive. `data` is valid only until the next call, hence the copy.
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) {
      broken_ = true;
      return;
    }
    if (n == 0) break;
    out->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
}

void Session::Abort(int code, std::string_view why) {
  if (aborted_) return;
  // Set before any answer goes out, so that an Abort from within Answered does nothing.
  aborted_ = true;
  while (!queue_.empty()) {
    returned_.push_back(queue_.front());
    queue_.pop_front();
  }
  const Status status{code, std::string(why)};
  while (open_head_ != nullptr) {
    // The head is read anew each round and unlinked before Answered, which may free the call.
    Call* call = open_head_;
    nghttp2_session_set_stream_user_data(session_, call->stream_id, nullptr);
    Unlink(call);
    if (!call->headers_sent) {
      returned_.push_back(call);  // never left this side
    } else {
      owner_->Answered(call, status, {});
    }
  }
}

std::vector<Call*> Session::TakeReturned() {
  std::vector<Call*> out;
  out.swap(returned_);
  return out;
}

}  // namespace h2
