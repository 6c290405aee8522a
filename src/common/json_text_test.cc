#include "common/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace common {
namespace {

// Texts from the command line, paths and the node need not be UTF-8: each bad byte becomes
// U+FFFD, the text stays valid JSON, and nothing throws (a strict dump throws type_error 316).
TEST(JsonTextTest, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const struct {
    const char* name;
    std::string in;
    std::string want;  // the value read back from the text
  } cases[] = {
      {"plain", "/tmp/p.pool", "/tmp/p.pool"},
      {"a bad byte", "/tmp/p\xff.pool", "/tmp/p\xef\xbf\xbd.pool"},
      {"a cut sequence at the end", "caf\xc3", "caf\xef\xbf\xbd"},
      {"valid UTF-8 as it is", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int indent : {-1, 2}) {
      std::string text;
      ASSERT_NO_THROW(text = JsonText(nlohmann::ordered_json{{"path", c.in}}, indent));
      const nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
      ASSERT_FALSE(back.is_discarded()) << text;
      EXPECT_EQ(back["path"], c.want);
    }
  }
  EXPECT_EQ(JsonText(nlohmann::json{{"a", 1}}), "{\"a\":1}");
}

}  // namespace
}  // namespace common
