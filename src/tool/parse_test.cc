#include "tool/parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tool {
namespace {

TEST(ParseIntTest, AcceptsSignedDecimal) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& tc : cases) {
    auto [value, err] = ParseInt(tc.text);
    EXPECT_FALSE(err) << tc.text << ": " << err.message();
    EXPECT_EQ(value, tc.want) << tc.text;
  }
}

TEST(ParseIntTest, ErrorTextNamesParseInputAndReason) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"x", R"(strconv.ParseInt: parsing "x": invalid syntax)"},
      {"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {"-", R"(strconv.ParseInt: parsing "-": invalid syntax)"},
      {" 3", R"(strconv.ParseInt: parsing " 3": invalid syntax)"},
      {"3 ", R"(strconv.ParseInt: parsing "3 ": invalid syntax)"},
      {"1.5", R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"0x10", R"(strconv.ParseInt: parsing "0x10": invalid syntax)"},
      {"1_000", R"(strconv.ParseInt: parsing "1_000": invalid syntax)"},
      {"--1", R"(strconv.ParseInt: parsing "--1": invalid syntax)"},
      {"9223372036854775808",
       R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809",
       R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
      {"99999999999999999999",
       R"(strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      // Overflow is reported as soon as the digits read so far no longer fit.
      {"99999999999999999999x",
       R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"},
      {"\xff", R"(strconv.ParseInt: parsing "\xff": invalid syntax)"},
  };
  for (const Case& tc : cases) {
    auto [value, err] = ParseInt(tc.text);
    EXPECT_EQ(err.message(), tc.want);
    EXPECT_EQ(value, 0) << tc.text;
  }
}

TEST(ParseAmountTest, KeepsFourDecimalsTruncatingTowardZero) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const Case cases[] = {
      {"1", 100000000},
      {"0.5", 50000000},
      {"1.23456", 123450000},
      {"0.57", 56990000},  // 0.57 * 10000 is 5699.99...
      {"0.0003", 20000},
      {"0.29", 29000000},
      {"0.00001", 0},
      {"-1.5", -150000000},
      {"-0.00019", -10000},
      {"2.5e3", 250000000000},
      {"+1", 100000000},
      {".5", 50000000},
      {"5.", 500000000},
      {"1E2", 10000000000},
      {"1e-400", 0},
      {"-0", 0},
      {"92233720368.5477", 922337203685477 * 10000},
      {"-92233720368.5477", -922337203685477 * 10000},
  };
  for (const Case& tc : cases) {
    auto [units, err] = ParseAmount(tc.text);
    EXPECT_FALSE(err) << tc.text << ": " << err.message();
    EXPECT_EQ(units, tc.want) << tc.text;
  }
}

TEST(ParseAmountTest, RejectsWhatIsNotADecimalAmount) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"abc", R"(strconv.ParseFloat: parsing "abc": invalid syntax)"},
      {"", R"(strconv.ParseFloat: parsing "": invalid syntax)"},
      {" 1", R"(strconv.ParseFloat: parsing " 1": invalid syntax)"},
      {"1 ", R"(strconv.ParseFloat: parsing "1 ": invalid syntax)"},
      {"1,5", R"(strconv.ParseFloat: parsing "1,5": invalid syntax)"},
      {".", R"(strconv.ParseFloat: parsing ".": invalid syntax)"},
      {"1e", R"(strconv.ParseFloat: parsing "1e": invalid syntax)"},
      {"inf", R"(strconv.ParseFloat: parsing "inf": invalid syntax)"},
      {"-Infinity", R"(strconv.ParseFloat: parsing "-Infinity": invalid syntax)"},
      {"nan", R"(strconv.ParseFloat: parsing "nan": invalid syntax)"},
      {"0x1p3", R"(strconv.ParseFloat: parsing "0x1p3": invalid syntax)"},
      {"1_0", R"(strconv.ParseFloat: parsing "1_0": invalid syntax)"},
      {"1e400", R"(strconv.ParseFloat: parsing "1e400": value out of range)"},
      {"-1e400", R"(strconv.ParseFloat: parsing "-1e400": value out of range)"},
      {"92233720368.5478",
       R"(amount "92233720368.5478" out of range: at most 92233720368.5477 coins either way)"},
      {"-1e20", R"(amount "-1e20" out of range: at most 92233720368.5477 coins either way)"},
  };
  for (const Case& tc : cases) {
    auto [units, err] = ParseAmount(tc.text);
    EXPECT_EQ(err.message(), tc.want);
    EXPECT_EQ(units, 0) << tc.text;
  }
}

}  // namespace
}  // namespace tool
