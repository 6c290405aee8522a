/*
 * Checks the reader in two ways: random documents must come back equal after being written and
 * walked, and fixed texts must give exact errors and number conversions. RandomValue builds a tree
 * with the JSON library, dump() turns it into text, and Walk rebuilds a tree through the reader's
 * calls for comparison with the first. The round trip runs over a stream and over a text in
 * memory, since each source has its own constructor. The remaining tests drive the reader by hand
 * on short texts.
 */
#include "report/files/json_pull.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace report {
namespace {

using Json = nlohmann::json;

// The document `in` holds, built by walking it: what a caller of the reader sees.
Json Walk(JsonPull& in) {
  // Peek consumes nothing, so each case must itself read the value it found. After an error
  // NextKey and NextElement return false, which unwinds the enclosing loops, and the "(error)"
  // text shows up in the comparison.
  switch (in.Peek()) {
    case JsonPull::Kind::kObject: {
      Json j = Json::object();
      std::string key;
      in.EnterObject();
      while (in.NextKey(&key)) j[key] = Walk(in);
      return j;
    }
    case JsonPull::Kind::kArray: {
      Json j = Json::array();
      in.EnterArray();
      while (in.NextElement()) {
        uint64_t a = 0, b = 0;
        // A refused pair leaves the reader where it was, so Walk can read the same value: "[12,3]"
        // is taken whole here, while "[12, 3]" goes through Walk.
        j.push_back(in.TryUnsignedPair(&a, &b) ? Json::array({a, b}) : Walk(in));
      }
      return j;
    }
    case JsonPull::Kind::kString: {
      std::string s;
      (void)in.ReadString(&s);
      return s;
    }
    case JsonPull::Kind::kNumber: {
      const std::string_view n = in.ReadNumber();
      // The narrowest reading comes first, so that large integers are not rounded through a
      // double: "7" is unsigned, "-7" signed, "7.0" a double. The view into the reader stays valid
      // because no reader call comes between these conversions.
      if (auto u = JsonUnsigned(n)) return *u;
      if (auto i = JsonSigned(n)) return *i;
      return JsonDouble(n).value_or(0);
    }
    case JsonPull::Kind::kTrue:
    case JsonPull::Kind::kFalse:
      return in.ReadBool();
    case JsonPull::Kind::kNull:
      in.ReadNull();
      return nullptr;
    case JsonPull::Kind::kNone:
      return "(error)";
  }
  return nullptr;
}

Json RandomValue(std::mt19937_64& rng, int depth) {
  // Past depth 4 only cases 0 to 4 can be drawn, which do not recurse, so the tree is finite.
  switch (depth > 4 ? rng() % 5 : rng() % 7) {
    case 0:
      return rng() % 2 == 0;
    case 1:
      return nullptr;
    case 2: {
      // Escapes, control characters, two- to four-byte UTF-8 (a surrogate pair as \u).
      static const char* kTexts[] = {"",
                                     "plain",
                                     "q\"b\\s/",
                                     "\b\f\n\r\t\x01\x1f",
                                     "\xc3\xa9t\xc3\xa9",
                                     "\xe2\x82\xac",
                                     "\xf0\x9f\x98\x80"};
      return std::string(kTexts[rng() % 7]) + std::to_string(rng() % 1000);
    }
    case 3:
      switch (rng() % 4) {
        case 0:
          return rng();
        case 1:
          // The shift keeps the value at or below INT64_MAX, so neither the cast nor the negation
          // can overflow.
          return -static_cast<int64_t>(rng() >> 1);
        case 2:
          // Dividing by 64 is exact in binary; the results run from -700 to just above 862.
          return static_cast<double>(rng() % 100000) / 64 - 700;
        default:
          // The random shift varies the digits of the second number. Written without white space,
          // most such pairs suit the fast path, and a 20-digit one falls to the general way.
          return Json::array({rng() % 3000, rng() >> (rng() % 64)});
      }
    case 4:
      return static_cast<double>(rng()) * 1e-300;
    case 5: {
      Json j = Json::array();
      // Zero to seven elements, so empty lists occur too.
      for (int i = static_cast<int>(rng() % 8); i > 0; --i)
        j.push_back(RandomValue(rng, depth + 1));
      return j;
    }
    default: {
      Json j = Json::object();
      for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
        // A key drawn twice replaces the earlier value. The suffix makes each key need both UTF-8
        // and an escape.
        j["k" + std::to_string(rng() % 100) + "\xc3\xa9\\"] = RandomValue(rng, depth + 1);
      }
      return j;
    }
  }
}

TEST(JsonPullTest, ReadsWhatWasWrittenInEveryLayoutAcrossItsBuffer) {
  const uint64_t seed = std::random_device{}();
  // The seed changes on every run; the trace prints it with a failure so that the document can be
  // generated again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Larger than the reader's buffer, so that values lie across its refills.
  Json doc = Json::array();
  for (size_t size = 0; size < 1'500'000;) {
    doc.push_back(RandomValue(rng, 0));
    size += doc.back().dump().size();
  }
  // -1 writes no white space, 0 adds line breaks alone, and 3 indents as well. The trailing blanks
  // give Finish something to pass over.
  for (int indent : {-1, 0, 3}) {
    const std::string text = doc.dump(indent) + " \n";
    std::istringstream stream(text);
    JsonPull from_stream(stream);
    EXPECT_EQ(Walk(from_stream), doc) << "indent " << indent;
    EXPECT_TRUE(from_stream.Finish()) << from_stream.error();
    JsonPull from_text(text);
    EXPECT_EQ(Walk(from_text), doc);
    EXPECT_TRUE(from_text.Finish()) << from_text.error();
  }
}

TEST(JsonPullTest, MalformedTextIsOneErrorSayingWhere) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Offsets point at the start of the offending item: a bad escape at its backslash, a broken
  // UTF-8 sequence at its first byte. In "[01]" the 0 is already a whole number, so the error
  // falls on the 1 at byte 2.
  const std::vector<Case> cases = {
      {"", "the text ends where a value should be, at byte 0"},
      {"[1, 2", "the text ends inside a list, at byte 5"},
      {"{\"a\": 1", "the text ends inside an object, at byte 7"},
      {"{\"a\" 1}", "a key needs ':' after it, at byte 5"},
      {"{1: 2}", "an object needs a key here, at byte 1"},
      {"[1 2]", "a list needs ',' or ']' here, at byte 3"},
      {"[1,]", "a value cannot start with ']', at byte 3"},
      {"[\"abc", "the text ends inside a text, at byte 5"},
      {"[\"a\x01\"]", "a text holds a control character, at byte 3"},
      {"[\"\\x\"]", "a text holds an unknown escape, at byte 2"},
      {"[\"\\ud800\"]", "a text holds a high surrogate alone, at byte 2"},
      {"[\"\\udc00\"]", "a text holds a low surrogate alone, at byte 2"},
      // A text is UTF-8: a stray continuation byte, an overlong form, a surrogate, a sequence
      // cut short by the quote; cut short by the end of the text, the text was cut.
      {"[\"a\x80\"]", "a text is not UTF-8, at byte 3"},
      {"[\"\xc0\xaf\"]", "a text is not UTF-8, at byte 2"},
      {"[\"\xed\xa0\x80\"]", "a text is not UTF-8, at byte 2"},
      {"[\"\xf0\x9f\x98\"]", "a text is not UTF-8, at byte 2"},
      {"[\"\xf0\x9f\x98", "the text ends inside a text, at byte 2"},
      {"[01]", "a list needs ',' or ']' here, at byte 2"},
      {"[1.]", "a number is malformed, at byte 1"},
      {"[-]", "a number is malformed, at byte 1"},
      {"[" + std::string(65, '1') + "]", "a number is longer than 64 characters, at byte 1"},
      {"[tru]", "a value is misspelt (true, false or null?), at byte 1"},
      {"\x80", "a value cannot start with 0x80, at byte 0"},
      {"[1] [2]", "text follows the value, at byte 4"},
      {std::string(300, '['), "values nest more than 256 deep, at byte 256"},
  };
  for (const Case& c : cases) {
    JsonPull in(c.text);
    // Skip reads a single value, so "[1] [2]" passes it and fails only in Finish.
    in.Skip();
    EXPECT_FALSE(in.Finish()) << c.text;
    EXPECT_EQ(in.error(), c.error) << c.text;
    // Nothing more happens after the error.
    EXPECT_EQ(in.Peek(), JsonPull::Kind::kNone);
  }
}

TEST(JsonPullTest, NumbersConvertOnlyWithinTheirType) {
  EXPECT_EQ(JsonUnsigned("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(JsonUnsigned("18446744073709551616"), std::nullopt);
  EXPECT_EQ(JsonUnsigned("-1"), std::nullopt);
  EXPECT_EQ(JsonUnsigned("1.0"), std::nullopt);
  EXPECT_EQ(JsonUnsigned("1e3"), std::nullopt);
  EXPECT_EQ(JsonSigned("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(JsonSigned("9223372036854775808"), std::nullopt);
  EXPECT_EQ(JsonDouble("16000.0"), 16000.0);
  EXPECT_EQ(JsonDouble("0.1"), 0.1);
  EXPECT_EQ(JsonDouble("-2.5e-3"), -2.5e-3);

  // The pair fast path leaves to the general reading what it does not take whole.
  for (const char* text : {"[1, 2]", "[1,2,3]", "[01,2]", "[1,-2]", "[12345678901234567890,1]"}) {
    JsonPull in(text);
    uint64_t a = 0, b = 0;
    EXPECT_FALSE(in.TryUnsignedPair(&a, &b)) << text;
    // Still seeing the list shows that the refused attempt consumed nothing, even where the first
    // number was acceptable, as in "[1,2,3]".
    EXPECT_EQ(in.Peek(), JsonPull::Kind::kArray) << text;
  }
  JsonPull in("[[7,18446744073709551615]]");
  uint64_t a = 0, b = 0;
  in.EnterArray();
  ASSERT_TRUE(in.NextElement());
  EXPECT_FALSE(in.TryUnsignedPair(&a, &b));  // 20 digits: the general way
  in.EnterArray();
  ASSERT_TRUE(in.NextElement());
  EXPECT_EQ(JsonUnsigned(in.ReadNumber()), 7u);
  ASSERT_TRUE(in.NextElement());
  EXPECT_EQ(JsonUnsigned(in.ReadNumber()), UINT64_MAX);
  // The first false leaves the inner list and the second the outer one; only then can Finish find
  // the end of the text.
  EXPECT_FALSE(in.NextElement());
  EXPECT_FALSE(in.NextElement());
  EXPECT_TRUE(in.Finish()) << in.error();
}

}  // namespace
}  // namespace report
