/*
 * Checks the command-line parser through the Result that ParseFlags returns. The Parse helper
 * fixes the clock and puts a map in place of the process environment, so start times and shard
 * indexes do not depend on the machine. Refused lines sit in tables that match a part of the error
 * text, while accepted lines are checked field by field in the Options. One test works in a real
 * temporary directory, because it tries report paths, and the last one reads the help text.
 */
#include "bench/flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

namespace bench {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// The parser's clock, 2023-11-14T22:13:20Z. Start times in the tests are chosen around it:
// "1699999990000" counts milliseconds and lies 10 s before it, hence "already past", while
// "1700000002000" lies 2 s after it. Moving this constant means moving those values too.
const system_clock::time_point kNow = system_clock::time_point(seconds(1'700'000'000));

// The environment variables a parse sees.
using Environment = std::map<std::string, std::string, std::less<>>;

// Runs the parser with `env` in place of the process environment. The words are views, so their
// text must outlive the call: literals do, and the report test keeps its path in a named string. A
// defaulted `env` is a temporary that lives until the calling expression ends, which covers the
// lookups made through the reference.
common::Result<Options> Parse(std::vector<std::string_view> words, const Environment& env = {}) {
  return ParseFlags(words, kNow, [&env](std::string_view name) -> const char* {
    // The map's std::less<> lets find take the string_view directly, without building a string for
    // the key.
    auto it = env.find(name);
    // Null stands for an unset variable and "" for one set to nothing. The two must stay apart:
    // with JOB_COMPLETION_INDEX set to "" the shard test wants a complaint about the index "", not
    // about a missing variable.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// The errors carry no command prefix: the command layer puts "bench: " or "capacity: " before.
TEST(FlagsTest, BadValuesGiveOneErrorLineNamingTheProblem) {
  struct Case {
    std::vector<std::string_view> words;
    const char* want;  // a part of the error
  };
  // Many rows take a line that would parse, such as norm with a rate and a duration, and spoil one
  // thing, so the error can come from that thing alone. A new row should do the same, and name
  // enough text in `want` to tell its error from a neighbour's. Rows with a newline or a byte such
  // as \xff want it back in escaped form: the value "1\n2" must appear as a backslash and an n.
  // Boundaries are tried just outside the range, as with shard "4/4", where the indexes run from 0
  // to 3.
  const Case cases[] = {
      {{}, "missing workload"},
      {{"write"}, "unknown workload \"write\""},
      {{"norm", "--rate", "-5", "--duration", "10s"}, "--rate \"-5\""},
      {{"norm", "--rate", "0", "--duration", "10s"}, "--rate \"0\""},
      {{"norm", "--rate", "abc", "--duration", "10s"}, "--rate \"abc\""},
      {{"norm", "--rate", "100", "--duration", "0s"}, "--duration \"0s\""},
      {{"norm", "--rate", "100", "--duration", "10parsecs"}, "--duration"},
      {{"norm", "--rate", "100"}, "--rate needs --duration"},
      {{"norm", "--duration", "5s"}, "--duration needs --rate"},
      {{"norm"}, "no rate"},
      {{"norm", "--stages", "10s:100,"}, "--stages"},
      {{"norm", "--stages", "10s-100"}, "--stages"},
      {{"norm", "--stages", "10s:100,0s:5"}, "--stages"},
      {{"norm", "--stages", "10s:-1"}, "--stages"},
      {{"norm", "--stages", "10s:1", "--rate", "5"}, "cannot go with"},
      {{"norm", "--rate", "1", "--duration", "1s", "--arrivals", "bursty"}, "--arrivals"},
      {{"norm", "--rate", "1", "--duration", "1s", "--max-inflight", "0"}, "--max-inflight"},
      {{"norm", "--rate", "1", "--duration", "1s", "--connections", "0"}, "--connections"},
      {{"norm", "--rate", "1", "--duration", "1s", "--spin", "2s"}, "--spin \"2s\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--spin", "-1us"}, "--spin"},
      {{"norm", "--rate", "1", "--duration", "1s", "--keys"}, "--keys needs a value"},
      {{"norm", "--rate", "1", "--duration", "1s", "--size", "5", "--pool", "p"},
       "--pool cannot go with --size: the pool's writes are signed already"},
      {{"norm", "--rate", "1", "--duration", "1s", "--pool", "p", "--key-file", "k"},
       "--pool cannot go with --key-file"},
      {{"norm", "--rate", "1", "--duration", "1s", "--pool", ""}, "--pool \"\": want a path"},
      {{"norm", "--rate", "1", "--duration", "1s", "--privkey", "abc"}, "never taken"},
      {{"norm", "--rate", "1", "--duration", "1s", "--bogus", "1"}, "unknown flag --bogus"},
      {{"norm", "--rate", "1", "--duration", "1s", "stray"}, "unexpected argument"},
      {{"norm", "--rate", "1", "--duration", "1s", "--report", "out.txt"},
       "--report \"out.txt\": want a path ending in .json or .html"},
      {{"norm", "--rate", "1", "--duration", "1s", "--report", "json"}, "--report"},
      {{"norm", "--rate", "1", "--duration", "1s", "--abort-on-fail=yes"},
       "--abort-on-fail takes no value"},
      {{"norm", "--rate", "1", "--duration", "1s", "--key=abc"}, "--key: a private key is never"},
      {{"norm", "--rate", "1", "--duration", "1s", "--seed", "1\n2"},
       "--seed \"1\\n2\": want"},  // one line, whatever the value holds
      {{"norm", "--rate", "1", "--duration", "1s", "--keys", "+2"}, "--keys \"+2\": want"},
      {{"norm", "--rate", "1e3", "--duration", "1s", "--bo\xffgus"},
       "unknown flag \"--bo\\xffgus\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--from", "\xff", "st\xfe"},
       "unexpected argument \"st\\xfe\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "4/4"}, "--shard"},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "1"}, "--shard"},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "auto/4"},
       "needs the environment variable JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID"},
      {{"norm", "--rate", "1", "--duration", "1s", "--start-at", "yesterday"}, "--start-at"},
      {{"norm", "--rate", "1", "--duration", "1s", "--start-at", "2024-02-31T00:00:00Z"},
       "--start-at \"2024-02-31T00:00:00Z\": want an RFC 3339 time"},
      {{"norm", "--rate", "1", "--duration", "1s", "--start-at", "1699999990000"}, "already past"},
      {{"norm", "--rate", "1", "--duration", "1s", "--commits", "maybe"}, "--commits"},
      {{"norm", "--rate", "1", "--duration", "1s", "--transport", "http"},
       "--transport \"http\": want grpc or lean"},
      {{"transfer", "--rate", "1", "--duration", "1s", "--from", "a"}, "--from and --to"},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-dist", "zipf:1"}, "needs --key-space"},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-space", "0"}, "--key-space \"0\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-space", "9", "--key-dist", "zipf:0"},
       "--key-dist \"zipf:0\": want"},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-space", "9", "--key-dist", "hot:1/0.5"},
       "--key-dist \"hot:1/0.5\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-space", "9", "--key-dist", "hot:0.1"},
       "--key-dist \"hot:0.1\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--key-dist", "pareto", "--key-space", "9"},
       "--key-dist \"pareto\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--pool", "p", "--key-space", "9"},
       "--pool cannot go with --key-space"},
      {{"transfer", "--rate", "1", "--duration", "1s", "--from", "a", "--to", "b", "--key-space",
        "9"},
       "transfers write no key"},
      {{"get", "--rate", "1", "--duration", "1s", "--keys-file", "f", "--key-space", "9"},
       "--keys-file cannot go with --key-space"},
      {{"norm", "--rate-curve", "c.csv", "--rate", "5"}, "--rate-curve cannot go with"},
      {{"norm", "--rate-curve", "c.csv", "--stages", "1s:5"}, "--rate-curve cannot go with"},
      {{"norm", "--rate", "1", "--duration", "1s", "--speed", "2"}, "--speed needs --rate-curve"},
      {{"norm", "--rate", "1", "--duration", "1s", "--scale", "2"}, "--scale needs --rate-curve"},
      {{"norm", "--rate-curve", "c.csv", "--speed", "0"}, "--speed \"0\": want a positive"},
      {{"norm", "--rate-curve", "c.csv", "--scale", "-1"}, "--scale \"-1\""},
      {{"mix", "--rate", "1", "--duration", "1s"}, "the mix workload needs --mix"},
      {{"norm", "--rate", "1", "--duration", "1s", "--mix", "norm=1"}, "--mix is for the mix"},
      {{"mix", "--rate", "1", "--duration", "1s", "--mix", "norm=1,mix=2"},
       "--mix \"norm=1,mix=2\""},
      {{"mix", "--rate", "1", "--duration", "1s", "--mix", "norm=1,put=2"},
       "--mix \"norm=1,put=2\""},
      {{"mix", "--rate", "1", "--duration", "1s", "--mix", "norm=1,transfer=1"},
       "the transfer workload needs --from and --to"},
      {{"mix", "--rate", "1", "--duration", "1s", "--mix", "norm=1", "--pool", "p"},
       "--pool cannot go with the mix workload"},
  };
  // The checks are EXPECT, not ASSERT, so a failing row is reported and the rows after it still
  // run.
  for (const Case& c : cases) {
    const std::string error = Parse(c.words).err.str();
    EXPECT_NE(error.find(c.want), std::string::npos) << error;
    EXPECT_FALSE(error.empty());
    // This holds for the whole error, not just the part in `want`, so a control character copied
    // raw from a value fails here even if the wanted part is found.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Parses two full lines and follows their values into the timing plan, the first with --rate and
// the second with --stages. The first also mixes the "--flag=value" and "--flag value" forms.
TEST(FlagsTest, RatePlansShardsAndTimes) {
  common::Result<Options> p =
      Parse({"norm", "--rate=500", "--duration", "3s", "--arrivals", "poisson", "--shard", "auto/4",
             "--start-at", "2023-11-14T22:13:25.5Z", "--keys", "8"},
            {{"JOB_COMPLETION_INDEX", "3"}});
  // ASSERT leaves the test here on an error, so the fields below are read only from a line that
  // parsed.
  ASSERT_FALSE(p.err) << p.err.message();
  // With --rate the plan starts at that rate and has a single stage as long as --duration. Here
  // that is 500 and 3 s, or 3'000'000'000 ns.
  EXPECT_EQ(p.value.timing.plan.start_rate, 500);
  ASSERT_EQ(p.value.timing.plan.stages.size(), 1u);
  EXPECT_EQ(p.value.timing.plan.stages[0].duration_ns, 3'000'000'000);
  EXPECT_EQ(p.value.timing.plan.arrivals, "poisson");
  // "auto/4" takes index 3 from the environment and the count 4 from the flag.
  EXPECT_EQ(p.value.timing.shard.index, 3);
  EXPECT_EQ(p.value.timing.shard.count, 4);
  EXPECT_EQ(p.value.keys, 8);
  // Without --spin the option stays unset, so later code can tell "not given" from a given length.
  EXPECT_FALSE(p.value.spin.has_value());
  // 22:13:25.5 is 5.5 s after kNow, so the fraction of a second must survive the parse.
  EXPECT_EQ(*p.value.timing.start_at, kNow + std::chrono::milliseconds(5500));

  p = Parse({"get", "--stages", "10s:1000,1m:5000,500ms:0", "--start-at", "1700000002000",
             "--spin", "1ms"});
  ASSERT_FALSE(p.err) << p.err.message();
  // With --stages the plan starts from zero instead of from a given rate.
  EXPECT_EQ(p.value.timing.plan.start_rate, 0);
  // The size is asserted before the stages are indexed. The last stage, "500ms:0", shows that a
  // target rate of 0 is accepted, while the error table refuses a stage with no length ("0s:5").
  ASSERT_EQ(p.value.timing.plan.stages.size(), 3u);
  EXPECT_EQ(p.value.timing.plan.stages[1].duration_ns, 60'000'000'000);
  EXPECT_EQ(p.value.timing.plan.stages[2].duration_ns, 500'000'000);
  EXPECT_EQ(*p.value.timing.start_at, kNow + seconds(2));
  EXPECT_EQ(*p.value.spin, std::chrono::milliseconds(1));

  // Help comes before other complaints: it is set without a rate, without a workload, and with the
  // unknown flag --bogus after it. Each of those would be an error on a line that did not ask for
  // help.
  EXPECT_TRUE(Parse({"norm", "-h"}).value.help);
  EXPECT_TRUE(Parse({"--help"}).value.help);
  EXPECT_TRUE(Parse({"norm", "--rate", "1", "--help", "--bogus"}).value.help);
}

// --shard auto/N takes its index from a Kubernetes Indexed Job or a Slurm job array, and refuses
// two engines that disagree (a Slurm job submitted from a pod carries the pod's index along).
TEST(FlagsTest, ShardIndexFromEitherEngine) {
  struct Case {
    std::string_view shard;
    Environment env;
    int index;              // when it parses
    std::string_view want;  // else a part of the error
  };
  // The first three rows take the index from one engine, or from two that agree. An explicit "2/4"
  // ignores the environment even though its variables differ. The last four fail: two indexes, an
  // index 4 outside 0 to 3, an empty index, and SLURM_ARRAY_JOB_ID, which is not a source for the
  // index.
  const Case cases[] = {
      {"auto/4", {{"JOB_COMPLETION_INDEX", "3"}}, 3, ""},
      {"auto/4", {{"SLURM_ARRAY_TASK_ID", "2"}}, 2, ""},
      {"auto/4", {{"JOB_COMPLETION_INDEX", "1"}, {"SLURM_ARRAY_TASK_ID", "1"}}, 1, ""},
      {"2/4", {{"JOB_COMPLETION_INDEX", "0"}, {"SLURM_ARRAY_TASK_ID", "1"}}, 2, ""},
      {"auto/4",
       {{"JOB_COMPLETION_INDEX", "0"}, {"SLURM_ARRAY_TASK_ID", "2"}},
       0,
       "--shard \"auto/4\": JOB_COMPLETION_INDEX is \"0\" but SLURM_ARRAY_TASK_ID is \"2\", "
       "two different indexes"},
      {"auto/4",
       {{"SLURM_ARRAY_TASK_ID", "4"}},
       0,
       "--shard \"auto/4\": the index \"4\" (SLURM_ARRAY_TASK_ID) is not a whole number from 0 "
       "to 3"},
      {"auto/4", {{"JOB_COMPLETION_INDEX", ""}}, 0, "the index \"\" (JOB_COMPLETION_INDEX)"},
      {"auto/4", {{"SLURM_ARRAY_JOB_ID", "7"}}, 0, "needs the environment variable"},
  };
  for (const Case& c : cases) {
    const common::Result<Options> p =
        Parse({"norm", "--rate", "1", "--duration", "1s", "--shard", c.shard}, c.env);
    // An empty `want` marks a row that must parse. It cannot go through the search below, since an
    // empty string is found in any text and the row would pass whatever happened.
    if (c.want.empty()) {
      ASSERT_FALSE(p.err) << c.shard << ": " << p.err.message();
      EXPECT_EQ(p.value.timing.shard.index, c.index) << c.shard;
      // The count is fixed at 4 because the rows that parse all end in "/4"; a row with another
      // count would need its own field.
      EXPECT_EQ(p.value.timing.shard.count, 4) << c.shard;
    } else {
      EXPECT_NE(p.err.str().find(c.want), std::string::npos) << p.err.str();
    }
  }
}

// Repeats single-value flags in both spellings to show that the later one replaces the earlier:
// --keys 2 then --keys=3 gives 3. --threshold is the exception and collects its values.
TEST(FlagsTest, LastValueWinsThresholdsAddUp) {
  common::Result<Options> p =
      Parse({"norm", "--rate", "1", "--duration", "1s", "--keys", "2", "--keys=3", "--threshold",
             "error_rate < 1%", "--threshold=response_p99 < 2s", "--abort-on-fail",
             "--commits", "off", "--commits=on", "--transport", "grpc", "--transport=lean"});
  ASSERT_FALSE(p.err) << p.err.message();
  EXPECT_EQ(p.value.keys, 3);
  EXPECT_EQ(p.value.transport, TransportKind::kLean);
  // Order and inner spaces are kept, because these are still plain texts at this point; LoadInputs
  // turns them into thresholds.
  EXPECT_EQ(p.value.thresholds,
            (std::vector<std::string>{"error_rate < 1%", "response_p99 < 2s"}));
  // --abort-on-fail stands alone, so the --commits that follows it must be read as a flag and not
  // as its value.
  EXPECT_TRUE(p.value.abort_on_fail);
  EXPECT_EQ(p.value.commits, CommitMode::kOn);
}

// The report's name is tested as the report writer tests it, so a name taken here is written.
TEST(FlagsTest, ReportNamesInAnyCase) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("chainperf-flags-" + std::to_string(getpid()));
  // A directory that itself ends in .json checks that a dot in a parent's name does not disturb
  // the parse of "dir.json/r.HTML".
  std::filesystem::create_directories(dir / "dir.json");
  for (std::string name : {"r.json", "r.html", "R.JSON", "r.Html", "dir.json/r.HTML"}) {
    const std::string path = (dir / name).string();
    common::Result<Options> p =
        Parse({"norm", "--rate", "1", "--duration", "1s", "--report", path});
    ASSERT_FALSE(p.err) << path << ": " << p.err.message();
    // The path comes back exactly as given, since lowering its case would name another file on a
    // case-sensitive file system.
    EXPECT_EQ(p.value.report_path, path);
  }
  std::filesystem::remove_all(dir);
}

TEST(FlagsTest, HelpListsTheFlagsButNoKeyFlag) {
  const std::string help = Help();
  // The leading newline and two spaces tie each match to the start of an entry, so a mention of
  // the flag inside another entry's text does not count. The last pattern also fixes --threshold
  // as the first entry under its heading.
  for (std::string_view line : {"\n  --rate R ", "\n  --stages D:R,D:R,... ",
                                "\n  --abort-on-fail ", "\nthresholds:\n  --threshold EXPR "}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  // Searches the whole text, so even a passing mention of these names fails the test.
  EXPECT_EQ(help.find("--privkey"), std::string::npos);
  EXPECT_EQ(help.find("--private-key"), std::string::npos);
}

}  // namespace
}  // namespace bench
