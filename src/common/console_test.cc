#include "common/console.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace common {
namespace {

// What a sink sees is what the streams would get: each call's text whole, a line with its line
// feed in the same piece, each on its stream.
TEST(ConsoleTest, SinkGetsEachTextWholeOnItsStream) {
  std::vector<std::pair<Stream, std::string>> seen;
  SetOutputSink([&seen](Stream s, std::string_view text) { seen.emplace_back(s, text); });
  Write(Stream::kOut, "no line end");
  PrintLine(Stream::kErr, "a line");
  PrintLine(Stream::kOut, "");
  Write(Stream::kErr, "");
  SetOutputSink(nullptr);
  const std::vector<std::pair<Stream, std::string>> want = {{Stream::kOut, "no line end"},
                                                            {Stream::kErr, "a line\n"},
                                                            {Stream::kOut, "\n"},
                                                            {Stream::kErr, ""}};
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace common
