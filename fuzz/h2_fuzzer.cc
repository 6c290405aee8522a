// Everything the lean transport (src/h2) reads from a server, on any bytes. The first input
// byte chooses the layer:
//  - even: the HTTP/2 bytes of a server, in pieces, into a client session that has three calls
//    open (libnghttp2 frames them, h2's callbacks read the headers, trailers and DATA): every
//    call comes out exactly once, answered or returned, and an answered kOk reply fits the limit;
//  - odd: a sequence of response events straight into a ResponseReader (header blocks of chosen
//    fields, DATA pieces, an ending): a kOk reply is exactly the one length-prefixed message of
//    the DATA bytes, read here a second way (or empty when there was none), never over the
//    limit; no other status has a reply; and the status texts' percent-decoding inverts the servers' encoding.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "h2/session.h"
#include "h2/wire.h"

namespace {

constexpr size_t kMax = 1024;  // a small receive limit, so the fuzzer reaches it

class Owner : public h2::Session::Owner {
 public:
  void Answered(h2::Call* call, const h2::Status& status, std::string_view reply) override {
    fuzz::Check(out.insert(call).second, "a call is answered once");
    fuzz::Check(status.code != h2::kOk || reply.size() <= kMax, "a reply fits the limit");
    fuzz::Check(status.code == h2::kOk || reply.empty(), "only a kOk answer has a reply");
  }
  std::set<h2::Call*> out;
};

void FuzzSession(fuzz::Input* in) {
  Owner owner;
  h2::SessionSettings settings;
  settings.authority = "127.0.0.1:8802";
  settings.max_receive = kMax;
  h2::Session session(settings, &owner);
  std::unique_ptr<h2::Call> calls[3];
  for (auto& c : calls) {
    c = h2::NewCall("/types.grpcservice/SendTransaction", "request", nullptr);
    session.Add(c.get());
  }
  std::string written;
  while (!in->empty()) {
    written.clear();
    session.Produce(&written, 1 << 16);
    const size_t piece = 1 + in->Byte() * 4;
    if (!session.Receive(in->Take(piece))) break;
    for (h2::Call* c : session.TakeReturned()) {
      fuzz::Check(owner.out.insert(c).second, "a call comes back once");
    }
  }
  session.Abort(h2::kUnavailable, "end of input");
  for (h2::Call* c : session.TakeReturned()) {
    fuzz::Check(owner.out.insert(c).second, "a call comes back once");
  }
  fuzz::Check(owner.out.size() == 3, "every call comes out");
}

// The fields a header block may hold, by the next byte; the value follows.
constexpr std::string_view kNames[] = {":status", "content-type", "grpc-status", "grpc-message",
                                       "grpc-encoding", "other"};

void FuzzReader(fuzz::Input* in) {
  h2::ResponseReader reader(kMax);
  std::string data;  // every DATA byte fed while the answer was a gRPC one
  bool decided = false;
  bool grpc = false;
  int blocks = 0;
  int http_status = 0;
  for (int steps = 0; !in->empty() && steps < 64; ++steps) {
    const uint8_t op = in->Byte();
    if (op % 3 == 0) {  // a header block
      reader.BeginHeaders();
      const int fields = in->Byte() % 5;
      int status = 0;
      std::string type;
      for (int i = 0; i < fields; ++i) {
        const std::string_view name = kNames[in->Byte() % std::size(kNames)];
        const std::string value(in->Take(in->Byte() % 24));
        reader.Header(name, value);
        if (name == ":status") {
          const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
          status = value.size() == 3 && digits ? std::stoi(value) : 0;
        }
        if (name == "content-type") type = value;
      }
      const bool end = (op & 0x80) != 0;
      reader.EndHeaders(end);
      if (blocks == 0 && !(status >= 100 && status < 200 && !end)) {
        http_status = status;
        grpc = status == 200 &&
               (type == "application/grpc" || type.starts_with("application/grpc+") ||
                type.starts_with("application/grpc;"));
        ++blocks;
      } else if (blocks > 0) {
        ++blocks;
      }
    } else if (op % 3 == 1 && !decided) {
      const std::string_view piece = in->Take(in->Byte());
      if (grpc) data.append(piece);
      decided = !reader.Data(piece);
    } else {
      break;
    }
  }
  h2::StreamEnd end;
  if (in->Byte() & 1) end.reset = in->Byte();
  std::string reply;
  const h2::Status status = reader.Finish(end, &reply);
  fuzz::Check(reply.size() <= kMax, "a reply fits the limit");
  fuzz::Check(status.code == h2::kOk || reply.empty(), "only a kOk answer has a reply");
  if (status.code == h2::kOk && data.empty()) {
    fuzz::Check(reply.empty(), "no message, an empty reply");
  } else if (status.code == h2::kOk) {
    // One uncompressed message, whole, and nothing after it.
    fuzz::Check(data.size() >= 5 && data[0] == 0, "a reply came in a message");
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(data[1])) << 24 |
                          static_cast<size_t>(static_cast<uint8_t>(data[2])) << 16 |
                          static_cast<size_t>(static_cast<uint8_t>(data[3])) << 8 |
                          static_cast<uint8_t>(data[4]);
    fuzz::Check(data.size() == 5 + length, "the reply is the one message");
    fuzz::Check(reply == data.substr(5), "the reply is the message's bytes");
    fuzz::Check(http_status == 200 && grpc, "a reply comes from a gRPC answer");
  }
  const std::string_view rest = in->Rest();
  fuzz::Check(h2::PercentDecode(h2::PercentEncode(rest)) == rest, "decoding inverts encoding");
  fuzz::Check(h2::PercentDecode(rest).size() <= rest.size(), "decoding never grows a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() % 2 == 0) {
    FuzzSession(&in);
  } else {
    FuzzReader(&in);
  }
  return 0;
}
