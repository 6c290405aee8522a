// What a gRPC unary answer looks like on one HTTP/2 stream, read without any I/O: the response
// header block (":status", "content-type"), the length-prefixed message in DATA frames, and the
// trailers ("grpc-status", the percent-encoded "grpc-message"), or a single Trailers-Only block;
// and how a response without a gRPC status, or a stream the server reset, becomes a gRPC status
// code as gRPC's own clients map it.
//
// Everything here is fed bytes that came from the server: it never trusts a length, never
// throws and keeps at most the receive limit of message bytes.
//
// Pure functions and a reader that one thread owns: thread-compatible.
#ifndef CHAINPERF_H2_WIRE_H_
#define CHAINPERF_H2_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace h2 {

// gRPC's status codes (the numbers are the protocol's).
enum Code : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// The largest answer message accepted, gRPC's default receive limit: a longer one fails the call
// with kResourceExhausted.
inline constexpr size_t kMaxReceiveBytes = 4 * 1024 * 1024;

// The status of a response that carries no grpc-status, from its HTTP status (gRPC's
// http-grpc-status-mapping): 400 kInternal, 401 kUnauthenticated, 403 kPermissionDenied,
// 404 kUnimplemented, 429, 502, 503 and 504 kUnavailable, any other (200 included) kUnknown.
int CodeOfHttpStatus(int http_status);

// The status of a stream the server reset with RST_STREAM `error_code` before its trailers
// (gRPC's PROTOCOL-HTTP2 mapping): REFUSED_STREAM kUnavailable, CANCEL kCancelled,
// ENHANCE_YOUR_CALM kResourceExhausted, INADEQUATE_SECURITY kPermissionDenied, every other code
// kInternal.
int CodeOfReset(uint32_t error_code);

// grpc-message as sent, percent-decoded: each "%" followed by two hex digits (either case) is
// that byte; every other byte, a "%" without two hex digits after it included, stays as it is
// (gRPC asks a client never to fail or drop a message it cannot decode).
std::string PercentDecode(std::string_view text);

// The encoding gRPC servers give grpc-message: every byte outside 0x20..0x7E, and "%", becomes
// "%XY" in upper-case hex. PercentDecode(PercentEncode(b)) == b for any bytes b.
std::string PercentEncode(std::string_view bytes);

// A call's status: the code and its message (decoded, or written here when the server sent none).
struct Status {
  int code = kOk;
  std::string message;
  // A failure of a call that never left this side (no connection, its back-off, a stream the
  // server refused unprocessed): the node never saw it, so it may go to another node.
  bool unsent = false;
};

// How the stream of a call ended, as the HTTP/2 layer saw it.
struct StreamEnd {
  // The server's RST_STREAM code, when it reset the stream; nothing when the stream ended
  // normally (after the server's END_STREAM, or reset by this side after the answer was decided).
  std::optional<uint32_t> reset;
};

// Reads the answer of one unary call from the events of its stream, in the order they came.
// Header blocks: BeginHeaders, Header for each field, EndHeaders. Data: Data for each DATA
// frame's bytes. Finally Finish once.
class ResponseReader {
 public:
  explicit ResponseReader(size_t max_message = kMaxReceiveBytes) : max_message_(max_message) {}

  void BeginHeaders();
  // One field of the current block; names are lower case (HTTP/2 requires it).
  void Header(std::string_view name, std::string_view value);
  // The current block ends; `end_stream`: it carried END_STREAM (trailers, or a Trailers-Only
  // answer when it is the first block).
  void EndHeaders(bool end_stream);

  // The bytes of a DATA frame. Returns false once the answer is decided by them (a message over
  // the limit, a broken length prefix, a second message): the caller should then reset the
  // stream with CANCEL and may feed nothing more.
  [[nodiscard]] bool Data(std::string_view bytes);

  // The call's status once its stream has ended as `end` says; on kOk, `reply` holds the answer
  // message, empty when the server sent none (else it is cleared).
  Status Finish(const StreamEnd& end, std::string* reply);

  // Whether a response header block (not an informational 1xx one) has arrived: a server that
  // answered anything has seen the call.
  bool answered() const { return blocks_ > 0; }

 private:
  // The fields of the block being read.
  struct Block {
    int http_status = 0;
    bool grpc_content = false;
    std::optional<std::string> grpc_status;
    std::optional<std::string> grpc_message;
    std::string encoding;
  };
  void Decide(int code, std::string message);

  const size_t max_message_;
  Block block_;
  int blocks_ = 0;  // response blocks ended, informational ones not counted
  int http_status_ = 0;
  bool grpc_ = false;  // 200 and content-type application/grpc: DATA carries gRPC messages
  std::string encoding_;
  bool ended_ = false;  // a block with END_STREAM arrived
  std::optional<std::string> grpc_status_;
  std::optional<std::string> grpc_message_;

  // The length-prefixed message: the 5-byte prefix, then `length_` bytes into `message_`.
  unsigned char prefix_[5] = {};
  size_t prefix_have_ = 0;
  size_t length_ = 0;
  bool in_body_ = false;
  int messages_ = 0;  // whole messages read
  std::string message_;

  std::optional<Status> decided_;  // decided by DATA before the stream ended
};

}  // namespace h2

#endif  // CHAINPERF_H2_WIRE_H_
