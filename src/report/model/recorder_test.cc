#include "report/model/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "report/model/ticker.h"

namespace report {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStartUnixS = 1'700'000'000;

// A recorder whose time 0 is the start of the Unix second kStartUnixS, so that run time t
// falls in second kStartUnixS + t / kSecond.
std::unique_ptr<Recorder> AtWholeSecond() {
  return std::make_unique<Recorder>(
      std::chrono::system_clock::time_point(std::chrono::seconds(kStartUnixS)), NowNs());
}

// The counts of a series added up, field by field.
Second SeriesTotal(const std::vector<Second>& series) {
  Second total;
  for (const Second& s : series) Merge(&total, s);
  return total;
}

// Four threads record closed-loop calls spread over ten seconds while the folder takes the
// seconds behind them: every call is in the totals once and in the series once, whichever
// second the folder had reached when it came.
TEST(RecorderTest, ThreadsAddUpInTotalsAndSeries) {
  auto rec = AtWholeSecond();
  constexpr int kThreads = 4;
  constexpr int kCalls = 3000;
  Histogram expected_service;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) expected_service.Record(1000 * (i + 1) + t);
  }
  std::atomic<int> done_threads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rec, &done_threads, t] {
      for (int i = 0; i < kCalls; ++i) {
        const int64_t service = 1000 * (i + 1) + t;
        const int64_t sent = int64_t{i} * 10 * kSecond / kCalls;
        const Outcome outcome = i % 4 == 0   ? Outcome::kRefused
                                : i % 4 == 1 ? Outcome::kFailed
                                             : Outcome::kAccepted;
        rec->Call(outcome, 14, "ErrTxFeeTooLow", sent - 5, sent, sent + service);
        rec->Signed(100);
      }
      ++done_threads;
    });
  }
  // The folder runs ahead of some threads and behind others.
  for (int64_t t = 0; done_threads.load() < kThreads; t = (t + kSecond / 4) % (12 * kSecond)) {
    rec->FoldSeconds(t);
  }
  for (std::thread& th : threads) th.join();

  const report::Run run = rec->Finish(11 * kSecond);
  const Counters& c = run.counters;
  EXPECT_EQ(c.calls(), uint64_t{kThreads * kCalls});
  EXPECT_EQ(c.offered, c.calls());
  EXPECT_EQ(c.sent, c.calls());
  EXPECT_EQ(c.accepted, uint64_t{kThreads * kCalls / 2});
  EXPECT_EQ(c.refused, uint64_t{kThreads * kCalls / 4});
  EXPECT_EQ(c.failed, uint64_t{kThreads * kCalls / 4});
  EXPECT_EQ(c.failed_by_code[14], c.failed);
  EXPECT_EQ(run.service, expected_service);
  EXPECT_EQ(run.lateness.count(), c.calls());
  EXPECT_EQ(run.signing.count(), c.calls());
  EXPECT_EQ(run.response.count(), c.calls());
  EXPECT_THAT(run.refusals, ElementsAre(RefusalCount{"ErrTxFeeTooLow", c.refused}));

  const Second total = SeriesTotal(run.series);
  EXPECT_EQ(total.offered, c.offered);
  EXPECT_EQ(total.sent, c.sent);
  EXPECT_EQ(total.accepted, c.accepted);
  EXPECT_EQ(total.refused, c.refused);
  EXPECT_EQ(total.failed, c.failed);
  EXPECT_EQ(total.service.ToHistogram(), run.service);
  EXPECT_EQ(total.response.ToHistogram(), run.response);
  for (size_t i = 1; i < run.series.size(); ++i) {
    EXPECT_LT(run.series[i - 1].unix_s, run.series[i].unix_s);
  }
}

// Each event counts in its own second while that second is open; once the folder has taken a
// second, late events count in the oldest second still open. A ring full of seconds the folder
// has not taken spills into the locked map, and nothing is lost.
TEST(RecorderTest, SecondsOfEventsAndLateEvents) {
  auto rec = AtWholeSecond();
  rec->Offered(0);
  rec->Sent(0, 100, false);
  rec->Answered(Outcome::kAccepted, 0, "", 0, 100, kSecond + 5);  // answered in second 1
  rec->Committed(0, 100, 2 * kSecond, kStartUnixS + 2);           // seen in second 2
  rec->Dropped(3 * kSecond);
  rec->FoldSeconds(2 * kSecond);  // seconds 0 and 1 are taken
  rec->Offered(kSecond / 2);      // late: counts in second 2
  rec->Dropped(0);
  // More open seconds than the ring holds: 2, 3, and 4 to 9.
  for (int64_t s = 4; s < 10; ++s) rec->Offered(s * kSecond);
  const report::Run run = rec->Finish(10 * kSecond);

  std::map<int64_t, Second> by_second;
  for (const Second& s : run.series) by_second[s.unix_s - kStartUnixS] = s;
  EXPECT_EQ(by_second[0].offered, 1u);
  EXPECT_EQ(by_second[0].sent, 1u);
  EXPECT_EQ(by_second[0].accepted, 0u);
  EXPECT_EQ(by_second[1].accepted, 1u);
  EXPECT_EQ(by_second[1].response.count, 1u);
  EXPECT_EQ(by_second[2].committed, 1u);
  EXPECT_EQ(by_second[2].commit.count, 1u);
  EXPECT_EQ(by_second[2].offered, 1u);  // the late arrival
  EXPECT_EQ(by_second[2].dropped, 1u);  // the late drop
  EXPECT_EQ(by_second[3].dropped, 1u);
  for (int64_t s = 4; s < 10; ++s) EXPECT_EQ(by_second[s].offered, 1u) << s;
  EXPECT_EQ(run.counters.offered, 8u);
  EXPECT_EQ(run.counters.dropped, 2u);
  EXPECT_EQ(run.counters.committed, 1u);
  EXPECT_EQ(run.commit_block.count(), 1u);
  EXPECT_EQ(run.wall_s, 10.0);
  EXPECT_EQ(run.start, std::chrono::system_clock::time_point(std::chrono::seconds(kStartUnixS)));
}

// A commit taken back is out of the totals, the histograms and the second it was counted in;
// the same call committed again later counts once.
TEST(RecorderTest, RetractedCommitsCountNowhere) {
  auto rec = AtWholeSecond();
  rec->Committed(0, 100, kSecond / 2, kStartUnixS);
  rec->Committed(0, 200, kSecond / 2, kStartUnixS);
  rec->Retract(0, 100, kSecond / 2, kStartUnixS);
  rec->Committed(0, 100, 2 * kSecond + 7, kStartUnixS + 2);  // found again in a new block
  EXPECT_EQ(rec->Snapshot().counters.committed, 2u);
  const report::Run run = rec->Finish(3 * kSecond);
  EXPECT_EQ(run.counters.committed, 2u);
  EXPECT_EQ(run.commit.count(), 2u);
  EXPECT_EQ(run.commit_block.count(), 2u);
  std::map<int64_t, Second> by_second;
  for (const Second& s : run.series) by_second[s.unix_s - kStartUnixS] = s;
  EXPECT_EQ(by_second[0].committed, 1u);
  EXPECT_EQ(by_second[0].commit.count, 1u);
  EXPECT_EQ(by_second[2].committed, 1u);
}

TEST(RecorderTest, InFlightAndUnanswered) {
  auto rec = AtWholeSecond();
  rec->AddInFlight(3);
  rec->AddInFlight(-1);
  EXPECT_EQ(rec->InFlight(), 2u);
  const report::Run run = rec->Finish(0);
  EXPECT_EQ(run.counters.unanswered, 2u);
}

TEST(RecorderTest, RefusalTextsAreBounded) {
  Recorder rec;
  const auto refuse = [](Recorder& r, std::string_view text) {
    r.Answered(Outcome::kRefused, 0, text, 0, 0, 1);
  };
  for (size_t i = 0; i < kMaxRefusalTexts + 8; ++i) refuse(rec, "text " + std::to_string(i));
  refuse(rec, "text 3");  // a known text still counts as itself
  // Long texts are cut, and not inside a UTF-8 sequence ("é" is two bytes).
  const std::string long_text = "x" + std::string(kMaxRefusalLength, 'a');
  const std::string accented = std::string(kMaxRefusalLength - 1, 'b') + "\xc3\xa9";
  refuse(rec, long_text);
  const report::Run run = rec.Finish(rec.Now());

  ASSERT_EQ(run.refusals.size(), kMaxRefusalTexts + 1);
  EXPECT_EQ(run.refusals.front(), (RefusalCount{"text 3", 2}));
  EXPECT_EQ(run.refusals.back(), (RefusalCount{std::string(kOtherText), 9}));
  EXPECT_EQ(run.counters.refused, kMaxRefusalTexts + 10);

  Recorder cut;
  refuse(cut, long_text);
  refuse(cut, accented);
  const report::Run cut_run = cut.Finish(cut.Now());
  ASSERT_EQ(cut_run.refusals.size(), 2u);
  EXPECT_EQ(cut_run.refusals[0].text, std::string(kMaxRefusalLength - 1, 'b'));
  EXPECT_EQ(cut_run.refusals[1].text, long_text.substr(0, kMaxRefusalLength));
}

TEST(RecorderTest, StatusCodes) {
  Recorder rec;
  for (int code : {14, 14, 4, -1, 17, 99, 14, 0}) {
    rec.Answered(Outcome::kFailed, code, "", 0, 0, 1);
  }
  const Counters c = rec.Snapshot().counters;
  EXPECT_EQ(c.failed, 8u);
  const std::vector<FailureCount> failures = Failures(c);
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

// Each worker's cycles take their second, or longer when their calls took longer; the run's
// active time is the longest worker's.
TEST(RecorderTest, ScheduleOfTheWorkers) {
  constexpr int64_t kMs = 1'000'000;
  Recorder rec;
  ScheduleClock quick, slow, cut;
  // Three quick cycles, with or without the pause after the last (transferperf or normperf).
  for (int64_t cycle = 0; cycle < 3; ++cycle) {
    const int64_t start = cycle * 1010 * kMs;
    quick.BeginCycle(&rec, start);
    quick.EndCalls(&rec, start + 10 * kMs);
  }
  EXPECT_EQ(rec.Finish(0).active_s, 3.0);

  Recorder rec2;
  slow.BeginCycle(&rec2, 0);
  slow.EndCalls(&rec2, 2500 * kMs);  // calls took 2.5 s: the cycle took as long
  slow.BeginCycle(&rec2, 3500 * kMs);
  slow.EndCalls(&rec2, 3600 * kMs);
  // A cycle begun when the run ends counts its second.
  cut.BeginCycle(&rec2, 0);
  cut.EndCalls(&rec2, 1 * kMs);
  cut.BeginCycle(&rec2, 1001 * kMs);
  EXPECT_EQ(rec2.Finish(0).active_s, 3.5);

  // Without a run nothing is kept; a recorder without a schedule reports none.
  ScheduleClock idle;
  idle.BeginCycle(nullptr, 0);
  idle.EndCalls(nullptr, 5000 * kMs);
  Recorder single;
  single.Call(Outcome::kAccepted, 0, "", 0, 0, 1);
  EXPECT_EQ(single.Finish(1).active_s, 0.0);
}

TEST(RecorderTest, RecordersKeepApartOnOneThread) {
  Recorder a;
  Recorder b;
  a.Call(Outcome::kAccepted, 0, "", 0, 0, 1);
  b.Call(Outcome::kFailed, 2, "", 0, 0, 1);
  a.Call(Outcome::kAccepted, 0, "", 0, 0, 1);
  EXPECT_EQ(a.Snapshot().counters.accepted, 2u);
  EXPECT_EQ(a.Snapshot().counters.failed, 0u);
  EXPECT_EQ(b.Snapshot().counters.calls(), 1u);
  // A recorder made where an old one was must not find the old one's shard.
  auto c = std::make_unique<Recorder>();
  c->Call(Outcome::kAccepted, 0, "", 0, 0, 1);
  c.reset();
  auto d = std::make_unique<Recorder>();
  d->Call(Outcome::kAccepted, 0, "", 0, 0, 1);
  EXPECT_EQ(d->Snapshot().counters.calls(), 1u);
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
