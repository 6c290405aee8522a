#include "common/flags.h"

#include <gtest/gtest.h>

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
  if (v.empty()) return Error::New("empty");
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
  if (v != "fast" && v != "slow") return Error::New("not fast or slow: " + std::string(v));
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
     .arg = FlagArg::kOptional,
     .implied = "slow"},
    {.name = "secret", .help = "never on the command line", .arg = FlagArg::kRefused},
};

constexpr FlagTexts kTexts = {.prefix = "prog: ",
                              .unknown = "unknown flag {qword}",
                              .missing = "{flag} needs {need}",
                              .no_value = "{flag} takes no value",
                              .bad_value = "{flag} {qvalue}: {error}",
                              .positional = "unexpected argument {word}"};

constexpr FlagTable<Opts> kTable = {kFlags, kTexts, &Opts::help, &Opts::files};
constexpr FlagTable<Opts> kNoPositional = {kFlags, kTexts, &Opts::help, nullptr};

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
  constexpr FlagTable<Opts> no_help = {kFlags, kTexts, nullptr, &Opts::files};
  EXPECT_EQ(Parse({"-h"}, no_help).err.message(), "prog: unknown flag \"-h\"");
}

TEST(FlagsTest, EachFaultIsOneLineInTheProgramsWords) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view error;
  };
  const Case cases[] = {
      {{"--bogus", "1"}, "prog: unknown flag \"--bogus\""},
      {{"--bogus=1"}, "prog: unknown flag \"--bogus=1\""},
      {{"-x"}, "prog: unknown flag \"-x\""},
      {{"--"}, "prog: unknown flag \"--\""},
      {{"--=x"}, "prog: unknown flag \"--=x\""},
      {{"--na\nme"}, "prog: unknown flag \"--na\\nme\""},
      {{"--name"}, "prog: --name needs a name"},
      {{"--quiet", "--name"}, "prog: --name needs a name"},
      {{"--name="}, "prog: --name \"\": empty"},
      {{"--name", ""}, "prog: --name \"\": empty"},
      {{"--quiet=1"}, "prog: --quiet takes no value"},
      {{"--mode=medium"}, "prog: --mode \"medium\": not fast or slow: medium"},
      {{"--mode="}, "prog: --mode \"\": not fast or slow: "},
      {{"--secret", "k"}, "prog: --secret: never on the command line"},
      {{"--secret=k"}, "prog: --secret: never on the command line"},
      {{"--name", "x", "--bogus", "--name="}, "prog: unknown flag \"--bogus\""},  // the first
  };
  for (const Case& c : cases) {
    Result<Opts> r = Parse(c.words);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_EQ(r.value.name, "default") << c.error;  // no half-parsed options
  }
  EXPECT_EQ(Parse({"--quiet", "stray"}, kNoPositional).err.message(),
            "prog: unexpected argument stray");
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

}  // namespace
}  // namespace common
