#include "metrics/tool_metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "report/recorder.h"

namespace metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Exposition(const std::vector<prometheus::MetricFamily>& families) {
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return out.str();
}

// A closed-loop command's run, read from its recorder: the calls by outcome and status, and
// the latency as the service time, with each bucket's count exact.
TEST(ToolFamilies, ClosedLoopRunFromTheRecorder) {
  report::Recorder rec(/*sample_series=*/false);
  rec.RecordAccepted(200'000, 0);                 // 0.2 ms
  rec.RecordAccepted(511'999, 0);                 // just under 0.000512 s
  rec.RecordRefused("mempool full", 512'000, 0);  // on a bound: counts above it
  rec.RecordFailed(14, 3'000'000'000, 0);         // 3 s
  rec.RecordFailed(14, 1'000'000'000'000, 0);     // past the last bound
  rec.RecordFailed(1, 1'000'000, 0);              // 1 ms, under 0.001024 s

  EXPECT_EQ(Exposition(ToolFamilies("normperf", FromTotals(rec.Snapshot()))),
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

// An open-loop run has its schedule's counters and all three histograms; a figure not
// measured is absent, not 0.
TEST(ToolFamilies, OpenLoopFiguresAndOnlyThose) {
  ToolState s;
  s.accepted = 7;
  s.offered = 10;
  s.sent = 9;
  s.dropped = 1;
  s.in_flight = 2;
  s.committed = 6;
  s.target_rate = 1500;
  s.response = report::Histogram();
  s.response->Record(3'000'000);
  s.commit = report::Histogram();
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
           "chainperf_commit_seconds_count{command=\"bench\"} 0\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_THAT(text, Not(HasSubstr("chainperf_service_seconds")));
  EXPECT_THAT(text, Not(HasSubstr("outcome=\"failed\"")));

  const std::string closed = Exposition(ToolFamilies("normget", ToolState{}));
  for (const char* name : {"offered", "sent", "dropped", "committed", "in_flight", "target",
                           "response", "service", "commit"}) {
    EXPECT_THAT(closed, Not(HasSubstr(std::string("chainperf_") + name))) << name;
  }
}

TEST(ToolMetrics, FreezeAnswersTheFinalFiguresAndStopsReading) {
  int reads = 0;
  ToolMetrics m("bench", [&] {
    ++reads;
    ToolState s;
    s.accepted = 100 + reads;
    return s;
  });
  EXPECT_THAT(Exposition(m.Collect()), HasSubstr("outcome=\"accepted\",code=\"OK\"} 101\n"));
  ToolState final;
  final.accepted = 42;
  m.Freeze(final);
  EXPECT_THAT(Exposition(m.Collect()), HasSubstr("outcome=\"accepted\",code=\"OK\"} 42\n"));
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace metrics
