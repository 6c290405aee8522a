#include "tool/merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "report/files/merge.h"
#include "report/files/run_json.h"

namespace tool {
namespace {

// Two shard reports of one run in a folder of their own: 500 calls each, answered in 1 ms
// (shard 0) and 3 ms (shard 1), 5 refused by shard 1.
class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("chainperf-merge-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    for (int i = 0; i < 2; ++i) {
      report::Run r;
      r.command = "bench";
      r.workload = "norm";
      r.plan = {.start_rate = 100, .stages = {{10'000'000'000, 100}}};
      r.shard_index = i;
      r.shard_count = 2;
      r.commit_tracking = true;
      r.start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
      r.end = r.start + std::chrono::seconds(10);
      r.wall_s = 10;
      r.counters.offered = r.counters.sent = 500;
      r.counters.accepted = r.counters.committed = 500 - 5 * i;
      r.counters.refused = 5 * i;
      if (i == 1) r.refusals = {{"ErrTxFeeTooLow", 5}};
      for (int k = 0; k < 500; ++k) {
        r.response.Record((1 + 2 * i) * 1'000'000);
        r.service.Record(500'000);
        r.commit.Record(1'000'000'000);
      }
      std::ofstream(Path(i)) << report::RunJson(r, true);
    }
    common::SetOutputSink([this](common::Stream s, std::string_view text) {
      (s == common::Stream::kOut ? out_ : err_).append(text);
    });
  }
  void TearDown() override {
    common::SetOutputSink(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(int shard) const { return dir_ / ("shard-" + std::to_string(shard) + ".json"); }

  int Run(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    std::vector<std::string_view> views(args.begin(), args.end());
    return Merge(views);
  }

  std::filesystem::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(MergeTest, MergesAndJudgesTheWholeRun) {
  const std::string out = dir_ / "merged.json";
  EXPECT_EQ(Run({Path(0), Path(1), "--threshold", "response_p99 < 4ms",
                 "--threshold=error_rate <= 1%", "--report", out}),
            0)
      << err_;
  const nlohmann::json doc = nlohmann::json::parse(out_);
  EXPECT_EQ(doc["merged_shards"], nlohmann::json::array({0, 1}));
  EXPECT_EQ(doc["counters"]["offered"], 1000);
  EXPECT_EQ(doc["counters"]["refused"], 5);
  EXPECT_EQ(doc["thresholds"].size(), 2u);
  EXPECT_EQ(err_.substr(0, err_.find('\n')), "merged shards 0,1 of 2");
  EXPECT_NE(err_.find("\"ErrTxFeeTooLow\""), std::string::npos) << err_;
  common::Result<report::Run> back = report::ReadRunReport(out);
  ASSERT_FALSE(back.err) << back.err.message();
  EXPECT_EQ(back.value.response.count(), 1000u);
  EXPECT_EQ(back.value.thresholds.size(), 0u);  // verdicts are not read back

  // The p90 of all calls is shard 1's 3 ms, not the 2 ms an average of the shards' would say.
  EXPECT_EQ(Run({Path(1), Path(0), "--threshold", "response_p90 < 2.5ms"}), 99);
  EXPECT_NE(err_.find("threshold failed: response_p90 < 2.5ms (measured 3.00 ms)\n"),
            std::string::npos)
      << err_;
}

TEST_F(MergeTest, WarnsAboutAMissingShard) {
  EXPECT_EQ(Run({Path(1)}), 0);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            "merge: warning: shard 0/2 is missing; the merge holds 1 of 2 shards");
}

TEST_F(MergeTest, UnusableInputIsOneErrorAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{}, "merge: no reports to merge"},
      {{Path(0), "--threshold", "response_p99 < 2"},
       "merge: threshold \"response_p99 < 2\": a duration needs a unit (ns, us, ms, s or m): "
       "\"2\""},
      {{Path(0), "--threshold"}, "merge: --threshold needs a value"},
      {{Path(0), "--report", "x.txt"},
       "merge: report: \"x.txt\" is neither a .json nor an .html file"},
      {{Path(0), "--rate", "5"}, "merge: unknown flag --rate"},
      {{Path(0), Path(0)}, "merge: shard 0/2 is there twice (\"" + Path(0) + "\")"},
      {{Path(0), (dir_ / "none.json").string()},
       "merge: \"" + (dir_ / "none.json").string() + "\": No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(err_.substr(0, err_.find('\n')), c.first_line);
    EXPECT_EQ(out_, "");
  }
}

// Closed-loop runs of one command (normperf in processes side by side) merge as independent
// runs: the head line counts runs, not shards, the merge aims at the sum of their rates, and
// the threshold judges all their calls together. A bench shard is not one of them.
TEST_F(MergeTest, ClosedLoopRunsMergeAsIndependentRuns) {
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    report::Run r;
    r.command = "normperf";
    r.workload = "norm";
    r.loop = report::Loop::kClosed;
    r.plan = report::RatePlan::Constant(10 + 14 * i, 3'000'000'000);
    r.start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + i));
    r.end = r.start + std::chrono::seconds(3);
    r.wall_s = 3;
    r.active_s = 3;
    const uint64_t calls = 30 + 42 * i;
    r.counters.offered = r.counters.sent = calls;
    r.counters.accepted = calls - i;
    r.counters.failed = i;
    r.counters.failed_by_code[14] = i;
    for (uint64_t k = 0; k < calls; ++k) {
      r.service.Record((1 + 2 * i) * 1'000'000);
      r.response.Record((1 + 2 * i) * 1'000'000);
    }
    paths.push_back(dir_ / ("normperf-" + std::to_string(i) + ".json"));
    std::ofstream(paths.back()) << report::RunJson(r, true);
  }
  const std::string out = dir_ / "merged.json";
  EXPECT_EQ(Run({paths[0], paths[1], "--threshold", "service_p99 < 4ms", "--report", out}), 0)
      << err_;
  EXPECT_EQ(err_.substr(0, err_.find('\n')), "merged 2 runs");
  EXPECT_NE(err_.find("\nsummary of normperf\n"), std::string::npos) << err_;
  const nlohmann::json doc = nlohmann::json::parse(out_);
  EXPECT_EQ(doc["merged_runs"], 2);
  EXPECT_FALSE(doc.contains("merged_shards"));
  EXPECT_EQ(doc["loop"], "closed");
  EXPECT_EQ(doc["plan"]["start_rate"], 34.0);
  EXPECT_EQ(doc["counters"]["accepted"], 101);
  EXPECT_EQ(doc["counters"]["failed"], 1);
  EXPECT_EQ(doc["thresholds"].size(), 1u);
  common::Result<report::Run> back = report::ReadRunReport(out);
  ASSERT_FALSE(back.err) << back.err.message();
  EXPECT_EQ(back.value.service.count(), 102u);

  // The p90 of all calls is the second run's 3 ms.
  EXPECT_EQ(Run({paths[0], paths[1], "--threshold", "service_p90 < 2.5ms"}), 99);
  EXPECT_NE(err_.find("threshold failed: service_p90 < 2.5ms (measured 3.00 ms)\n"),
            std::string::npos)
      << err_;

  EXPECT_EQ(Run({paths[0], Path(0)}), 2);
  const std::string why = "command \"bench\" is not \"normperf\"";
  EXPECT_EQ(err_, "merge: shard 0/2 is of another run than shard 0/1: " + why + " (\"" + Path(0) +
                      "\")\n");
  EXPECT_EQ(out_, "");
}

TEST_F(MergeTest, CutReportIsOneErrorNamingIt) {
  std::ifstream in(Path(1));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = (dir_ / "cut.json").string();
  std::ofstream(cut) << text.substr(0, text.size() / 2);
  EXPECT_EQ(Run({Path(0), cut}), 2);
  // Where half the report ends (inside a string, or where a value should be) moves with its
  // fields; either way it is one error naming the file.
  EXPECT_EQ(err_.rfind("merge: \"" + cut + "\": not a JSON document: the text ends ", 0), 0u)
      << err_;
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace tool
