// For the tests of h2: a scripted HTTP/2 server on libnghttp2's server side, fed and drained as
// bytes, so a test decides frame by frame what the client's session gets. Each request that
// has ended waits in `requests` until the test answers it.
#ifndef CHAINPERF_H2_TEST_SERVER_H_
#define CHAINPERF_H2_TEST_SERVER_H_

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace h2::testing {

// The nghttp2 callbacks record what the client sent in `requests`. Respond, Reset and GoAway only
// queue frames; Produce serializes them and, while doing so, pulls the DATA bytes through
// ReadData. A test therefore goes Receive, look at `requests`, answer, Produce. nghttp2 holds
// `this` and pointers into `pending_`, so the object must stay where it was built.
class TestServer {
 public:
  // Filled by the callbacks and kept after the stream closes, so a test can meet requests here
  // that it has answered already.
  struct Request {
    int32_t stream_id = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool ended = false;
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;

  explicit TestServer(uint32_t max_streams = 100) {
    nghttp2_session_callbacks* cb = nullptr;
    nghttp2_session_callbacks_new(&cb);
    nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &BeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(cb, &Header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &Data);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &FrameRecv);
    nghttp2_session_callbacks_set_on_stream_close_callback(cb, &StreamClose);
    nghttp2_session_server_new(&session_, cb, this);
    // The session has its own copy of the callbacks, so the table can go at once.
    nghttp2_session_callbacks_del(cb);
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_streams}};
    // This only queues the SETTINGS frame; the client learns the stream limit from the first
    // Produce.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
  }
  ~TestServer() { nghttp2_session_del(session_); }

  // The client's bytes; false when libnghttp2 rejects them.
  bool Receive(const std::string& bytes) {
    // The call returns the number of bytes consumed or a negative error code. No callback here
    // pauses the session, so accepted input is consumed whole and a plain comparison covers both
    // outcomes.
    return nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What the server writes.
  std::string Produce() {
    std::string out;
    const uint8_t* data = nullptr;
    ssize_t n = 0;
    // `data` is valid only until the next call, so each chunk is copied at once. The loop ends at
    // 0, when nothing is left, or at a negative error code.
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0) {
      out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    return out;
  }

  // Answers `stream_id` with response headers (none: skipped), DATA bytes (none: no DATA) and
  // trailers (none: the headers end the stream, as a Trailers-Only answer does).
  void Respond(int32_t stream_id, const Fields& headers, const std::string& data,
               const Fields& trailers) {
    // A map entry keeps its address when others are added, which matters because nghttp2 holds
    // `&p` until the DATA has been read. Use Respond once per stream: `at` is not set back here.
    Pending& p = pending_[stream_id];
    p.data = data;
    p.trailers = trailers;
    std::vector<nghttp2_nv> nva = Nva(headers);
    if (data.empty() && trailers.empty()) {
      nghttp2_submit_headers(session_, NGHTTP2_FLAG_END_STREAM, stream_id, nullptr, nva.data(),
                             nva.size(), nullptr);
      return;
    }
    if (!headers.empty()) {
      nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, stream_id, nullptr, nva.data(),
                             nva.size(), nullptr);
    }
    if (!data.empty()) {
      nghttp2_data_provider prd;
      prd.source.ptr = &p;
      prd.read_callback = &ReadData;
      // The DATA ends the stream only when no trailers are to follow.
      nghttp2_submit_data(session_, trailers.empty() ? NGHTTP2_FLAG_END_STREAM : NGHTTP2_FLAG_NONE,
                          stream_id, &prd);
    }
    if (!trailers.empty()) {
      const std::vector<nghttp2_nv> tnv = Nva(trailers);
      if (data.empty()) {
        nghttp2_submit_headers(session_, NGHTTP2_FLAG_END_STREAM, stream_id, nullptr, tnv.data(),
                               tnv.size(), nullptr);
      } else {
        // Trailers must come after the last DATA byte, so they are parked here and ReadData
        // submits them. Setting them after nghttp2_submit_data is early enough, because the bytes
        // are read only during Produce.
        p.trailer_nv = Nva(p.trailers);
      }
    }
  }

  // The usual answers: 200, application/grpc, the message, grpc-status 0.
  void Ok(int32_t stream_id, const std::string& message) {
    Respond(stream_id, {{":status", "200"}, {"content-type", "application/grpc"}},
            Frame(message), {{"grpc-status", "0"}});
  }
  void Reset(int32_t stream_id, uint32_t code) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, code);
  }
  // Tells the client that streams with an ID above `last_stream_id` were not processed.
  void GoAway(int32_t last_stream_id) {
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, last_stream_id, NGHTTP2_NO_ERROR, nullptr,
                          0);
  }
  int32_t last_stream_id() const { return nghttp2_session_get_last_proc_stream_id(session_); }

  // Prefixes a message as gRPC does: a flag byte of 0 for uncompressed, then the length in four
  // bytes, highest first. A message of 1001 bytes gets 00 00 00 03 E9.
  static std::string Frame(const std::string& message) {
    std::string out(5, '\0');
    const auto n = static_cast<uint32_t>(message.size());
    out[1] = static_cast<char>(n >> 24);
    out[2] = static_cast<char>(n >> 16);
    out[3] = static_cast<char>(n >> 8);
    out[4] = static_cast<char>(n);
    return out + message;
  }

  std::map<int32_t, Request> requests;  // by stream ID
  size_t open = 0;                      // streams open now
  size_t most_open = 0;                 // the most open at once

 private:
  // An answer on its way out; `at` counts the bytes of `data` already handed to nghttp2.
  struct Pending {
    std::string data;
    size_t at = 0;
    Fields trailers;
    std::vector<nghttp2_nv> trailer_nv;
  };

  // The returned entries point into `keep_`. nghttp2 copies them on submission, but trailers wait
  // in `trailer_nv` until ReadData, long after the caller's fields may be gone.
  std::vector<nghttp2_nv> Nva(const Fields& fields) {
    std::vector<nghttp2_nv> nva;
    for (const auto& [n, v] : fields) {
      // Growing a deque at its end leaves the existing strings in place, so pointers from earlier
      // calls stay good; a vector would move them.
      keep_.push_back(n);
      keep_.push_back(v);
    }
    // Taken after the pushes, which invalidate iterators. Each field added two strings, so two
    // fields start four from the end.
    auto it = keep_.end() - static_cast<long>(fields.size() * 2);
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string& n = *it++;
      std::string& v = *it++;
      nva.push_back({reinterpret_cast<uint8_t*>(n.data()), reinterpret_cast<uint8_t*>(v.data()),
                     n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    }
    return nva;
  }

  static TestServer* Of(void* p) { return static_cast<TestServer*>(p); }
  static int BeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* u) {
    // Only a block that opens a request counts as a new stream; a client's trailers have another
    // category.
    if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST) {
      Of(u)->requests[f->hd.stream_id].stream_id = f->hd.stream_id;
      Of(u)->open++;
      Of(u)->most_open = std::max(Of(u)->most_open, Of(u)->open);
    }
    return 0;
  }
  static int Header(nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl,
                    const uint8_t* v, size_t vl, uint8_t, void* u) {
    Of(u)->requests[f->hd.stream_id].headers.emplace_back(
        std::string(reinterpret_cast<const char*>(n), nl),
        std::string(reinterpret_cast<const char*>(v), vl));
    return 0;
  }
  static int Data(nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) {
    // A body can arrive in several chunks, so they are appended.
    Of(u)->requests[id].body.append(reinterpret_cast<const char*>(d), len);
    return 0;
  }
  static int FrameRecv(nghttp2_session*, const nghttp2_frame* f, void* u) {
    // END_STREAM may sit on a HEADERS frame, for a request without a body, or on the last DATA
    // frame.
    if ((f->hd.type == NGHTTP2_HEADERS || f->hd.type == NGHTTP2_DATA) &&
        (f->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      Of(u)->requests[f->hd.stream_id].ended = true;
    }
    return 0;
  }
  // Runs for finished and reset streams alike, so `open` falls either way.
  static int StreamClose(nghttp2_session*, int32_t, uint32_t, void* u) {
    Of(u)->open--;
    return 0;
  }
  // Copies as much as fits: 20000 bytes with room for 16384 take two calls, of 16384 and 3616, and
  // the second one signals the end.
  static ssize_t ReadData(nghttp2_session* s, int32_t id, uint8_t* buf, size_t length,
                          uint32_t* flags, nghttp2_data_source* src, void*) {
    auto* p = static_cast<Pending*>(src->ptr);
    const size_t n = std::min(length, p->data.size() - p->at);
    std::memcpy(buf, p->data.data() + p->at, n);
    p->at += n;
    if (p->at == p->data.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      // EOF alone would put END_STREAM on this DATA frame. The extra flag leaves the stream open
      // for the trailers, which end it instead.
      if (!p->trailer_nv.empty()) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        nghttp2_submit_trailer(s, id, p->trailer_nv.data(), p->trailer_nv.size());
      }
    }
    return static_cast<ssize_t>(n);
  }

  nghttp2_session* session_ = nullptr;
  std::map<int32_t, Pending> pending_;
  std::deque<std::string> keep_;  // header bytes, alive as long as the server
};

}  // namespace h2::testing

#endif  // CHAINPERF_H2_TEST_SERVER_H_
