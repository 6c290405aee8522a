// What was run survives a report, a merge and a comparison, field by field of kSetupFields: a
// field added to RunSetup that the writer, the reader, the merge or compare leaves out fails here.
#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

#include "common/overloaded.h"
#include "report/files/merge.h"
#include "report/files/run_json.h"
#include "report/pages/compare_page.h"
#include "report/stats/compare_stats.h"

namespace report {
namespace {

using common::Overloaded;

// Every field unlike its default. The loop is closed while the command is bench, so that the
// loop is shown read back rather than made from the command.
RunSetup EveryField() {
  return RunSetup{
      .command = "bench",
      .workload = "norm",
      .mix = "norm=70,get=30",
      .loop = Loop::kClosed,
      .node = "127.0.0.222:8080",
      .arguments = {"--rate", "300", "caf\xc3\xa9"},
      // A stage of no time: a rate curve's step.
      .plan = {.start_rate = 5,
               .stages = {{1'000'000'000, 300.5}, {0, 40}, {2'000'000'000, 40}},
               .arrivals = "poisson"},
      .rate_curve = "day.csv, speed 3, scale 1.5",
      .shard_index = 1,
      .shard_count = 2,
      .seed = UINT64_MAX,
      .max_inflight = 5000,
      .connections = 4,
      .keys = 10,
      .signer_threads = 2,
      .pool = "/tmp/norm.pool, 1000 writes signed before the run",
      .key_choice = "zipf:0.99 over 1000 keys",
      .commit_timeout_ns = 30'000'000'000,
      .commit_tracking = true,
      .tool_version = "0.1.0-g1a2b3c4",
      .node_version = "chainperf-devnode 0.1.0-g1a2b3c4",
      .route = "weighted:2,1",
      .commit_quorum = 2,
  };
}

TEST(SetupTest, EveryFieldIsSetInTheFixture) {
  const RunSetup s = EveryField(), none;
  for (const SetupField& f : kSetupFields) {
    SCOPED_TRACE(f.name);
    std::visit(Overloaded{[&](ShardMembers m) {
                            EXPECT_NE(s.*m.index, none.*m.index);
                            EXPECT_NE(s.*m.count, none.*m.count);
                          },
                          [&](auto m) { EXPECT_FALSE(s.*m == none.*m); }},
               f.member);
  }
}

TEST(SetupTest, EveryFieldSurvivesAReportAndAMerge) {
  report::Run run;
  run.setup() = EveryField();
  for (const bool laid_out : {true, false}) {
    SCOPED_TRACE(laid_out ? "laid out" : "one line");
    common::Result<report::Run> back = RunFromText(RunJson(run, laid_out));
    ASSERT_FALSE(back.err) << back.err.str();
    EXPECT_EQ(back.value.setup(), run.setup());

    // A merge of one report stands for the whole run: shard 0 of 1.
    Merger merger;
    ASSERT_FALSE(merger.Add(back.value));
    RunSetup want = run.setup();
    want.shard_index = 0;
    want.shard_count = 1;
    EXPECT_EQ(merger.Result().setup(), want);
  }
}

// Each side of a comparison is written with a report's figures: every field of what was run
// stands there as the run's report holds it.
TEST(SetupTest, EveryFieldReachesEachSideOfAComparison) {
  report::Run run;
  run.setup() = EveryField();
  for (int i = 0; i < 50; ++i) run.response.Record(1'000'000 + i * 1000);
  run.counters.sent = run.counters.accepted = 50;
  const ComparedRuns runs{{"a.json"}, {run}, {"b.json"}, {run}};
  const nlohmann::ordered_json doc =
      CompareJson(runs, Compare(runs.base, runs.next, CompareOptions{}), CompareOptions{});
  const nlohmann::ordered_json report = RunToJson(run);
  for (const char* side : {"base", "new"}) {
    const nlohmann::ordered_json& figures = doc[side]["reports"][0];
    for (const SetupField& f : kSetupFields) {
      SCOPED_TRACE(std::string(side) + " " + std::string(f.name));
      ASSERT_TRUE(report.contains(f.name));
      EXPECT_EQ(figures.value(f.name, nlohmann::ordered_json()), report[f.name]);
    }
  }
}

// Two processes side by side: the settings combine by each field's rule.
TEST(SetupTest, TwoReportsCombineByEachFieldsRule) {
  report::Run a, b;
  a.setup() = b.setup() = EveryField();
  b.node = "127.0.0.223:8080";
  b.pool = "/tmp/other.pool, 10 writes signed before the run";
  b.start = a.start + std::chrono::seconds(1);
  b.commit_timeout_ns = 1;
  b.commit_tracking = false;
  b.tool_version = "0.2.0";
  Merger merger;
  ASSERT_FALSE(merger.Add(a));
  ASSERT_FALSE(merger.Add(b));
  const report::Run m = merger.Result();
  EXPECT_EQ(m.node, "127.0.0.222:8080,127.0.0.223:8080");
  EXPECT_EQ(m.pool, a.pool + "; " + b.pool);
  EXPECT_EQ(m.plan.start_rate, 10);
  EXPECT_EQ(m.plan.stages[0].target, 601);
  EXPECT_EQ(m.max_inflight, 10000u);
  EXPECT_EQ(m.connections, 8);
  EXPECT_EQ(m.keys, 20);
  EXPECT_EQ(m.signer_threads, 4);
  EXPECT_EQ(m.commit_timeout_ns, 30'000'000'000);
  EXPECT_FALSE(m.commit_tracking);
  EXPECT_EQ(m.arguments, a.arguments);
  EXPECT_EQ(m.seed, a.seed);
  // Runs made by two builds keep both versions; one node version said by both, once.
  EXPECT_EQ(m.tool_version, "0.1.0-g1a2b3c4, 0.2.0");
  EXPECT_EQ(m.node_version, a.node_version);
}

// A report written before the versions were recorded is read, with none.
TEST(SetupTest, AReportWithoutVersionsIsRead) {
  report::Run run;
  run.setup() = EveryField();
  nlohmann::ordered_json j = RunToJson(run);
  j.erase("tool_version");
  j.erase("node_version");
  common::Result<report::Run> back = RunFromText(j.dump());
  ASSERT_FALSE(back.err) << back.err.str();
  EXPECT_EQ(back.value.tool_version, "");
  EXPECT_EQ(back.value.node_version, "");
  EXPECT_EQ(back.value.seed, run.seed);
}

}  // namespace
}  // namespace report
