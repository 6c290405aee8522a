#include "tool/compare.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/console.h"
#include "report/files/run_json.h"
#include "report/model/test_record.h"
#include "tool/command.h"

namespace tool {
namespace {

double Quiet(std::mt19937_64& rng) {
  return 1e6 * std::exp(0.3 * std::normal_distribution<double>()(rng));
}
double Slower(std::mt19937_64& rng) { return 1.3 * Quiet(rng); }

// Report files of three runs a side in a folder of their own: base runs (b1-b3), runs of the
// same node (s1-s3) and runs 30% slower (w1-w3), 5 s at 200 calls a second each.
class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("chainperf-compare-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    for (int i = 1; i <= 3; ++i) {
      Write("b" + std::to_string(i), report::SyntheticRun(5, 200, Quiet, 10 + i));
      Write("s" + std::to_string(i), report::SyntheticRun(5, 200, Quiet, 20 + i));
      Write("w" + std::to_string(i), report::SyntheticRun(5, 200, Slower, 30 + i));
    }
    common::SetOutputSink([this](common::Stream s, std::string_view text) {
      (s == common::Stream::kOut ? out_ : err_).append(text);
    });
  }
  void TearDown() override {
    common::SetOutputSink(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ / (name + ".json"); }
  void Write(const std::string& name, const report::Run& run) {
    std::ofstream(Path(name)) << report::RunJson(run, true);
  }

  // compare WORDS..., each "@name" the path of that report.
  int Run(std::vector<std::string> words) {
    out_.clear();
    err_.clear();
    for (std::string& w : words) {
      if (w.starts_with("@")) w = Path(w.substr(1));
    }
    std::vector<std::string_view> views(words.begin(), words.end());
    return Compare(views);
  }

  std::filesystem::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(CompareTest, SlowerRunsAreWorseWithStatus98) {
  const std::string json = dir_ / "cmp.json";
  const std::string html = dir_ / "cmp.html";
  EXPECT_EQ(Run({"@b1", "@b2", "@b3", "--", "@w1", "@w2", "@w3", "--report", json}), kExitWorse)
      << err_;
  EXPECT_TRUE(
      err_.starts_with("compare bench norm at 200/s for 5.00 s: 3 base runs, 3 new "
                       "runs; a change counts from 5%\n"))
      << err_;
  EXPECT_NE(err_.find("\n  response p50    "), std::string::npos) << err_;
  EXPECT_NE(err_.find("\nverdict: worse (response p50 +"), std::string::npos) << err_;
  // One line of JSON on standard output, the same document in the report file.
  ASSERT_EQ(std::count(out_.begin(), out_.end(), '\n'), 1);
  const nlohmann::json doc = nlohmann::json::parse(out_);
  EXPECT_EQ(doc["worse"], true);
  EXPECT_EQ(doc["changes"][0]["verdict"], "worse");
  std::ifstream in(json);
  EXPECT_EQ(nlohmann::json::parse(in), doc);

  EXPECT_EQ(Run({"@b1", "@b2", "@b3", "--", "@w1", "@w2", "@w3", "--report", html}), kExitWorse);
  std::ifstream page(html);
  const std::string text((std::istreambuf_iterator<char>(page)), {});
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(text.find("aria-label=\"Response time distribution\""), std::string::npos);
}

// Runs over the same nodes are compared node by node too, mixes of the same workloads workload
// by workload: the key whose calls got slower is worse, the other is not; runs with other keys
// get no section of that dimension.
TEST_F(CompareTest, RunsOfTheSameKeysAreComparedKeyByKey) {
  const auto keyed = [](const char* key, const report::Run& figures) {
    return report::KeyedFigures{key, static_cast<const report::Figures&>(figures)};
  };
  const struct {
    const report::KeyedDimension& dimension;
    const char* first;
    const char* second;
  } cases[] = {{report::kKeyedDimensions[0], "127.0.0.1", "127.0.0.2"},
               {report::kKeyedDimensions[1], "norm", "get"}};
  for (const auto& c : cases) {
    const report::KeyedDimension& d = c.dimension;
    SCOPED_TRACE(std::string(d.name));
    const std::string name(d.name), plural(d.plural);
    for (int i = 1; i <= 3; ++i) {
      report::Run base = report::SyntheticRun(5, 200, Quiet, 40 + i);
      base.*d.member = {keyed(c.first, report::SyntheticRun(5, 200, Quiet, 50 + i)),
                        keyed(c.second, report::SyntheticRun(5, 200, Quiet, 60 + i))};
      Write("nb" + std::to_string(i), base);
      report::Run next = report::SyntheticRun(5, 200, Quiet, 70 + i);
      next.*d.member = {keyed(c.first, report::SyntheticRun(5, 200, Quiet, 80 + i)),
                        keyed(c.second, report::SyntheticRun(5, 200, Slower, 90 + i))};
      Write("nn" + std::to_string(i), next);
      report::Run other = next;
      (other.*d.member).pop_back();
      Write("no" + std::to_string(i), other);
    }
    EXPECT_EQ(Run({"@nb1", "@nb2", "@nb3", "--", "@nn1", "@nn2", "@nn3"}), 0) << err_;
    const nlohmann::json doc = nlohmann::json::parse(out_);
    EXPECT_EQ(doc["worse"], false);  // the run's figures did not change
    ASSERT_EQ(doc[plural].size(), 2u);
    EXPECT_EQ(doc[plural][0][name], c.first);
    EXPECT_EQ(doc[plural][0]["worse"], false);
    EXPECT_EQ(doc[plural][1][name], c.second);
    EXPECT_EQ(doc[plural][1]["worse"], true);
    EXPECT_EQ(doc[plural][1]["changes"][0]["verdict"], "worse");
    EXPECT_NE(err_.find("\nby " + name + " " + c.second + ": compare bench norm"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("verdict: worse (response p50 +"), std::string::npos) << err_;

    EXPECT_EQ(Run({"@nb1", "@nb2", "@nb3", "--", "@no1", "@no2", "@no3"}), 0) << err_;
    EXPECT_FALSE(nlohmann::json::parse(out_).contains(plural));
    EXPECT_EQ(err_.find("by " + name), std::string::npos) << err_;
  }
}

TEST_F(CompareTest, RunsOfTheSameNodeAreNotWorse) {
  EXPECT_EQ(Run({"@b1", "@b2", "@b3", "--", "@s1", "@s2", "@s3"}), 0) << err_;
  EXPECT_NE(err_.find("\nverdict: no figure worse by 5% or more\n"), std::string::npos) << err_;
  EXPECT_EQ(nlohmann::json::parse(out_)["worse"], false);
  // Judged on the service times, and with a minimum change nothing reaches.
  EXPECT_EQ(Run({"@b1", "--", "@w1", "--metric", "service", "--min-change", "50%"}), 0) << err_;
  EXPECT_NE(err_.find("\n  service p50 "), std::string::npos) << err_;
  EXPECT_NE(err_.find("\nnote: one run on a side"), std::string::npos) << err_;
}

TEST_F(CompareTest, AToolBoundRunIsNamedInANote) {
  report::Run bound = report::SyntheticRun(5, 200, Slower, 41);
  bound.verdict = {true, {{report::ToolLimit::kLate, "12.0% of sends more than 1 ms late"}}, ""};
  Write("t1", bound);
  const int status = Run({"@b1", "@b2", "@b3", "--", "@t1", "@w2", "@w3"});
  EXPECT_TRUE(status == 0 || status == 98) << status << err_;
  const std::string note = "note: \"" + Path("t1") +
                           "\" is of a tool-bound run (12.0% of sends more than 1 ms late): its "
                           "figures may describe the client rather than the node\n";
  EXPECT_NE(err_.find(note), std::string::npos) << err_;
  EXPECT_EQ(err_.find(Path("b1") + "\" is of a tool-bound"), std::string::npos) << err_;
}

// A note names the versions when the sides were made by different builds of the tool or ran
// against different node versions; the same versions in another order (a merged report lists
// several) are no difference.
TEST_F(CompareTest, DifferentVersionsOnTheSidesAreNamedInANote) {
  const struct {
    std::vector<std::string> base_tool, next_tool, base_node, next_node;
    std::vector<std::string> notes;
  } cases[] = {
      {{"0.1.0"}, {"0.1.0"}, {"n 1"}, {"n 1"}, {}},
      {{"0.1.0"},
       {"0.2.0"},
       {},
       {},
       {"the base runs were made by chainperf 0.1.0, the new ones by 0.2.0"}},
      {{""},
       {"0.2.0"},
       {},
       {},
       {"the base runs were made by chainperf an unknown version, the new ones by 0.2.0"}},
      {{"0.1.0, 0.2.0"}, {"0.2.0", "0.1.0"}, {}, {}, {}},
      {{"0.1.0"},
       {"0.1.0"},
       {"n 1"},
       {"n 2"},
       {"the base runs' node said n 1, the new ones' node n 2"}},
  };
  int k = 0;
  for (const auto& c : cases) {
    std::vector<std::string> words;
    const auto side = [&](const std::vector<std::string>& tool,
                          const std::vector<std::string>& node) {
      for (size_t i = 0; i < tool.size(); ++i) {
        report::Run run = report::SyntheticRun(5, 200, Quiet, 50 + k);
        run.tool_version = tool[i];
        run.node_version = i < node.size() ? node[i] : "";
        const std::string name = "v" + std::to_string(k++);
        Write(name, run);
        words.push_back("@" + name);
      }
    };
    side(c.base_tool, c.base_node);
    words.push_back("--");
    side(c.next_tool, c.next_node);
    const int status = Run(words);
    ASSERT_TRUE(status == 0 || status == kExitWorse) << status << err_;
    std::vector<std::string> notes;
    const nlohmann::json doc = nlohmann::json::parse(out_);
    for (const auto& n : doc["notes"]) {
      const std::string text = n.get<std::string>();
      if (text.find("node said") != std::string::npos ||
          text.find("made by") != std::string::npos) {
        notes.push_back(text);
        EXPECT_NE(err_.find("note: " + text + "\n"), std::string::npos) << err_;
      }
    }
    EXPECT_EQ(notes, c.notes) << c.base_tool[0] << " / " << c.next_tool[0];
  }
}

TEST_F(CompareTest, UnusableInputIsOneLineAndStatus2) {
  report::Run other = report::SyntheticRun(5, 100, Quiet, 1);
  Write("other", other);
  report::Run shard = report::SyntheticRun(5, 200, Quiet, 2);
  shard.shard_count = 2;
  Write("shard", shard);
  std::ofstream(Path("broken")) << "{\"command\":";
  struct Case {
    std::vector<std::string> words;
    std::string error;  // the start of the first line
  };
  const Case cases[] = {
      {{"@b1", "--", "@other"},
       "compare: \"" + Path("other") + "\" is not of the workload of \"" + Path("b1") +
           "\": another rate plan (bench norm at 100/s for 5.00 s) (--force compares them "
           "anyway)\n"},
      {{"@b1", "@other", "--", "@b2"}, "compare: \"" + Path("other") + "\" is not of the workload"},
      {{"@b1", "--", "@shard"},
       "compare: \"" + Path("shard") + "\" is shard 0/2 of a run: merge its shards first"},
      {{"@b1", "--", "@missing"},
       "compare: \"" + Path("missing") + "\": No such file or directory\n"},
      {{"@b1", "--", "@broken"}, "compare: \"" + Path("broken") + "\": not a JSON document"},
      {{"@b1", "--", "@b2", "--metric", "commit"},
       "compare: the base runs have no commit times (they did not follow commits)\n"},
      {{"@b1", "@b2"}, "compare: no \"--\" between the base and the new reports\nusage: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.words), 2) << c.words[0];
    EXPECT_TRUE(err_.starts_with(c.error)) << err_;
    EXPECT_EQ(out_, "");
  }
  // --force compares them, and says so: half the rate is worse.
  EXPECT_EQ(Run({"@b1", "--", "@other", "--force"}), kExitWorse) << err_;
  EXPECT_NE(err_.find("\n  sent rate       200/s      100/s      -50% "), std::string::npos)
      << err_;
  EXPECT_NE(err_.find("\nnote: compared with --force: \"" + Path("other") + "\" is not of the "),
            std::string::npos)
      << err_;
}

TEST_F(CompareTest, HelpOnStandardOutput) {
  EXPECT_EQ(Run({"-h"}), 0);
  EXPECT_TRUE(out_.starts_with("usage: chainperf compare BASE.json... -- NEW.json...")) << out_;
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace tool
