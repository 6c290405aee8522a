#include "common/flags.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace common {
namespace {

struct Opts {
  std::string name = "default";
  std::vector<std::string> tags;
  bool quiet = false;
  std::string mode = "fast";
  bool help = false;
  std::vector<std::string> files;
};

Error SetName(std::string_view v, Opts* o) {
  if (v.empty() || v == "\xff") return Error::New("empty");
  o->name = v;
  return {};
}
Error AddTag(std::string_view v, Opts* o) {
  o->tags.emplace_back(v);
  return {};
}
Error SetQuiet(std::string_view, Opts* o) {
  o->quiet = true;
  return {};
}
Error SetMode(std::string_view v, Opts* o) {
  if (v != "fast" && v != "slow") return kBadFlagValue;
  o->mode = v;
  return {};
}

constexpr Flag<Opts> kFlags[] = {
    {.name = "name",
     .value = "NAME",
     .help = "who",
     .apply = &SetName,
     .need = "a name",
     .section = "who"},
    {.name = "tag", .value = "T", .help = "a tag, repeatable\nsecond line", .apply = &AddTag},
    {.name = "quiet",
     .help = "say less",
     .apply = &SetQuiet,
     .arg = FlagArg::kNone,
     .section = "how"},
    {.name = "mode",
     .value = "[=fast|slow]",
     .help = "speed",
     .apply = &SetMode,
     .need = "fast or slow",
     .arg = FlagArg::kOptional,
     .implied = "slow"},
    {.name = "secret", .help = "never on the command line", .arg = FlagArg::kRefused},
};

constexpr FlagTable<Opts> kTable = {kFlags, &Opts::help, &Opts::files};
constexpr FlagTable<Opts> kNoPositional = {kFlags, &Opts::help, nullptr};

Result<Opts> Parse(std::vector<std::string_view> words, const FlagTable<Opts>& table = kTable) {
  return ParseFlags(table, words);
}

TEST(FlagsTest, BothFormsLastValueWinsListsAppend) {
  Result<Opts> r = Parse({"a.json", "--name", "x", "--tag=1", "--name=y", "--tag", "--quiet",
                          "b.json", "--mode", "--mode=fast", "--tag", "", "-"});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.name, "y");
  EXPECT_EQ(r.value.tags, (std::vector<std::string>{"1", "--quiet", ""}));
  EXPECT_FALSE(r.value.quiet);  // "--quiet" was the value of --tag
  EXPECT_EQ(r.value.mode, "fast");
  EXPECT_EQ(r.value.files, (std::vector<std::string>{"a.json", "b.json", "-"}));
  EXPECT_EQ(Parse({"--mode"}).value.mode, "slow");
  EXPECT_TRUE(Parse({"--quiet"}).value.quiet);
  EXPECT_EQ(Parse({}).value.name, "default");
}

TEST(FlagsTest, HelpStopsTheParse) {
  for (std::string_view h : {"-h", "--help"}) {
    Result<Opts> r = Parse({"--name", "x", std::string_view(h), "--bogus"});
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_TRUE(r.value.help);
    EXPECT_EQ(r.value.name, "x");
  }
  constexpr FlagTable<Opts> no_help = {kFlags, nullptr, &Opts::files};
  EXPECT_EQ(Parse({"-h"}, no_help).err.message(), "unknown flag -h");
}

TEST(FlagsTest, EachFaultIsOneLineInTheProgramsWords) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view error;
  };
  const Case cases[] = {
      {{"--bogus", "1"}, "unknown flag --bogus"},
      {{"--bogus=1"}, "unknown flag --bogus"},
      {{"-x"}, "unknown flag -x"},
      {{"--"}, "unknown flag --"},
      {{"--=x"}, "unknown flag --"},
      {{"--na\nme"}, "unknown flag \"--na\\nme\""},  // not printable: quoted
      {{"--na\xffme=1"}, "unknown flag \"--na\\xffme\""},
      {{"--name"}, "--name needs a value"},
      {{"--quiet", "--name"}, "--name needs a value"},
      {{"--name="}, "--name \"\": empty"},
      {{"--name", ""}, "--name \"\": empty"},
      {{"--name", "\xff"}, "--name \"\\xff\": empty"},
      {{"--quiet=1"}, "--quiet takes no value"},
      {{"--mode=medium"}, "--mode \"medium\": want fast or slow"},
      {{"--mode="}, "--mode \"\": want fast or slow"},
      {{"--mode=\xfe"}, "--mode \"\\xfe\": want fast or slow"},
      {{"--secret", "k"}, "--secret: never on the command line"},
      {{"--secret=k"}, "--secret: never on the command line"},
      {{"--name", "x", "--bogus", "--name="}, "unknown flag --bogus"},  // the first
  };
  for (const Case& c : cases) {
    Result<Opts> r = Parse(c.words);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_EQ(r.value.name, "default") << c.error;  // no half-parsed options
  }
  EXPECT_EQ(Parse({"--quiet", "stray\xff"}, kNoPositional).err.message(),
            "unexpected argument \"stray\\xff\" (flags are --name value)");
}

TEST(FlagsTest, HelpLinesAndSynopsisComeFromTheTable) {
  EXPECT_EQ(FlagHelp(kTable),
            "who:\n"
            "  --name NAME         who\n"
            "  --tag T             a tag, repeatable\n"
            "                      second line\n"
            "how:\n"
            "  --quiet             say less\n"
            "  --mode[=fast|slow]  speed\n");
  EXPECT_EQ(FlagSynopsis("usage: prog", kTable),
            "usage: prog [--name NAME] [--tag T] [--quiet] [--mode[=fast|slow]]\n");
  EXPECT_EQ(FlagSynopsis("usage: a-much-longer-program-name FILE...", kTable),
            "usage: a-much-longer-program-name FILE... [--name NAME] [--tag T] [--quiet]\n"
            "                                          [--mode[=fast|slow]]\n");
}

// Two programs sharing the rows of an inner struct: its rows apply to the member, the whole's
// own rows to the whole, and the common setters read their kinds of value.
struct Inner {
  int64_t count = 1;
  std::chrono::nanoseconds wait{0};
  bool force = false;
};
struct Whole {
  std::string out;
  Inner inner;
  bool help = false;
};
constexpr auto kInnerRows = std::to_array<Flag<Inner>>({
    {.name = "count", .value = "N", .apply = &SetCount<1, 10, &Inner::count>, .need = "1 to 10"},
    {.name = "wait", .value = "D", .apply = &SetDuration<1000, &Inner::wait>, .need = "1us up"},
    {.name = "force", .apply = &SetTrue<&Inner::force>, .arg = FlagArg::kNone},
});
constexpr auto kWholeRows = std::to_array<Flag<Whole>>({
    {.name = "out", .value = "F", .apply = &SetText<&Whole::out>, .need = "a path"},
});
constexpr auto kWholeFlags = JoinFlags(kWholeRows, FlagsWithin<&Whole::inner, kInnerRows>());
constexpr FlagTable<Whole> kWholeTable = {kWholeFlags, &Whole::help};

TEST(FlagsTest, SharedRowsApplyToTheirMember) {
  const std::vector<std::string_view> words = {"--count=7", "--out", "o.json",
                                               "--wait",    "2ms",   "--force"};
  Result<Whole> r = ParseFlags(kWholeTable, words);
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.out, "o.json");
  EXPECT_EQ(r.value.inner.count, 7);
  EXPECT_EQ(r.value.inner.wait, std::chrono::milliseconds(2));
  EXPECT_TRUE(r.value.inner.force);
  const struct {
    std::vector<std::string_view> words;
    std::string_view error;
  } cases[] = {
      {{"--count", "11"}, "--count \"11\": want 1 to 10"},
      {{"--count", "+5"}, "--count \"+5\": want 1 to 10"},
      {{"--wait", "999ns"}, "--wait \"999ns\": want 1us up"},
      {{"--out="}, "--out \"\": want a path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFlags(kWholeTable, std::span(c.words)).err.message(), c.error);
  }
}

}  // namespace
}  // namespace common
