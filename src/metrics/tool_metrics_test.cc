#include "metrics/tool_metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "report/model/recorder.h"

namespace metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Goes through the real serializer, so the tests see names, labels and number formatting as
// exported and not just the fields of the families.
std::string Exposition(const std::vector<prometheus::MetricFamily>& families) {
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return out.str();
}

// A closed-loop command's run, read from its recorder: the calls by outcome and status, the
// response time (from the cycle's intended start) and the service time, with each bucket's
// count exact; no arrival, commit or in-flight figures.
TEST(ToolFamilies, ClosedLoopRunFromTheRecorder) {
  report::Recorder rec;
  using report::Outcome;
  // Outcome, status code, refusal, pacing lag (due before sent), service time.
  const struct {
    Outcome outcome;
    int code;
    const char* refusal;
    int64_t lag_ns;
    int64_t service_ns;
  } calls[] = {
      {Outcome::kAccepted, 0, "", 1'000'000'000, 200'000},  // 0.2 ms, its cycle 1 s late
      {Outcome::kAccepted, 0, "", 0, 511'999},              // just under 0.000512 s
      {Outcome::kRefused, 0, "mempool full", 0, 512'000},   // on a bound: counts above it
      {Outcome::kFailed, 14, "", 0, 3'000'000'000},         // 3 s
      {Outcome::kFailed, 14, "", 0, 1'000'000'000'000},     // past the last bound
      {Outcome::kFailed, 1, "", 0, 1'000'000},              // 1 ms, under 0.001024 s
  };
  // Later than the greatest lag, so that no intended start is negative: the first call is due at 2
  // s - 1 s = 1 s.
  const int64_t sent = 2'000'000'000;
  for (const auto& c : calls) {
    // The intended start comes before the sending time, and both are followed by the answer. The
    // response time and the service time of a call thus differ by its lag alone: 1.0002 s against
    // 0.0002 s for the first call, and equal for the others.
    rec.Call(c.outcome, c.code, c.refusal, sent - c.lag_ns, sent, sent + c.service_ns);
  }
  ToolState state{rec.Snapshot(), std::nullopt, std::nullopt};
  state.run.loop = report::Loop::kClosed;
  std::vector<prometheus::MetricFamily> families = ToolFamilies("normperf", state);
  // Calls, response and service; commit tracking would add a counter and a histogram. An ASSERT,
  // because the index and the erase below need a second element.
  ASSERT_EQ(families.size(), 3u);

  // The response time counts the first call's late cycle: its 0.2 ms answer is 1.0002 s after
  // the cycle's intended start.
  const std::string response = Exposition({families[1]});
  // The sum is 1.0002 + 0.000511999 + 0.000512 + 3 + 1000 + 0.001 s. The bucket counts are
  // cumulative: three short calls lie under 0.524288 s, and the late one joins them under 1.048576
  // s.
  for (const char* line : {
           "chainperf_response_seconds_count{command=\"normperf\"} 6\n",
           "chainperf_response_seconds_sum{command=\"normperf\"} 1004.002223999\n",
           "chainperf_response_seconds_bucket{command=\"normperf\",le=\"0.000256\"} 0\n",
           "chainperf_response_seconds_bucket{command=\"normperf\",le=\"0.000512\"} 1\n",
           "chainperf_response_seconds_bucket{command=\"normperf\",le=\"0.524288\"} 3\n",
           "chainperf_response_seconds_bucket{command=\"normperf\",le=\"1.048576\"} 4\n",
       }) {
    EXPECT_THAT(response, HasSubstr(line));
  }

  // The response family has been checked above; without it the rest can be compared as one whole
  // text.
  families.erase(families.begin() + 1);
  // The failed series come in order of status number, so Canceled (1) stands before Unavailable
  // (14) although it was recorded last. The call of exactly 512,000 ns is not counted at 0.000512
  // but at the next bound, which takes the count from 2 to 4 together with the 1 ms call. The 1000
  // s call lies past the last finite bound and shows only in +Inf.
  EXPECT_EQ(Exposition(families),
            R"(# HELP chainperf_calls_total Calls answered, by outcome and gRPC status.
# TYPE chainperf_calls_total counter
chainperf_calls_total{command="normperf",outcome="accepted",code="OK"} 2
chainperf_calls_total{command="normperf",outcome="refused",code="OK"} 1
chainperf_calls_total{command="normperf",outcome="failed",code="Canceled"} 1
chainperf_calls_total{command="normperf",outcome="failed",code="Unavailable"} 2
# HELP chainperf_service_seconds From handing a call to gRPC to its answer.
# TYPE chainperf_service_seconds histogram
chainperf_service_seconds_count{command="normperf"} 6
chainperf_service_seconds_sum{command="normperf"} 1003.002223999
chainperf_service_seconds_bucket{command="normperf",le="0.000128"} 0
chainperf_service_seconds_bucket{command="normperf",le="0.000256"} 1
chainperf_service_seconds_bucket{command="normperf",le="0.000512"} 2
chainperf_service_seconds_bucket{command="normperf",le="0.001024"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.002048"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.004096"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.008192"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.016384"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.032768"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.065536"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.131072"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.262144"} 4
chainperf_service_seconds_bucket{command="normperf",le="0.524288"} 4
chainperf_service_seconds_bucket{command="normperf",le="1.048576"} 4
chainperf_service_seconds_bucket{command="normperf",le="2.097152"} 4
chainperf_service_seconds_bucket{command="normperf",le="4.194304"} 5
chainperf_service_seconds_bucket{command="normperf",le="8.388608"} 5
chainperf_service_seconds_bucket{command="normperf",le="16.777216"} 5
chainperf_service_seconds_bucket{command="normperf",le="33.554432"} 5
chainperf_service_seconds_bucket{command="normperf",le="67.108864"} 5
chainperf_service_seconds_bucket{command="normperf",le="134.217728"} 5
chainperf_service_seconds_bucket{command="normperf",le="268.435456"} 5
chainperf_service_seconds_bucket{command="normperf",le="536.870912"} 5
chainperf_service_seconds_bucket{command="normperf",le="+Inf"} 6
)");
}

// An open-loop run has its schedule's counters and the response, service and commit
// histograms; a figure not measured is absent, not 0: commits of a run that does not follow
// them, and a closed-loop run's arrivals, calls in flight and target.
TEST(ToolFamilies, OpenLoopFiguresAndOnlyThose) {
  // The figures fit together: 10 offered are 9 sent and 1 dropped, and the 9 sent are 7 accepted
  // and 2 in flight.
  ToolState s;
  s.run.loop = report::Loop::kOpen;
  s.run.commit_tracking = true;
  s.run.counters.accepted = 7;
  s.run.counters.offered = 10;
  s.run.counters.sent = 9;
  s.run.counters.dropped = 1;
  s.run.counters.committed = 6;
  s.in_flight = 2;
  s.target_rate = 1500;
  // 3 ms lies between the bounds 0.002048 s and 0.004096 s, so the cumulative count steps from 0
  // to 1 there. Service and commit stay empty and must still appear, with a count of 0.
  s.run.response.Record(3'000'000);
  const std::string text = Exposition(ToolFamilies("bench", s));
  for (const char* line : {
           "chainperf_offered_total{command=\"bench\"} 10\n",
           "chainperf_sent_total{command=\"bench\"} 9\n",
           "chainperf_dropped_total{command=\"bench\"} 1\n",
           "chainperf_committed_total{command=\"bench\"} 6\n",
           "# TYPE chainperf_in_flight gauge\nchainperf_in_flight{command=\"bench\"} 2\n",
           "chainperf_target_arrivals_per_second{command=\"bench\"} 1500\n",
           "chainperf_response_seconds_bucket{command=\"bench\",le=\"0.002048\"} 0\n"
           "chainperf_response_seconds_bucket{command=\"bench\",le=\"0.004096\"} 1\n",
           "chainperf_service_seconds_count{command=\"bench\"} 0\n",
           "chainperf_commit_seconds_count{command=\"bench\"} 0\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_THAT(text, Not(HasSubstr("outcome=\"failed\"")));

  // Without commit tracking: no committed counter and no commit histogram.
  s.run.commit_tracking = false;
  // The committed count is still 6, so its absence shows that the flag decides and not the value.
  const std::string untracked = Exposition(ToolFamilies("bench", s));
  EXPECT_THAT(untracked, HasSubstr("chainperf_offered_total{command=\"bench\"} 10\n"));
  // Two names are needed: the underscore after "commit" keeps the histogram's name from matching
  // the counter's.
  for (const char* name : {"chainperf_committed", "chainperf_commit_"}) {
    EXPECT_THAT(untracked, Not(HasSubstr(name))) << name;
  }

  ToolState closed_state;
  closed_state.run.loop = report::Loop::kClosed;
  // Not 0, so that the check below fails if these counters were hidden for being empty and not for
  // the loop kind.
  closed_state.run.counters.offered = closed_state.run.counters.sent = 3;
  const std::string closed = Exposition(ToolFamilies("normget", closed_state));
  for (const char* name :
       {"offered", "sent", "dropped", "committed", "in_flight", "target", "commit_"}) {
    EXPECT_THAT(closed, Not(HasSubstr(std::string("chainperf_") + name))) << name;
  }
  // These two are measured in a closed loop as well, and an empty histogram is exported, not left
  // out.
  for (const char* name : {"response", "service"}) {
    EXPECT_THAT(closed, HasSubstr(std::string("chainperf_") + name +
                                  "_seconds_count{command=\"normget\"} 0\n"));
  }
}

// Over several nodes, each node's calls, sends, reroutes and times in families of their own,
// labelled by node (its commits and propagation lag when a watcher followed every node); none
// for a run of one node.
TEST(ToolFamilies, EachNodeInFamiliesLabelledByNode) {
  ToolState s;
  s.run.loop = report::Loop::kOpen;
  for (const char* key : {"127.0.0.2", "[::1]"}) {
    report::KeyedFigures k{key, {}};
    k.figures.counters.sent = 5;
    k.figures.counters.accepted = 4;
    k.figures.counters.failed = 1;
    k.figures.counters.failed_by_code[14] = 1;
    k.figures.counters.rerouted = 2;
    k.figures.response.Record(3'000'000);
    s.run.nodes.push_back(std::move(k));
  }
  const std::string text = Exposition(ToolFamilies("bench", s));
  for (const char* line : {
           "chainperf_node_sent_total{command=\"bench\",node=\"127.0.0.2\"} 5\n",
           "chainperf_node_sent_total{command=\"bench\",node=\"[::1]\"} 5\n",
           "chainperf_node_rerouted_total{command=\"bench\",node=\"[::1]\"} 2\n",
           "chainperf_node_calls_total{command=\"bench\",node=\"127.0.0.2\",outcome=\"accepted\","
           "code=\"OK\"} 4\n",
           "chainperf_node_calls_total{command=\"bench\",node=\"[::1]\",outcome=\"failed\","
           "code=\"Unavailable\"} 1\n",
           "chainperf_node_response_seconds_count{command=\"bench\",node=\"[::1]\"} 1\n",
           "chainperf_node_service_seconds_count{command=\"bench\",node=\"127.0.0.2\"} 0\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_THAT(text, Not(HasSubstr("chainperf_node_commit")));
  EXPECT_THAT(text, Not(HasSubstr("chainperf_node_propagation")));
  // With a watcher on every node: each node's own commits and propagation lag.
  s.run.commit_tracking = true;
  for (report::KeyedFigures& k : s.run.nodes) {
    k.figures.counters.height_lag_polls = 10;
    k.figures.commit.Record(50'000'000);
    k.figures.propagation.Record(2'000'000);
  }
  const std::string watched = Exposition(ToolFamilies("bench", s));
  EXPECT_THAT(
      watched,
      HasSubstr("chainperf_node_commit_seconds_count{command=\"bench\",node=\"[::1]\"} 1\n"));
  EXPECT_THAT(watched, HasSubstr("chainperf_node_propagation_seconds_count{command=\"bench\","
                                 "node=\"127.0.0.2\"} 1\n"));
  s.run.nodes.clear();
  EXPECT_THAT(Exposition(ToolFamilies("bench", s)), Not(HasSubstr("chainperf_node_")));
}

// A mix's workloads in families of their own, labelled by workload, with the arrivals, stale
// reads and (when commits are followed) commit times that a node's lack.
TEST(ToolFamilies, EachWorkloadOfAMixInFamiliesLabelledByWorkload) {
  ToolState s;
  s.run.loop = report::Loop::kOpen;
  s.run.commit_tracking = true;
  report::KeyedFigures norm{"norm", {}};
  norm.figures.counters = {.offered = 7, .sent = 6, .dropped = 1, .accepted = 6};
  norm.figures.commit.Record(900'000'000);
  report::KeyedFigures get{"get", {}};
  get.figures.counters = {.offered = 3, .sent = 3, .refused = 3, .stale_reads = 2};
  s.run.workloads = {norm, get};
  const std::string text = Exposition(ToolFamilies("bench", s));
  for (const char* line : {
           "chainperf_workload_offered_total{command=\"bench\",workload=\"norm\"} 7\n",
           "chainperf_workload_dropped_total{command=\"bench\",workload=\"norm\"} 1\n",
           "chainperf_workload_stale_reads_total{command=\"bench\",workload=\"get\"} 2\n",
           "chainperf_workload_calls_total{command=\"bench\",workload=\"get\",outcome=\"refused\","
           "code=\"OK\"} 3\n",
           "chainperf_workload_commit_seconds_count{command=\"bench\",workload=\"norm\"} 1\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_THAT(text, Not(HasSubstr("chainperf_node_")));
  s.run.commit_tracking = false;
  EXPECT_THAT(Exposition(ToolFamilies("bench", s)), Not(HasSubstr("chainperf_workload_commit")));
}

TEST(ToolMetrics, FreezeAnswersTheFinalFiguresAndStopsReading) {
  int reads = 0;
  // Each read gives another figure, 100 plus the number of reads so far. A second live read would
  // show 102, which cannot be taken for the frozen 42.
  ToolMetrics m("bench", [&] {
    ++reads;
    ToolState s;
    s.run.counters.accepted = 100 + reads;
    return s;
  });
  EXPECT_THAT(Exposition(m.Collect()), HasSubstr("outcome=\"accepted\",code=\"OK\"} 101\n"));
  ToolState final;
  final.run.counters.accepted = 42;
  m.Freeze(final);
  EXPECT_THAT(Exposition(m.Collect()), HasSubstr("outcome=\"accepted\",code=\"OK\"} 42\n"));
  // Two scrapes but one read: the second scrape was answered from the stored state.
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace metrics
