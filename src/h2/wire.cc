/*
 * Turns the events of one response stream into a gRPC status and a reply. Header blocks and DATA
 * bytes are gathered as they come, and Finish weighs them in a fixed order: a verdict reached
 * while reading DATA, then a reset before the stream's proper end, then a missing grpc-status, and
 * last the grpc-status itself. The mapping functions supply the code where the server gave none,
 * and percent-decoding restores the server's message.
 */
#include "h2/wire.h"

#include <algorithm>
#include <charconv>

namespace h2 {
namespace {

// HTTP/2 error codes (RFC 9113 section 7).
constexpr uint32_t kRefusedStream = 0x7;
constexpr uint32_t kCancel = 0x8;
constexpr uint32_t kEnhanceYourCalm = 0xb;
constexpr uint32_t kInadequateSecurity = 0xc;

// The value of a hex digit in either case, or -1, which PercentDecode takes as "not an escape".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "application/grpc", alone or followed by "+format" or parameters.
bool IsGrpcContentType(std::string_view v) {
  constexpr std::string_view kGrpc = "application/grpc";
  if (!v.starts_with(kGrpc)) return false;
  // The index is read only when the sizes differ, and then `v` is longer. "application/grpc+proto"
  // passes; "application/grpc-web" does not.
  return v.size() == kGrpc.size() || v[kGrpc.size()] == '+' || v[kGrpc.size()] == ';';
}

// A grpc-status value: decimal digits that fit an int.
std::optional<int> ParseCode(std::string_view v) {
  int code = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), code);
  // from_chars stops at the first character that is not a digit, so `end` catches "7x", while `ec`
  // catches "x1" and numbers too large for an int. It accepts a minus sign, hence the last test,
  // which reads v[0] only once `v` is known not to be empty.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || v[0] == '-') {
    return std::nullopt;
  }
  return code;
}

}  // namespace

int CodeOfHttpStatus(int http_status) {
  switch (http_status) {
    case 400:
      return kInternal;
    case 401:
      return kUnauthenticated;
    case 403:
      return kPermissionDenied;
    case 404:
      return kUnimplemented;
    case 429:
    case 502:
    case 503:
    case 504:
      return kUnavailable;
    // Also takes 0, which Header stores for a :status it cannot read.
    default:
      return kUnknown;
  }
}

int CodeOfReset(uint32_t error_code) {
  switch (error_code) {
    case kRefusedStream:
      return kUnavailable;
    case kCancel:
      return kCancelled;
    case kEnhanceYourCalm:
      return kResourceExhausted;
    case kInadequateSecurity:
      return kPermissionDenied;
    // Code 0, no error, lands here too: a reset that came before the trailers still left the call
    // without an answer.
    default:
      return kInternal;
  }
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%4" the bound is 2 < 2, so the "%" is copied as it
    // is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      // "%C3" gives 12 * 16 + 3 = 195. The decoded byte is not looked at again, so "%2541" becomes
      // "%41", not "A".
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and index outside
    // kHex.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b > 0x7e || b == '%') {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xf]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

void ResponseReader::BeginHeaders() { block_ = Block(); }

void ResponseReader::Header(std::string_view name, std::string_view value) {
  if (name == ":status") {
    int status = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), status);
    // Anything that is not a whole three-character number, such as "20x" or "2000", becomes 0,
    // which is not 200 and so rules out gRPC content.
    block_.http_status =
        ec == std::errc() && end == value.data() + value.size() && value.size() == 3 ? status : 0;
  } else if (name == "content-type") {
    block_.grpc_content = IsGrpcContentType(value);
  } else if (name == "grpc-status") {
    // Kept as text, so that Finish can tell a missing status from one that does not parse.
    block_.grpc_status = std::string(value);
  } else if (name == "grpc-message") {
    block_.grpc_message = std::string(value);
  } else if (name == "grpc-encoding") {
    block_.encoding = std::string(value);
  }
}

void ResponseReader::EndHeaders(bool end_stream) {
  Block block = std::move(block_);
  block_ = Block();
  // Only the first real block sets the HTTP status and encoding. Trailers carry no :status and
  // would otherwise set it back to 0.
  if (blocks_ == 0) {
    // An informational answer (1xx) is followed by the real one.
    if (block.http_status >= 100 && block.http_status < 200 && !end_stream) return;
    http_status_ = block.http_status;
    grpc_ = http_status_ == 200 && block.grpc_content;
    encoding_ = std::move(block.encoding);
  }
  ++blocks_;
  // A grpc-status counts only in the block that ends the stream; one in earlier headers is
  // dropped.
  if (end_stream) {
    ended_ = true;
    grpc_status_ = std::move(block.grpc_status);
    grpc_message_ = std::move(block.grpc_message);
  }
}

void ResponseReader::Decide(int code, std::string message) {
  decided_ = Status{code, std::move(message)};
  // Swapping with a temporary releases the buffer, where clear() could keep its capacity.
  std::string().swap(message_);
}

bool ResponseReader::Data(std::string_view bytes) {
  if (decided_) return false;
  if (!grpc_) return true;  // not a gRPC answer: its body means nothing here
  // Alternates between prefix and body and keeps its place in the members, so a frame may break
  // off at any byte.
  while (!bytes.empty()) {
    if (!in_body_) {
      // With 3 of the 5 prefix bytes in hand, at most 2 are taken; the rest of `bytes` belongs to
      // the body.
      const size_t take = std::min(bytes.size(), sizeof(prefix_) - prefix_have_);
      std::copy_n(bytes.data(), take, prefix_ + prefix_have_);
      prefix_have_ += take;
      bytes.remove_prefix(take);
      if (prefix_have_ < sizeof(prefix_)) break;
      const unsigned flag = prefix_[0];
      length_ = static_cast<size_t>(prefix_[1]) << 24 | static_cast<size_t>(prefix_[2]) << 16 |
                static_cast<size_t>(prefix_[3]) << 8 | static_cast<size_t>(prefix_[4]);
      // Reached once a second prefix is complete, so the first message alone passes.
      if (messages_ > 0) {
        Decide(kInternal, "more than one message in the answer of a unary call");
        return false;
      }
      if (flag > 1) {
        Decide(kInternal, "invalid message flag " + std::to_string(flag));
        return false;
      }
      if (flag == 1) {
        Decide(kInternal, encoding_.empty() || encoding_ == "identity"
                              ? "compressed message without grpc-encoding"
                              : "unsupported grpc-encoding " + encoding_);
        return false;
      }
      // Checked before a body byte is stored, which keeps `message_` within the limit whatever
      // length the server claims.
      if (length_ > max_message_) {
        Decide(kResourceExhausted, "received message larger than max (" + std::to_string(length_) +
                                       " vs. " + std::to_string(max_message_) + ")");
        return false;
      }
      in_body_ = true;
      message_.clear();
    }
    const size_t take = std::min(bytes.size(), length_ - message_.size());
    message_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    // A message of length 0 completes here in the same pass as its prefix, even when no bytes are
    // left.
    if (message_.size() == length_) {
      in_body_ = false;
      prefix_have_ = 0;
      ++messages_;
    }
  }
  return true;
}

Status ResponseReader::Finish(const StreamEnd& end, std::string* reply) {
  reply->clear();
  // Comes first because the caller resets the stream after such a verdict, and that must not hide
  // the reason.
  if (decided_) return *decided_;
  // A reset after END_STREAM is ignored: the answer was already complete.
  if (!ended_ && end.reset) {
    return {CodeOfReset(*end.reset),
            "Received RST_STREAM with error code " + std::to_string(*end.reset)};
  }
  if (!ended_ || !grpc_status_) {
    return {CodeOfHttpStatus(http_status_),
            "no grpc-status in the answer (HTTP status " + std::to_string(http_status_) + ")"};
  }
  std::string message = grpc_message_ ? PercentDecode(*grpc_message_) : std::string();
  const std::optional<int> code = ParseCode(*grpc_status_);
  if (!code) return {kUnknown, std::move(message)};
  // Returns before `reply` is filled, so a message that came before a failing status is dropped.
  // Codes above 16 pass through unchanged.
  if (*code != kOk) return {*code, std::move(message)};
  // `prefix_have_` goes back to 0 only after a whole message, so this catches a cut in the prefix
  // as well as in the body.
  if (in_body_ || prefix_have_ > 0) return {kInternal, "the answer ended inside a message"};
  // No message at all: gRPC C++'s asynchronous generic call, which bench used first, answers
  // that as kOk with an empty reply, so this does too (the reply decodes as an empty message).
  if (messages_ > 0) *reply = std::move(message_);
  return {kOk, std::move(message)};
}

}  // namespace h2
