/*
 * Tests the status mappings, the percent coding and the response reader with made-up events,
 * without an HTTP/2 session. Two helpers play the part of the stream: one feeds a header block,
 * the other feeds headers, data and trailers in order and then asks for the result. Tests that
 * need to look at the reader between events drive it directly.
 */
#include "h2/wire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace h2 {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds a length-prefixed message: Frame("hello") is 00 00 00 00 05 and then the five letters.
// `flag` lets a test claim compression with 1 or send an invalid value such as 2.
std::string Frame(std::string_view message, unsigned char flag = 0) {
  std::string out(5, '\0');
  out[0] = static_cast<char>(flag);
  const auto n = static_cast<uint32_t>(message.size());
  out[1] = static_cast<char>(n >> 24);
  out[2] = static_cast<char>(n >> 16);
  out[3] = static_cast<char>(n >> 8);
  out[4] = static_cast<char>(n);
  return out.append(message);
}

// Feeds one whole header block, in the order the reader requires.
void Block(ResponseReader* r, const Fields& fields, bool end_stream) {
  r->BeginHeaders();
  for (const auto& [n, v] : fields) r->Header(n, v);
  r->EndHeaders(end_stream);
}

const Fields kOkHeaders = {{":status", "200"}, {"content-type", "application/grpc"}};

TEST(WireTest, HttpStatusesWithoutGrpcStatusMapAsGrpcDoes) {
  // The 0 stands for a response whose :status was absent or unreadable.
  const std::pair<int, int> cases[] = {
      {400, kInternal},    {401, kUnauthenticated}, {403, kPermissionDenied},
      {404, kUnimplemented}, {429, kUnavailable},   {502, kUnavailable},
      {503, kUnavailable}, {504, kUnavailable},     {200, kUnknown},
      {500, kUnknown},     {301, kUnknown},         {0, kUnknown},
  };
  for (const auto& [http, code] : cases) EXPECT_EQ(CodeOfHttpStatus(http), code) << http;
}

TEST(WireTest, ResetCodesMapAsGrpcDoes) {
  // 0xff lies outside the codes that the mapping names and must fall to its default.
  const std::pair<uint32_t, int> cases[] = {
      {0x0, kInternal},  {0x1, kInternal},          {0x2, kInternal},
      {0x3, kInternal},  {0x4, kInternal},          {0x6, kInternal},
      {0x7, kUnavailable}, {0x8, kCancelled},       {0x9, kInternal},
      {0xa, kInternal},  {0xb, kResourceExhausted}, {0xc, kPermissionDenied},
      {0xd, kInternal},  {0xff, kInternal},
  };
  for (const auto& [rst, code] : cases) EXPECT_EQ(CodeOfReset(rst), code) << rst;
}

TEST(WireTest, PercentDecodingKeepsWhatIsNotAnEscape) {
  // The case with %00 builds its string with an explicit length of 5, as a plain literal would end
  // at the zero byte. In "%%41" the first "%" has no hex digit after it and stays, and the second
  // starts the escape for "A".
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"100%25 sure", "100% sure"},
      {"%C3%BC%e2%82%ac", "\xc3\xbc\xe2\x82\xac"},  // either case of hex digit
      {"a%0Ab%00c", std::string("a\nb\0c", 5)},
      {"%", "%"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PercentDecode(in), want) << in;
}

TEST(WireTest, PercentEncodingIsWhatServersSendAndDecodesBack) {
  // Space and "~" are the two ends of the range sent as is; 0x7F in the next line is the first
  // byte above it.
  EXPECT_EQ(PercentEncode("a b~"), "a b~");
  EXPECT_EQ(PercentEncode("100%\n\x7f\xc3\xbc"), "100%25%0A%7F%C3%BC");
  // The fixed seed gives the same 200 strings on each run, with lengths from 0 to 39 and bytes of
  // any value.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(rng() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    EXPECT_EQ(PercentDecode(PercentEncode(bytes)), bytes);
  }
}

struct Answer {
  Status status;
  std::string reply;
};

// Headers, the data in pieces of `piece` bytes (0: whole), then trailers.
Answer Read(const Fields& headers, const std::string& data, const Fields& trailers,
            size_t piece = 0, StreamEnd end = {}, size_t max = kMaxReceiveBytes) {
  ResponseReader r(max);
  // The headers end the stream only if nothing follows them, reset included. Empty `headers` stand
  // for a stream that got no header block at all.
  if (!headers.empty()) Block(&r, headers, trailers.empty() && data.empty() && !end.reset);
  bool decided = false;
  // Stops feeding once Data returns false, as the reader asks of its caller. With 10 bytes and a
  // piece of 4 the steps start at 0, 4 and 8, and substr cuts the last one to 2.
  for (size_t at = 0; at < data.size() && !decided; at += piece == 0 ? data.size() : piece) {
    decided = !r.Data(std::string_view(data).substr(at, piece == 0 ? data.size() : piece));
  }
  // Data without trailers leaves the stream without END_STREAM, so Finish then goes by the reset
  // code or, without one, by the HTTP status.
  if (!trailers.empty()) Block(&r, trailers, true);
  Answer a;
  a.status = r.Finish(end, &a.reply);
  return a;
}

TEST(WireTest, AMessageSplitAnywhereReadsWhole) {
  const std::string message = "\x08\x01 the reply";
  // The message has 12 bytes, so the pieces run from 1 to 17, the whole frame. Sizes below 5 split
  // the prefix itself; 5 breaks exactly between prefix and body.
  for (size_t piece = 1; piece <= message.size() + 5; ++piece) {
    const Answer a = Read(kOkHeaders, Frame(message), {{"grpc-status", "0"}}, piece);
    EXPECT_EQ(a.status.code, kOk) << piece;
    EXPECT_EQ(a.reply, message) << piece;
  }
  // An empty message is a message.
  EXPECT_EQ(Read(kOkHeaders, Frame(""), {{"grpc-status", "0"}}).status.code, kOk);
}

TEST(WireTest, StatusesComeFromTrailersOrATrailersOnlyAnswer) {
  // One row feeds Read. An empty `message` means that the text is not checked, only the code.
  struct Case {
    const char* name;
    Fields headers;
    std::string data;
    Fields trailers;
    StreamEnd end;
    int code;
    std::string message;
  };
  // Bytes outside ASCII, a "%" and a tab each need escaping, so the row that uses this text proves
  // that Finish decodes it.
  const std::string tmi = "ünïcödé 100% \t done";
  // The row cut inside a message keeps 7 bytes: the prefix that announces 5 and the first 2 of
  // them, so even grpc-status 0 must give kInternal. In the row with two messages, the second
  // prefix is what decides.
  const Case cases[] = {
      {"trailers-only", {{":status", "200"}, {"content-type", "application/grpc"},
                         {"grpc-status", "9"}, {"grpc-message", PercentEncode(tmi)}},
       "", {}, {}, 9, tmi},
      {"after a message", kOkHeaders, Frame("x"),
       {{"grpc-status", "14"}, {"grpc-message", "busy%20now"}}, {}, 14, "busy now"},
      {"status without message", kOkHeaders, "", {{"grpc-status", "5"}}, {}, 5, ""},
      {"ok without a message", kOkHeaders, "", {{"grpc-status", "0"}}, {}, kOk, ""},
      {"trailers-only ok", {{":status", "200"}, {"content-type", "application/grpc"},
                            {"grpc-status", "0"}}, "", {}, {}, kOk, ""},
      {"unparsable grpc-status", kOkHeaders, Frame("x"),
       {{"grpc-status", "x1"}, {"grpc-message", "m"}}, {}, kUnknown, "m"},
      {"no grpc-status", kOkHeaders, Frame("x"), {{"other", "1"}}, {}, kUnknown, ""},
      {"503 html", {{":status", "503"}, {"content-type", "text/html"}}, "<html>busy</html>", {},
       {}, kUnavailable, ""},
      {"404 trailers-only", {{":status", "404"}}, "", {}, {}, kUnimplemented, ""},
      {"grpc-status wins over HTTP", {{":status", "503"}, {"grpc-status", "3"}}, "", {}, {}, 3,
       ""},
      {"200 not grpc", {{":status", "200"}, {"content-type", "text/plain"}}, "hello", {}, {},
       kUnknown, ""},
      {"reset before trailers", kOkHeaders, Frame("x"), {}, {8}, kCancelled, ""},
      {"refused", kOkHeaders, "", {}, {7}, kUnavailable, ""},
      {"enhance your calm", {}, "", {}, {0xb}, kResourceExhausted, ""},
      {"reset no error", kOkHeaders, "", {}, {0}, kInternal, ""},
      {"cut inside a message", kOkHeaders, Frame("hello").substr(0, 7), {{"grpc-status", "0"}},
       {}, kInternal, ""},
      {"two messages", kOkHeaders, Frame("a") + Frame("b"), {{"grpc-status", "0"}}, {},
       kInternal, ""},
      {"compressed without encoding", kOkHeaders, Frame("a", 1), {{"grpc-status", "0"}}, {},
       kInternal, ""},
      {"bad flag", kOkHeaders, Frame("a", 2), {{"grpc-status", "0"}}, {}, kInternal, ""},
  };
  for (const Case& c : cases) {
    const Answer a = Read(c.headers, c.data, c.trailers, 0, c.end);
    EXPECT_EQ(a.status.code, c.code) << c.name << ": " << a.status.message;
    if (!c.message.empty()) {
      EXPECT_EQ(a.status.message, c.message) << c.name;
    }
    // Holds for the kOk rows too, as they carry no message; in the others a message that arrived
    // must be withheld.
    EXPECT_EQ(a.reply, "") << c.name;
  }
}

TEST(WireTest, InformationalHeadersAreSkipped) {
  ResponseReader r;
  Block(&r, {{":status", "100"}}, false);
  // The 100 block is not counted, so the next one is still read as the first and sets the HTTP
  // status.
  EXPECT_FALSE(r.answered());
  Block(&r, kOkHeaders, false);
  ASSERT_TRUE(r.Data(Frame("ok")));
  // These trailers have no :status; the 200 from the earlier block must still stand.
  Block(&r, {{"grpc-status", "0"}}, true);
  std::string reply;
  EXPECT_EQ(r.Finish({}, &reply).code, kOk);
  EXPECT_EQ(reply, "ok");
}

TEST(WireTest, TheReceiveLimitHoldsAtItsEdge) {
  const size_t max = 1000;
  // The frame is 1005 bytes, fed as 15 pieces of 64 and one of 45, so the limit is also met across
  // many calls.
  const Answer at = Read(kOkHeaders, Frame(std::string(max, 'a')), {{"grpc-status", "0"}}, 64,
                         {}, max);
  EXPECT_EQ(at.status.code, kOk);
  EXPECT_EQ(at.reply.size(), max);
  // One byte over: decided by the prefix alone, before the body comes.
  ResponseReader r(max);
  Block(&r, kOkHeaders, false);
  EXPECT_FALSE(r.Data(Frame(std::string(max + 1, 'a')).substr(0, 5)));
  // The verdict is final: later data is refused without being read.
  EXPECT_FALSE(r.Data("more"));
  // A successful status that arrives afterwards must not replace the verdict.
  Block(&r, {{"grpc-status", "0"}}, true);
  std::string reply;
  const Status s = r.Finish({}, &reply);
  EXPECT_EQ(s.code, kResourceExhausted);
  EXPECT_EQ(s.message, "received message larger than max (1001 vs. 1000)");
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace h2
