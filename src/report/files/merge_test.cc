/*
 * Builds run records by hand or from random calls, merges them and compares the result with
 * figures known beforehand. Shard makes an empty record, RecordCall fills one by way of SecondOf,
 * and ThroughJson sends one through the JSON writer and reader before a Merger gets it. The
 * randomized test gives each call both to one shard and to a record of the whole run, which then
 * serves as the expected merge. The other tests use small records whose sums can be checked by
 * eye, and they pin errors and warnings word for word.
 */
#include "report/files/merge.h"

#include <gtest/gtest.h>

#include <random>

#include "report/files/run_json.h"

namespace report {
namespace {

// Two expected error texts below spell this moment out, as 2023-11-14T22:13:20.000Z and as second
// 1700000000, so they must change along with it.
constexpr int64_t kStartUnixS = 1'700'000'000;

// A shard of a 10 s run at 1000/s over 4 shards, with nothing measured yet.
report::Run Shard(int index, int count = 4) {
  report::Run r;
  r.command = "bench";
  r.workload = "norm";
  r.node = "127.0.0.220";
  // The merged record is expected to lose the --shard pair and keep the rest: Shard(1) has
  // "--shard", "1/4" here.
  r.arguments = {"--rate", "1000",    "--duration",
                 "10s",    "--shard", std::to_string(index) + "/" + std::to_string(count)};
  r.plan.start_rate = 1000;
  r.plan.stages = {{10'000'000'000, 1000}};
  r.shard_index = index;
  r.shard_count = count;
  r.seed = 7;
  r.max_inflight = 5000;
  r.connections = 2;
  r.keys = 10;
  r.commit_tracking = true;
  r.start = std::chrono::system_clock::time_point(std::chrono::seconds(kStartUnixS));
  r.end = r.start + std::chrono::seconds(10);
  r.wall_s = 10;
  // Kept different from wall_s, so that a merge mixing up the two spans would show.
  r.active_s = 9;
  return r;
}

Second SecondAt(int64_t unix_s, uint64_t sent = 0, uint64_t in_flight = 0) {
  Second s;
  s.unix_s = unix_s;
  s.sent = sent;
  s.in_flight = in_flight;
  return s;
}

// The second of `unix_s` in `run`, added in order if it is not there yet.
Second& SecondOf(report::Run& run, int64_t unix_s) {
  // Finds the first second not before unix_s, which is also where a new one must go to keep the
  // series ascending: with seconds 0 and 2 there, asking for 1 inserts before 2. Use the returned
  // reference before the next insertion, which may move the elements.
  auto it = std::lower_bound(run.series.begin(), run.series.end(), unix_s,
                             [](const Second& s, int64_t t) { return s.unix_s < t; });
  if (it == run.series.end() || it->unix_s != unix_s) it = run.series.insert(it, SecondAt(unix_s));
  return *it;
}

// Records one answered call as bench does: counters, whole histograms and its second.
void RecordCall(report::Run& run, std::mt19937_64& rng) {
  const int64_t second = kStartUnixS + static_cast<int64_t>(rng() % 10);
  // Durations over the whole range of the buckets, the top one included.
  const int64_t response = static_cast<int64_t>(rng() >> (20 + rng() % 44));
  // The shift above drops 20 to 63 of the 64 bits, so response lies between 0 and 2^44 - 1. Taking
  // a third of it keeps the lateness recorded below from going negative: a response of 10 gives a
  // service time of 3 and a lateness of 7.
  const int64_t service = response / 3;
  Second& s = SecondOf(run, second);
  ++run.counters.offered;
  ++s.offered;
  // About one call in 50 is dropped. It leaves before anything is timed, which keeps offered equal
  // to dropped plus sent, in the run and in each second.
  if (rng() % 50 == 0) {
    ++run.counters.dropped;
    ++s.dropped;
    return;
  }
  ++run.counters.sent;
  ++s.sent;
  switch (rng() % 20) {
    case 0:
      ++run.counters.failed;
      ++run.counters.failed_by_code[14];
      ++s.failed;
      break;
    case 1:
      ++run.counters.refused;
      ++s.refused;
      break;
    default:
      ++run.counters.accepted;
      ++s.accepted;
      // About nine in ten accepted calls commit, at or after their response. The others count as
      // not committed in the run's counters only; the second gets no such count.
      if (rng() % 10 != 0) {
        const int64_t commit = response + static_cast<int64_t>(rng() % 2'000'000'000);
        ++run.counters.committed;
        ++s.committed;
        run.commit.Record(commit);
        // A second keeps its histograms sparse, so adding a sample means expanding to a full
        // histogram, recording, and packing it again. The run's own histograms are recorded into
        // directly.
        Histogram h = s.commit.ToHistogram();
        h.Record(commit);
        s.commit = SparseHistogram::Of(h);
      } else {
        ++run.counters.not_committed;
      }
  }
  // Refused and failed calls are timed too, so the response histogram holds as many samples as
  // counters.sent.
  run.response.Record(response);
  run.service.Record(service);
  run.lateness.Record(response - service);
  Histogram h = s.response.ToHistogram();
  h.Record(response);
  s.response = SparseHistogram::Of(h);
  Histogram hs = s.service.ToHistogram();
  hs.Record(service);
  s.service = SparseHistogram::Of(hs);
}

// The record as a reader of its JSON report gets it.
report::Run ThroughJson(const report::Run& run) {
  common::Result<report::Run> back =
      RunFromJson(nlohmann::json::parse(RunJson(run, false)));
  // ASSERT_FALSE would not compile here, since it returns without a value. After a failure the
  // caller therefore goes on with whatever back.value holds.
  EXPECT_FALSE(back.err) << back.err.message();
  return back.value;
}

TEST(BenchMergeTest, ShardsMergeToWhatOneRecorderOfAllSamplesHolds) {
  // A new seed on each run widens what is covered over time. The trace prints it on failure; put
  // that number here to repeat the same calls.
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // A single shard is a case of its own: the merge then has nothing to add up but must still give
  // the whole run's record.
  for (int n : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE("shards " + std::to_string(n));
    report::Run whole = Shard(0, 1);
    std::vector<report::Run> shards;
    for (int i = 0; i < n; ++i) shards.push_back(Shard(i, n));
    // A mix's workloads: each call is recorded again as its workload's, in the whole run and
    // in its shard (Figures only: the series is the run's).
    const std::string names[] = {"norm", "get", "transfer"};
    // Rows 0 to n - 1 belong to the shards and row n to the whole run; the columns follow names.
    // With n = 2, by_workload[2][1] holds all "get" calls.
    std::vector<std::vector<report::Run>> by_workload(n + 1, std::vector<report::Run>(3));
    const int calls = 2000 + static_cast<int>(rng() % 2000);
    for (int k = 0; k < calls; ++k) {
      // The same draws feed the whole run and one shard.
      const uint64_t draw = rng();
      const int shard = static_cast<int>(rng() % n);
      const size_t workload = draw % 3;
      // Four generators with the same seed, because RecordCall consumes draws. Each record thus
      // sees the identical call, where one shared generator would hand each of them a different
      // one.
      std::mt19937_64 a(draw), b(draw), c(draw), d(draw);
      RecordCall(whole, a);
      RecordCall(shards[shard], b);
      RecordCall(by_workload[n][workload], c);
      RecordCall(by_workload[shard][workload], d);
    }
    const auto keyed = [&](int i) {
      std::vector<KeyedFigures> out;
      for (size_t w = 0; w < 3; ++w) {
        // The cast slices the record down to its Figures base, leaving the series behind.
        out.push_back({names[w], static_cast<const Figures&>(by_workload[i][w])});
      }
      return out;
    };
    whole.workloads = keyed(n);
    for (int i = 0; i < n; ++i) shards[i].workloads = keyed(i);
    // Shuffled because the order of the Adds must not matter. This comes after the workloads are
    // attached: keyed(i) goes by shard number, which matches the position in the vector only until
    // here.
    std::shuffle(shards.begin(), shards.end(), rng);
    Merger merger;
    // Going through JSON makes the test cover the writer and reader as well: a figure lost or
    // rounded there breaks the equalities below.
    for (const report::Run& s : shards) ASSERT_FALSE(merger.Add(ThroughJson(s)));
    EXPECT_TRUE(merger.Warnings().empty());
    const report::Run merged = merger.Result();
    EXPECT_EQ(merged.counters, whole.counters);
    EXPECT_EQ(merged.response, whole.response);
    EXPECT_EQ(merged.service, whole.service);
    EXPECT_EQ(merged.lateness, whole.lateness);
    EXPECT_EQ(merged.commit, whole.commit);
    EXPECT_EQ(merged.series, whole.series);
    EXPECT_EQ(merged.shard_count, 1);
    // All shards start and end together, so the spans stay those of one shard, while connections
    // add up.
    EXPECT_EQ(merged.wall_s, 10);
    EXPECT_EQ(merged.active_s, 9);
    EXPECT_EQ(merged.connections, 2 * n);
    EXPECT_EQ(merged.arguments, (std::vector<std::string>{"--rate", "1000", "--duration", "10s"}));
    EXPECT_EQ(merged.response.Percentile(0.99), whole.response.Percentile(0.99));
    // Exact per workload, in the mix's order.
    ASSERT_EQ(merged.workloads.size(), 3u);
    for (size_t w = 0; w < 3; ++w) {
      EXPECT_EQ(merged.workloads[w].key, names[w]);
      EXPECT_TRUE(merged.workloads[w].figures == whole.workloads[w].figures) << names[w];
    }
  }
}

TEST(BenchMergeTest, RefusalTextsAndSecondsCombine) {
  report::Run a = Shard(0, 2), b = Shard(1, 2);
  a.refusals = {{"ErrTxFeeTooLow", 3}, {"ErrNoBalance", 1}, {std::string(kOtherText), 4}};
  b.refusals = {{"ErrNoBalance", 5}, {"ErrDupTx", 2}};
  // Second +1 is only in b and must land between a's two. Second +2 is in both, so its sent counts
  // add up: 2 + 4 = 6.
  a.series = {SecondAt(kStartUnixS, 1, 1), SecondAt(kStartUnixS + 2, 2)};
  b.series = {SecondAt(kStartUnixS + 1, 3), SecondAt(kStartUnixS + 2, 4, 2)};
  // Shard has already set b.end, so only the start moves. Both records still say wall_s = 10, and
  // the 10.5 expected below can only come from the start and end times.
  b.start = a.start - std::chrono::milliseconds(500);
  Merger merger;
  ASSERT_FALSE(merger.Add(a));
  ASSERT_FALSE(merger.Add(b));
  const report::Run m = merger.Result();
  // Sorted by count, highest first, after adding: ErrNoBalance has 1 + 5 = 6. The kOtherText entry
  // stays last, although its 4 is more than the 3 and 2 before it.
  EXPECT_EQ(m.refusals, (std::vector<RefusalCount>{{"ErrNoBalance", 6},
                                                   {"ErrTxFeeTooLow", 3},
                                                   {"ErrDupTx", 2},
                                                   {std::string(kOtherText), 4}}));
  ASSERT_EQ(m.series.size(), 3u);
  EXPECT_EQ(m.series[0].sent, 1u);
  EXPECT_EQ(m.series[1].sent, 3u);
  EXPECT_EQ(m.series[2].sent, 6u);
  EXPECT_EQ(m.series[2].in_flight, 2u);
  EXPECT_DOUBLE_EQ(m.wall_s, 10.5);  // from the earliest start to the latest end
}

// The merge is tool-bound where a shard was, naming each reason once; the watchers add up.
TEST(BenchMergeTest, VerdictsAndWatchersCombine) {
  // Shard b has no verdict, so the merge must keep a's across a shard that was not tool-bound.
  report::Run a = Shard(0, 3), b = Shard(1, 3), c = Shard(2, 3);
  using report::ToolLimit;
  a.verdict = {true,
               {{ToolLimit::kNotSent,
                 "3 arrivals not sent: the sender was behind when the schedule ended"}}, ""};
  c.verdict = {true,
               {{ToolLimit::kCpu, "the tool used 95.0% of its 2 cores"},
                {ToolLimit::kNotSent,
                 "3 arrivals not sent: the sender was behind when the schedule ended"}}, ""};
  for (report::Run* r : {&a, &b, &c}) {
    r->watch.mode = "ranges";
    r->watch.blocks_read = 10;
    r->watch.lag.Record(1'000'000);
    r->tool_cpu_s = 1;
    r->cores = 2;
  }
  b.watch.max_blocks_behind = 9;
  b.watch.chain_changes = 1;
  Merger merger;
  for (report::Run* r : {&a, &b, &c}) ASSERT_FALSE(merger.Add(*r));
  const report::Run m = merger.Result();
  EXPECT_TRUE(m.verdict.tool_bound);
  // The limits stand in the order they first turn up: kNotSent comes from a, then c adds kCpu. c
  // lists kNotSent second with the same text, so it is not repeated.
  EXPECT_EQ(m.verdict.limits,
            (std::vector<report::LimitReached>{
                {ToolLimit::kNotSent,
                 "3 arrivals not sent: the sender was behind when the schedule ended"},
                {ToolLimit::kCpu, "the tool used 95.0% of its 2 cores"}}));
  EXPECT_EQ(m.watch.mode, "ranges");
  EXPECT_EQ(m.watch.blocks_read, 30u);
  EXPECT_EQ(m.watch.max_blocks_behind, 9);
  EXPECT_EQ(m.watch.chain_changes, 1u);
  EXPECT_EQ(m.watch.lag.count(), 3u);
  EXPECT_EQ(m.cores, 6);
  // What thresholds read: a tool-bound merge fails "tool_bound < 1".
  EXPECT_EQ(ThresholdInputOf(m).tool_bound, std::optional<bool>(true));
}

TEST(BenchMergeTest, RefusesShardsOfAnotherRunOrTwice) {
  struct Case {
    const char* name;
    void (*change)(report::Run&);
    std::string error;
  };
  // Each change touches one field of shard 1/4. A shard_count of 8 also alters how the shard is
  // named, hence 1/8 in that text. The last case makes it a second shard 0/4 of the same run, so
  // only the repeated number is wrong.
  const Case cases[] = {
      {"command", [](report::Run& r) { r.command = "normperf"; },
       "merge: shard 1/4 is of another run than shard 0/4: command \"normperf\" is not "
       "\"bench\""},
      {"workload", [](report::Run& r) { r.workload = "get"; },
       "merge: shard 1/4 is of another run than shard 0/4: workload \"get\" is not \"norm\""},
      {"rate", [](report::Run& r) { r.plan.stages[0].target = 2000; },
       "merge: shard 1/4 is of another run than shard 0/4: another rate plan"},
      {"arrivals", [](report::Run& r) { r.plan.arrivals = "poisson"; },
       "merge: shard 1/4 is of another run than shard 0/4: another rate plan"},
      {"seed", [](report::Run& r) { r.seed = 8; },
       "merge: shard 1/4 is of another run than shard 0/4: another seed"},
      {"shards", [](report::Run& r) { r.shard_count = 8; },
       "merge: shard 1/8 is of another run than shard 0/4: a run of another number of shards"},
      {"twice", [](report::Run& r) { r.shard_index = 0; }, "merge: shard 0/4 is there twice"},
  };
  for (const Case& c : cases) {
    Merger merger;
    ASSERT_FALSE(merger.Add(Shard(0)));
    report::Run other = Shard(1);
    c.change(other);
    const common::Error err = merger.Add(other);
    EXPECT_EQ(err.message(), c.error) << c.name;
  }
}

// Closed-loop runs are processes side by side, not shards: each is "shard 0/1", their rates add
// up, and only runs of another command, workload or plan length are refused.
TEST(BenchMergeTest, ClosedLoopRunsAddUp) {
  // Every record made here has the same node and start, which together identify a closed-loop run;
  // the shard number is 0/1 for all of them.
  const auto normperf = [](double rate, int64_t seconds) {
    report::Run r = Shard(0, 1);
    r.command = "normperf";
    r.loop = Loop::kClosed;
    r.plan = RatePlan::Constant(rate, seconds * 1'000'000'000);
    r.active_s = static_cast<double>(seconds);
    r.counters.accepted = r.counters.sent = r.counters.offered = 10;
    r.service.Record(1'000'000);
    return r;
  };
  Merger merger;
  ASSERT_FALSE(merger.Add(normperf(100, 10)));
  report::Run second = normperf(50, 10);
  // Without this shift the run would have the node and start of the first and be refused as given
  // twice.
  second.start += std::chrono::milliseconds(3);
  ASSERT_FALSE(merger.Add(second));
  EXPECT_EQ(merger.Runs(), 2);
  EXPECT_TRUE(merger.Warnings().empty());
  // The rates 100 and 50 may differ, but 20 s against 10 s may not.
  EXPECT_EQ(merger.Add(normperf(50, 20)).message(),
            "merge: shard 0/1 is of another run than shard 0/1: a rate plan of another duration");
  report::Run other = normperf(50, 10);
  other.command = "transferperf";
  EXPECT_TRUE(merger.Add(other));
  // The same report given twice would count every call twice.
  EXPECT_EQ(merger.Add(normperf(100, 10)).message(),
            "merge: the run of 127.0.0.220 that started at 2023-11-14T22:13:20.000Z is there "
            "twice");
  // Three Adds have failed by now and must have left no trace: the rate is 100 + 50 and the
  // accepted calls are 10 + 10. The runs went side by side, so active_s stays 10.
  const report::Run m = merger.Result();
  EXPECT_EQ(m.loop, Loop::kClosed);
  EXPECT_EQ(m.TargetRate(), 150);
  EXPECT_EQ(m.plan.stages[0].target, 150);
  EXPECT_EQ(m.counters.accepted, 20u);
  EXPECT_EQ(m.service.count(), 2u);
  EXPECT_EQ(m.active_s, 10);
}

TEST(BenchMergeTest, WarnsAboutMissingShards) {
  Merger merger;
  // Added in descending order to show that shards() sorts them.
  ASSERT_FALSE(merger.Add(Shard(3)));
  ASSERT_FALSE(merger.Add(Shard(1)));
  EXPECT_EQ(merger.shards(), (std::vector<int>{1, 3}));
  EXPECT_EQ(merger.Warnings(),
            (std::vector<std::string>{
                "merge: warning: shard 0/4 is missing; the merge holds 2 of 4 shards",
                "merge: warning: shard 2/4 is missing; the merge holds 2 of 4 shards"}));
}

TEST(BenchMergeTest, ReaderNamesWhatIsWrong) {
  struct Case {
    const char* name;
    void (*change)(nlohmann::json&);
    std::string error;
  };
  // Each case breaks one place of a good document, and the error must name that place. Index 4 is
  // the first one out of range for 4 shards.
  const Case cases[] = {
      {"missing", [](nlohmann::json& j) { j.erase("workload"); },
       "at the top: has no \"workload\""},
      {"wrong type", [](nlohmann::json& j) { j["counters"]["sent"] = -1; },
       "at counters: \"sent\" is not a count"},
      {"shard past the count", [](nlohmann::json& j) { j["shard"]["index"] = 4; },
       "at shard: the index is not below the count"},
      {"bucket count", [](nlohmann::json& j) { j["histograms"]["response"]["count"] = 99; },
       "at histograms.response: the buckets, count, sum, min and max do not make a histogram"},
      {"bucket index",
       [](nlohmann::json& j) { j["histograms"]["service"]["buckets"].back()["index"] = 100000; },
       "at histograms.service: the buckets, count, sum, min and max do not make a histogram"},
      {"second order", [](nlohmann::json& j) { j["series"][1]["unix_s"] = kStartUnixS; },
       "at series: the seconds are not in ascending order"},
      {"second bucket", [](nlohmann::json& j) { j["series"][0]["response"]["buckets"][0] = {5}; },
       "at series second 1700000000.response: a bucket is not a pair [index, count]"},
  };
  report::Run run = Shard(0);
  // A fixed seed, since the cases lean on what the calls produce: the series needs two seconds or
  // more, and its first must be kStartUnixS for the last text to match.
  std::mt19937_64 rng(1);
  for (int i = 0; i < 100; ++i) RecordCall(run, rng);
  const nlohmann::json good = nlohmann::json::parse(RunJson(run, true));
  // If the unchanged document did not read, the errors below would prove nothing about the
  // changes.
  ASSERT_FALSE(RunFromJson(good).err);
  for (const Case& c : cases) {
    // A copy per case, so that the changes do not pile up.
    nlohmann::json doc = good;
    c.change(doc);
    EXPECT_EQ(RunFromJson(doc).err.message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace report
