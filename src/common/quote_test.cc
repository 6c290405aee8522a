#include "common/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(QuoteTest, EscapesLikeTheDoubleQuotedForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"sm2", R"("sm2")"},
      {"a b~", R"("a b~")"},
      {"\"\\", R"("\"\\")"},
      {"'", R"("'")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      // Printable non-ASCII stays as it is.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // U+FFFD itself is printable
      {"参数", "\"参数\""},
      // Valid but non-printable characters get \u or \U.
      {"\xc2\x85\xc2\xa0\xc2\xad", R"("\u0085\u00a0\u00ad")"},
      {"\xe2\x80\x8b\xe2\x80\xa8\xef\xbb\xbf", R"("\u200b\u2028\ufeff")"},
      {"\xee\x80\x80\xef\xbf\xbf", R"("\ue000\uffff")"},
      {"\xf3\xa0\x80\x81\xf4\x8f\xbf\xbf", R"("\U000e0001\U0010ffff")"},
      // Bytes outside valid UTF-8, one \x each, the rest decoded afresh.
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},                          // truncated
      {"\xc3(", R"("\xc3(")"},                        // bad continuation
      {"\xc0\x80", R"("\xc0\x80")"},                  // overlong NUL
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80\xc3\xa9", "\"\\x80\xc3\xa9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace common
