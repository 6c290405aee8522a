#include "report/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "report/ticker.h"

namespace report {
namespace {

using ::testing::ElementsAre;

TEST(RecorderTest, ThreadsAddUp) {
  Recorder rec(/*sample_series=*/false);
  constexpr int kThreads = 4;
  constexpr int kCalls = 3000;
  Histogram expected_latency;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) expected_latency.Record(1000 * (i + 1) + t);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rec, t] {
      for (int i = 0; i < kCalls; ++i) {
        const int64_t latency = 1000 * (i + 1) + t;
        switch (i % 4) {
          case 0:
            rec.RecordRefused("ErrTxFeeTooLow", latency, 0);
            break;
          case 1:
            rec.RecordFailed(14, latency, 0);
            break;
          default:
            rec.RecordAccepted(latency, 5);
        }
        rec.RecordPreparation(100);
      }
    });
  }
  // Steps taken while the workers record still add up to the totals.
  for (int i = 0; i < 50; ++i) rec.SampleSeries();
  for (std::thread& th : threads) th.join();

  const RunRecord run = rec.Finish();
  uint64_t step_calls = 0, step_accepted = 0;
  for (const SeriesPoint& p : run.series) {
    step_calls += p.calls;
    step_accepted += p.accepted;
  }
  EXPECT_EQ(step_calls, run.totals.calls());
  EXPECT_EQ(step_accepted, run.totals.accepted);
  const Totals& t = run.totals;
  EXPECT_EQ(t.calls(), uint64_t{kThreads * kCalls});
  EXPECT_EQ(t.accepted, uint64_t{kThreads * kCalls / 2});
  EXPECT_EQ(t.refused, uint64_t{kThreads * kCalls / 4});
  EXPECT_EQ(t.failed, uint64_t{kThreads * kCalls / 4});
  EXPECT_EQ(t.failed_by_code[14], t.failed);
  EXPECT_EQ(t.latency, expected_latency);
  EXPECT_EQ(t.lag.count(), t.calls());
  EXPECT_EQ(t.preparation.count(), t.calls());
  EXPECT_THAT(run.refusals, ElementsAre(RefusalCount{"ErrTxFeeTooLow", t.refused}));
}

TEST(RecorderTest, RefusalTextsAreBounded) {
  Recorder rec(/*sample_series=*/false);
  for (size_t i = 0; i < Recorder::kMaxRefusalTexts + 8; ++i) {
    rec.RecordRefused("text " + std::to_string(i), 1, 0);
  }
  rec.RecordRefused("text 3", 1, 0);  // a known text still counts as itself
  // Long texts are cut, and not inside a UTF-8 sequence ("é" is two bytes).
  const std::string long_text = "x" + std::string(Recorder::kMaxRefusalLength, 'a');
  const std::string accented = std::string(Recorder::kMaxRefusalLength - 1, 'b') + "\xc3\xa9";
  rec.RecordRefused(long_text, 1, 0);
  const RunRecord run = rec.Finish();

  ASSERT_EQ(run.refusals.size(), Recorder::kMaxRefusalTexts + 1);
  EXPECT_EQ(run.refusals.front(), (RefusalCount{"text 3", 2}));
  EXPECT_EQ(run.refusals.back(), (RefusalCount{std::string(kOtherText), 9}));
  EXPECT_EQ(run.totals.refused, Recorder::kMaxRefusalTexts + 10);

  Recorder cut(/*sample_series=*/false);
  cut.RecordRefused(long_text, 1, 0);
  cut.RecordRefused(accented, 1, 0);
  const RunRecord cut_run = cut.Finish();
  ASSERT_EQ(cut_run.refusals.size(), 2u);
  EXPECT_EQ(cut_run.refusals[0].text, std::string(Recorder::kMaxRefusalLength - 1, 'b'));
  EXPECT_EQ(cut_run.refusals[1].text, long_text.substr(0, Recorder::kMaxRefusalLength));
}

TEST(RecorderTest, StatusCodes) {
  Recorder rec(/*sample_series=*/false);
  for (int code : {14, 14, 4, -1, 17, 99, 14, 0}) rec.RecordFailed(code, 1, 0);
  const Totals t = rec.Snapshot();
  EXPECT_EQ(t.failed, 8u);
  const std::vector<FailureCount> failures = Failures(t);
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[0].name, "Unavailable");
  EXPECT_EQ(failures[0].count, 3u);
  EXPECT_EQ(failures[1].name, "(other)");
  EXPECT_EQ(failures[1].count, 3u);
  EXPECT_EQ(failures[2].name, "OK");
  EXPECT_EQ(failures[3].name, "DeadlineExceeded");

  const std::pair<int, std::string_view> names[] = {
      {1, "Canceled"},          {2, "Unknown"},
      {3, "InvalidArgument"},   {5, "NotFound"},
      {6, "AlreadyExists"},     {7, "PermissionDenied"},
      {8, "ResourceExhausted"}, {9, "FailedPrecondition"},
      {10, "Aborted"},          {11, "OutOfRange"},
      {12, "Unimplemented"},    {13, "Internal"},
      {15, "DataLoss"},         {16, "Unauthenticated"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(StatusCodeName(code), name) << code;
}

TEST(RecorderTest, SeriesStepsAndLastStep) {
  Recorder rec(/*sample_series=*/false);
  for (int i = 0; i < 3; ++i) rec.RecordAccepted(1'000'000, 0);
  rec.RecordFailed(14, 9'000'000, 0);
  rec.SampleSeries();
  rec.SampleSeries();  // a step without calls stays in the series
  rec.RecordRefused("no", 2'000'000, 0);
  rec.RecordRefused("no", 2'000'000, 0);
  const RunRecord run = rec.Finish();

  ASSERT_EQ(run.series.size(), 3u);
  const SeriesPoint& a = run.series[0];
  EXPECT_EQ(a.calls, 4u);
  EXPECT_EQ(a.accepted, 3u);
  EXPECT_EQ(a.failed, 1u);
  EXPECT_NEAR(a.p50_ns, 1e6, 1e6 / 128);
  EXPECT_NEAR(a.p99_ns, 9e6, 9e6 / 128);
  EXPECT_EQ(run.series[1].calls, 0u);
  EXPECT_EQ(run.series[1].p99_ns, 0);
  EXPECT_EQ(run.series[2].refused, 2u);
  EXPECT_NEAR(run.series[2].p50_ns, 2e6, 2e6 / 128);
  for (size_t i = 1; i < run.series.size(); ++i) {
    EXPECT_GE(run.series[i].t_s, run.series[i - 1].t_s);
    EXPECT_NEAR(run.series[i].t_s - run.series[i - 1].t_s, run.series[i].span_s, 1e-9);
  }
  EXPECT_GE(run.wall_s, run.series.back().t_s - 1e-9);
  EXPECT_LE(run.start, run.end);
  EXPECT_EQ(run.totals.calls(), 6u);
}

TEST(RecorderTest, QuietEndAddsNoSliver) {
  Recorder rec(/*sample_series=*/false);
  rec.RecordAccepted(1, 0);
  rec.SampleSeries();
  const RunRecord run = rec.Finish();
  // Without calls, a last step shows only if it lasted a millisecond (a busy machine may
  // take that long between the two lines above).
  ASSERT_GE(run.series.size(), 1u);
  if (run.series.size() == 2) {
    EXPECT_EQ(run.series[1].calls, 0u);
    EXPECT_GE(run.series[1].span_s, 0.001);
  }
  EXPECT_LE(run.series.size(), 2u);
}

TEST(RecorderTest, RecordersKeepApartOnOneThread) {
  Recorder a(/*sample_series=*/false);
  Recorder b(/*sample_series=*/false);
  a.RecordAccepted(1, 0);
  b.RecordFailed(2, 1, 0);
  a.RecordAccepted(1, 0);
  EXPECT_EQ(a.Snapshot().accepted, 2u);
  EXPECT_EQ(a.Snapshot().failed, 0u);
  EXPECT_EQ(b.Snapshot().calls(), 1u);
  // A recorder made where an old one was must not find the old one's shard.
  auto c = std::make_unique<Recorder>(/*sample_series=*/false);
  c->RecordAccepted(1, 0);
  c.reset();
  auto d = std::make_unique<Recorder>(/*sample_series=*/false);
  d->RecordAccepted(1, 0);
  EXPECT_EQ(d->Snapshot().calls(), 1u);
}

TEST(TickerTest, TicksUntilStoppedAndStopsAtOnce) {
  std::atomic<int> ticks{0};
  Ticker ticker(std::chrono::milliseconds(2), [&] { ++ticks; });
  while (ticks.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ticker.Stop();
  const int after_stop = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ticks.load(), after_stop);
  ticker.Stop();  // again: nothing happens

  // A long period must not hold up Stop (nor the destructor).
  Ticker slow(std::chrono::hours(1), [] {});
}

TEST(RunTest, RedactPrivateKey) {
  const std::vector<std::string> args = {
      "CC38546E9E659D15E6B4893F0AB32A06D103931A8230B0BDE71459D2B27D6944", "10", "5"};
  auto pub = [](std::string_view priv) -> std::optional<std::string> {
    if (priv.size() != 64) return std::nullopt;
    return "pub-of-" + std::string(priv.substr(0, 4));
  };
  EXPECT_THAT(RedactPrivateKey(args, 0, pub), ElementsAre("pub-of-CC38", "10", "5"));
  EXPECT_THAT(RedactPrivateKey({"bad", "1"}, 0, pub), ElementsAre("(private key)", "1"));
  EXPECT_THAT(RedactPrivateKey({"bad"}, 0, nullptr), ElementsAre("(private key)"));
  EXPECT_THAT(RedactPrivateKey({"a"}, 3, pub), ElementsAre("a"));
}

}  // namespace
}  // namespace report
