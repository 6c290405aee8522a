#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string_view>

#include "report/files/run_json.h"
#include "report/model/catalogue.h"

namespace report {
namespace {

// A 3-second run with every kind of field filled: texts that need escapes, failures,
// refusals, a ramp, sparse seconds.
report::Run Sample() {
  report::Run r;
  r.command = "bench";
  r.workload = "norm";
  r.node = "127.0.0.221";
  r.arguments = {"--rate", "300", "--label", "caf\xc3\xa9 \"q\" \\ \n \xf0\x9f\x98\x80"};
  r.plan = {.start_rate = 0, .stages = {{1'000'000'000, 300.5}, {2'000'000'000, 300.5}}};
  r.shard_index = 2;
  r.shard_count = 3;
  r.seed = UINT64_MAX;
  r.max_inflight = 5000;
  r.connections = 4;
  r.keys = 10;
  r.signer_threads = 2;
  r.commit_timeout_ns = 30'000'000'000;
  r.pool = "/tmp/p.pool, 900 writes signed before the run";
  r.commit_tracking = true;
  r.start =
      std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  r.end = r.start + std::chrono::milliseconds(3500);
  r.wall_s = 3.5;
  r.active_s = 3;
  r.counters = {.offered = 900,
                .sent = 890,
                .dropped = 10,
                .accepted = 880,
                .refused = 7,
                .failed = 3,
                .committed = 870,
                .not_committed = 10};
  r.counters.failed_by_code[4] = 1;
  r.counters.failed_by_code[14] = 2;
  r.refusals = {{"ErrTxFeeTooLow", 5}, {"line\nfeed\t\x01", 2}};
  std::mt19937_64 rng(3);
  for (int64_t s = 0; s < 3; ++s) {
    Second sec;
    sec.unix_s = 1'700'000'000 + 2 * s;  // a second without events left out
    sec.sent = sec.offered = 100;
    Histogram response, service, commit;
    for (int k = 0; k < 100; ++k) {
      const auto v = static_cast<int64_t>(rng() >> (24 + rng() % 40));
      response.Record(v);
      service.Record(v / 2);
      if (k % 3 != 0) commit.Record(v * 7);
      r.lateness.Record(v / 5);
    }
    r.response.Merge(response);
    r.service.Merge(service);
    r.commit.Merge(commit);
    sec.response = SparseHistogram::Of(response);
    sec.service = SparseHistogram::Of(service);
    sec.commit = SparseHistogram::Of(commit);
    r.series.push_back(std::move(sec));
  }
  r.signing.Record(85'000);
  r.commit_block.Record(1'000'000'000);
  r.counters.not_sent = 4;
  r.tool_cpu_s = 1.25;
  r.cores = 2;
  // Read back, a limit is known by its text only (ToolLimit::kUnnamed).
  r.verdict = {true,
               {{ToolLimit::kUnnamed, "4 arrivals not sent"},
                {ToolLimit::kUnnamed, "the tool used 95.0% of its 2 cores"}},
               "[::1]: response p99 9.00 ms, the others' at most 1.00 ms"};
  r.watch = {.mode = "ranges",
             .poll_ns = 10'000'000,
             .blocks_read = 321,
             .max_blocks_behind = 7,
             .chain_changes = 1,
             .commits_returned = 2,
             .lag = {}};
  r.watch.lag.Record(1'500'000);
  // Two nodes' figures; the second's key is not UTF-8-clean text of an address, as a list may be.
  for (const char* key : {"127.0.0.221", "[::1]"}) {
    KeyedFigures k{key, {}};
    k.figures.counters = {.sent = 445, .accepted = 440, .failed = 5, .rerouted = 3, .in_doubt = 2};
    k.figures.counters.failed_by_code[14] = 5;
    for (int i = 1; i <= 50; ++i) k.figures.response.Record(i * 1'000'003);
    k.figures.service.Record(777);
    r.nodes.push_back(std::move(k));
  }
  // A mix's workloads: commits and staleness are kept per workload.
  for (const char* key : {"norm", "get"}) {
    KeyedFigures k{key, {}};
    k.figures.counters = {.offered = 460,
                          .sent = 450,
                          .dropped = 10,
                          .accepted = 449,
                          .failed = 1,
                          .late = 3,
                          .committed = 400,
                          .stale_reads = 7};
    k.figures.counters.failed_by_code[4] = 1;
    for (int i = 1; i <= 40; ++i) k.figures.response.Record(i * 2'000'011);
    k.figures.lateness.Record(1'200'000);
    k.figures.commit.Record(900'000'000);
    k.figures.commit_block.Record(1'000'000'000);
    k.figures.staleness.Record(150'000'000);
    r.workloads.push_back(std::move(k));
  }
  return r;
}

void ExpectSameRecord(const report::Run& got, const report::Run& want) {
  EXPECT_EQ(got.setup(), want.setup());
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.wall_s, want.wall_s);
  EXPECT_EQ(got.active_s, want.active_s);
  EXPECT_EQ(got.interrupted, want.interrupted);
  EXPECT_EQ(got.counters, want.counters);
  EXPECT_EQ(got.response, want.response);
  EXPECT_EQ(got.service, want.service);
  EXPECT_EQ(got.lateness, want.lateness);
  EXPECT_EQ(got.signing, want.signing);
  EXPECT_EQ(got.commit, want.commit);
  EXPECT_EQ(got.commit_block, want.commit_block);
  EXPECT_EQ(got.refusals, want.refusals);
  EXPECT_EQ(got.series, want.series);
  EXPECT_EQ(got.tool_cpu_s, want.tool_cpu_s);
  EXPECT_EQ(got.cores, want.cores);
  EXPECT_EQ(got.verdict, want.verdict);
  EXPECT_EQ(got.watch, want.watch);
  for (const KeyedDimension& d : kKeyedDimensions) {
    EXPECT_TRUE(got.*d.member == want.*d.member)
        << (got.*d.member).size() << " " << d.plural << " read back";
  }
}

TEST(BenchJsonReadTest, EveryLayoutReadsBackToTheSameRecord) {
  const report::Run run = Sample();
  const struct {
    const char* name;
    std::string text;
  } layouts[] = {
      {"laid out", RunJson(run, true)},
      {"one line", RunJson(run, false)},
      // What earlier versions wrote: every value on a line of its own.
      {"indented", RunToJson(run).dump(2) + "\n"},
  };
  for (const auto& [name, text] : layouts) {
    SCOPED_TRACE(name);
    // The text written straight from the record is the document of the record.
    EXPECT_EQ(nlohmann::ordered_json::parse(text), RunToJson(run));
    common::Result<report::Run> back = RunFromText(text);
    ASSERT_FALSE(back.err) << back.err.message();
    ExpectSameRecord(back.value, run);
  }
  // One line a second in the laid-out text.
  const std::string text = RunJson(run, true);
  EXPECT_NE(text.find("\n    {\"unix_s\":1700000002,\"offered\":100,"), std::string::npos);
}

TEST(BenchJsonReadTest, ReadsTheReportOfAnEarlierVersion) {
  const char* root = std::getenv("CHAINPERF_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "CHAINPERF_SOURCE_DIR is not set";
  const std::string path = std::string(root) + "/tests/vectors/reports/bench-shard-indented.json";
  common::Result<report::Run> run = ReadRunReport(path);
  ASSERT_FALSE(run.err) << run.err.message();
  EXPECT_EQ(run.value.counters.offered, 4u);
  EXPECT_EQ(run.value.counters.failed_by_code[14], 1u);
  EXPECT_EQ(run.value.refusals,
            (std::vector<RefusalCount>{{"ErrTxFeeTooLow \"quoted\" caf\xc3\xa9\n", 2}}));
  ASSERT_EQ(run.value.series.size(), 2u);
  EXPECT_EQ(run.value.series[1].unix_s, 1'700'000'001);
  // Written again, it is the same document, with the run's loop added (earlier versions wrote
  // bench reports only).
  std::ifstream file(path);
  nlohmann::ordered_json again = nlohmann::ordered_json::parse(RunJson(run.value, true));
  EXPECT_EQ(again["loop"], "open");
  again.erase("loop");
  // And the members later versions added, at their defaults.
  // Later figures are written as none; the sparse ones (kept over several nodes) not at all.
  const auto later = [](std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const CounterField& f : kCounterFields) {
    if (!later(kLaterCounters, f.name)) continue;
    const std::string name(f.name);
    EXPECT_EQ(again["counters"].contains(name), !f.sparse) << name;
    if (!f.sparse) {
      EXPECT_EQ(again["counters"][name], 0) << name;
    }
    again["counters"].erase(name);
  }
  for (const LatencyField& f : kLatencies) {
    if (!later(kLaterLatencies, f.name)) continue;
    const std::string name(f.name);
    EXPECT_EQ(again["histograms"].contains(name), !f.sparse) << name;
    if (!f.sparse) {
      EXPECT_EQ(again["histograms"][name]["count"], 0) << name;
    }
    again["histograms"].erase(name);
  }
  EXPECT_EQ(again["verdict"], "node-bound");
  for (const char* later : {"tool_cpu_seconds", "cores", "verdict", "tool_limits", "watcher"}) {
    again.erase(later);
  }
  EXPECT_EQ(again, nlohmann::ordered_json::parse(file));
}

// A text of a report that is not UTF-8 is an error: written again it would hold U+FFFD where
// the byte was, and not read back the same (found by fuzz/bench_report_fuzzer.cc in a refusal).
TEST(BenchJsonReadTest, TextsThatAreNotUtf8AreAnError) {
  report::Run run = Sample();
  run.refusals = {{"quoted \xb8", 1}};
  std::string text = RunJson(run, true);
  const size_t replaced = text.find("\xef\xbf\xbd");  // what the writer made of the byte
  ASSERT_NE(replaced, std::string::npos);
  text.replace(replaced, 3, "\xb8");
  const common::Result<report::Run> back = RunFromText(text);
  EXPECT_EQ(back.err.message(),
            "not a JSON document: a text is not UTF-8, at byte " + std::to_string(replaced));
}

TEST(BenchJsonReadTest, CutOrDamagedTextIsAnErrorNeverACrash) {
  const std::string text = RunJson(Sample(), true);
  // Every cut short of the end is a syntax error (the closing brace is missing at least).
  for (size_t cut = 0; cut + 1 < text.size(); cut += 1 + cut % 193) {
    common::Result<report::Run> r = RunFromText(std::string_view(text).substr(0, cut));
    ASSERT_TRUE(r.err) << "cut at " << cut;
    EXPECT_EQ(r.err.message().rfind("not a JSON document: the text ends", 0), 0u)
        << r.err.message();
  }
  // A damaged byte is an error, or, where it leaves a valid report (a digit for another), a
  // record; never a crash.
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 500; ++i) {
    std::string damaged = text;
    damaged[rng() % damaged.size()] = "0{}[]\",:-e\\ x\x01\xff"[rng() % 16];
    (void)RunFromText(damaged);
  }
}

}  // namespace
}  // namespace report
