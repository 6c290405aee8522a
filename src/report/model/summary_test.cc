/*
 * Checks the texts of runs by their exact wording and spacing. Most tests fill a Run by hand, or
 * take one from test_record.h, and compare the result of Summary or ProgressLine with the full
 * text or search it for the rows that matter. The two functions that read an environment value are
 * run through tables of inputs, once without and once with a place for the warning. Only the
 * ticker test uses a live Recorder and a second thread.
 */
#include "report/model/summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "report/model/test_record.h"

namespace report {
namespace {

TEST(SummaryTest, FixedRecord) {
  // p99 and p99.9 read at the middle of their buckets: 5.01 ms for 5 ms, 50.1 ms for 50 ms.
  EXPECT_EQ(Summary(FixedRecord()),
            "summary of normperf\n"
            "  calls        1000\n"
            "  accepted     980\n"
            "  refused      12\n"
            "            5  \"ErrTxFeeTooLow\"\n"
            "            2  \"ErrNoBalance\"\n"
            "            1  \"a\\nb\"\n"
            "            1  \"t4\"\n"
            "            1  \"t5\"\n"
            "            2  with other texts\n"
            "  failed       8\n"
            "            5  Unavailable\n"
            "            3  DeadlineExceeded\n"
            "  wall time    10.0 s\n"
            "  rate         100/s achieved, 100/s target\n"
            "  latency      p50 1.00 ms  p90 1.00 ms  p99 5.01 ms  p99.9 50.1 ms  max 2.00 s\n"
            "  pacing lag   p99 250 us\n"
            "  preparation  85.0 us per write (p99 85.0 us)\n");
}

// A closed-loop run's response time (from its cycle's scheduled start) comes last.
TEST(SummaryTest, ResponseLineComesLast) {
  // Checking the end of the text, rather than searching it, is what proves that no row follows the
  // response.
  const std::string text = Summary(FixedClosedRunWithResponse());
  EXPECT_TRUE(text.ends_with(
      "  preparation  85.0 us per write (p99 85.0 us)\n"
      "  response     p50 1.25 ms  p90 1.25 ms  p99 5.28 ms  p99.9 50.1 ms  max 2.00 s\n"))
      << text;
}

// Two small closed-loop runs: one with a single failed call, and one with no calls at all. The
// first sets no plan and no keys, so it expects "no target" and no preparation row; one call in
// 0.0123 s is 81.3/s.
TEST(SummaryTest, SingleCallWithoutTargetOrPreparation) {
  report::Run r;
  r.command = "normget";
  r.loop = Loop::kClosed;
  r.wall_s = 0.0123;
  r.counters.failed = 1;
  // The detail row's name comes from the index into failed_by_code, so the count has to be set
  // here as well as in the total: 14 is the gRPC status code for Unavailable.
  r.counters.failed_by_code[14] = 1;
  r.service.Record(12'000'000);
  EXPECT_EQ(Summary(r),
            "summary of normget\n"
            "  calls        1\n"
            "  accepted     0\n"
            "  refused      0\n"
            "  failed       1\n"
            "            1  Unavailable\n"
            "  wall time    12.3 ms\n"
            "  rate         81.3/s achieved, no target\n"
            "  latency      p50 12.0 ms  p90 12.0 ms  p99 12.0 ms  p99.9 12.0 ms  max 12.0 ms\n");

  report::Run empty;
  empty.command = "normperf";
  empty.loop = Loop::kClosed;
  // The keys alone bring in the preparation row, although nothing was signed. The wall time is 0
  // here too, so this run also takes the path that avoids dividing by it.
  empty.keys = 1;
  const std::string text = Summary(empty);
  EXPECT_NE(text.find("  latency      no calls\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  preparation  no writes\n"), std::string::npos) << text;
}

TEST(SummaryTest, ShouldPrintSummary) {
  // "1" and "0" win over the terminal in both directions. Empty, "yes", "10" and "true" each give
  // back the terminal flag unchanged.
  const struct {
    bool tty;
    const char* env;
    bool want;
  } cases[] = {
      {false, nullptr, false}, {true, nullptr, true}, {false, "1", true},   {true, "1", true},
      {true, "0", false},      {false, "0", false},   {false, "", false},   {true, "", true},
      {false, "yes", false},   {false, "10", false},  {true, "true", true},
  };
  for (const auto& c : cases) {
    // Called without a warning string first, so the ignored values also exercise the default null
    // pointer.
    EXPECT_EQ(ShouldPrintSummary(c.tty, c.env), c.want)
        << "tty " << c.tty << " env " << (c.env ? c.env : "(unset)");
    // Only a value that is there and means nothing is worth a warning.
    std::string warning;
    ShouldPrintSummary(c.tty, c.env, &warning);
    const bool ignored = c.env != nullptr && *c.env != '\0' && std::string_view(c.env) != "0" &&
                         std::string_view(c.env) != "1";
    EXPECT_EQ(!warning.empty(), ignored) << (c.env ? c.env : "(unset)");
  }
  std::string warning;
  // The line feed in the value must come out as an escape, which keeps the warning on one line.
  ShouldPrintSummary(false, "yes\n", &warning);
  EXPECT_EQ(warning,
            "CHAINPERF_SUMMARY=\"yes\\n\" ignored: 1 prints the summary, 0 never; without "
            "either, it comes when standard error is a terminal");
}

// The rate of a paced run is its calls per second of schedule, not of wall time: transferperf
// takes no pause after its last transfer, normperf pauses after every cycle.
// A run over several nodes says how arrivals were routed, what was rerouted and in doubt, and
// has a row per node, the nodes' addresses lined up whatever their length.
TEST(SummaryTest, ARunOverSeveralNodesHasItsNetworkLinesAndARowPerNode) {
  report::Run run;
  run.command = "bench";
  run.loop = Loop::kOpen;
  run.route = "sticky";
  // Of the 2 arrivals in doubt 1 was committed, so the row must work out "1 not" by subtraction.
  run.counters = {.offered = 30, .sent = 30, .accepted = 28, .failed = 2, .rerouted = 4,
                  .in_doubt = 2, .in_doubt_committed = 1};
  // The two keys are 9 and 5 characters long. Both are padded to 11, the longest key plus two
  // spaces, so the counts of both rows end in the same columns.
  for (const char* key : {"127.0.0.1", "[::1]"}) {
    KeyedFigures k{key, {}};
    k.figures.counters = {.sent = 15, .accepted = 14, .failed = 1, .rerouted = 2, .in_doubt = 1};
    k.figures.response.Record(2'000'000);
    run.nodes.push_back(std::move(k));
  }
  // A node without traffic still gets its row, with zeros for the counters and dashes for the
  // percentiles, as its response histogram is empty.
  run.nodes.push_back(KeyedFigures{"127.0.0.3", {}});  // sent nothing
  const std::string text = Summary(run);
  EXPECT_NE(text.find("  rerouted     4 (never left their node; sent again to another, sticky)\n"
                      "  in doubt     2 (left a node, no answer; never sent again): 1 in blocks, "
                      "1 not\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  by node\n"
                      "    node             sent  accepted   refused    failed  rerouted  in doubt"
                      "  resp p50  resp p99\n"
                      "    127.0.0.1          15        14         0         1         2         1"
                      "   2.00 ms   2.00 ms\n"
                      "    [::1]              15        14         0         1         2         1"
                      "   2.00 ms   2.00 ms\n"
                      "    127.0.0.3           0         0         0         0         0         0"
                      "         -         -\n"),
            std::string::npos)
      << text;
  // One node: neither.
  run.route.clear();
  // The counters still hold 4 rerouted arrivals at this point. That the row disappears all the
  // same shows that it depends on the route and not on the count.
  run.nodes.clear();
  EXPECT_EQ(Summary(run).find("rerouted"), std::string::npos);
  EXPECT_EQ(Summary(run).find("by node"), std::string::npos);
}

// A mix has a row per workload, in the mix's order, with the arrivals and stale reads that a
// node's row lacks.
TEST(SummaryTest, AMixHasARowPerWorkload) {
  report::Run run;
  run.command = "bench";
  run.loop = Loop::kOpen;
  run.counters = {.offered = 30, .sent = 29, .dropped = 1, .accepted = 29};
  // The list is not in alphabetical order, so a table that sorted its keys would fail the
  // comparison below.
  KeyedFigures norm{"norm", {}};
  norm.figures.counters = {
      .offered = 20, .sent = 19, .dropped = 1, .accepted = 19, .committed = 18};
  norm.figures.response.Record(3'000'000);
  KeyedFigures get{"get", {}};
  // No response time is recorded for this workload, so its percentiles are dashes even though it
  // has 10 accepted calls.
  get.figures.counters = {.offered = 10, .sent = 10, .accepted = 10, .stale_reads = 2};
  run.workloads = {norm, get};
  const std::string text = Summary(run);
  // "stale reads" is 11 characters long, which makes its column 12 wide instead of 10. The run
  // does not track commits, so the table ends with the response percentiles.
  EXPECT_NE(text.find("  by workload\n"
                      "    workload     offered      sent   dropped  accepted   refused    failed"
                      " committed stale reads  resp p50  resp p99\n"
                      "    norm              20        19         1        19         0         0"
                      "        18           0   3.00 ms   3.00 ms\n"
                      "    get               10        10         0        10         0         0"
                      "         0           2         -         -\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("by node"), std::string::npos);
}

TEST(SummaryTest, RateOverTheSchedule) {
  // The rates in order: 1200 calls over 6 s of schedule is 200/s although the wall time was 5.02
  // s; 300 over 3 s is 100/s; 300 over 6 s is 50.0/s, below its target; and 1 call without a
  // schedule falls back to the wall time, 1 / 0.5 s = 2.00/s.
  const struct {
    const char* command;
    double wall_s;
    double schedule_s;
    uint64_t calls;
    double target;
    const char* line;
  } cases[] = {
      {"transferperf", 5.02, 6, 1200, 200, "  rate         200/s achieved, 200/s target\n"},
      {"normperf", 3.31, 3, 300, 100, "  rate         100/s achieved, 100/s target\n"},
      {"normperf", 6.4, 6, 300, 100, "  rate         50.0/s achieved, 100/s target\n"},
      {"normput", 0.5, 0, 1, 0, "  rate         2.00/s achieved, no target\n"},
  };
  for (const auto& c : cases) {
    report::Run r;
    r.command = c.command;
    r.loop = Loop::kClosed;
    r.wall_s = c.wall_s;
    r.active_s = c.schedule_s;
    // A target of 0 leaves the plan at its default, which the summary has to report as "no
    // target".
    if (c.target > 0) r.plan = RatePlan::Constant(c.target, 0);
    r.counters.accepted = c.calls;
    const std::string text = Summary(r);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("  schedule") != std::string::npos, c.schedule_s > 0) << text;
  }
}

TEST(ProgressTest, Interval) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  // "5s" fails for its trailing text, while the leading blank of " 5" is accepted. "1e7" is above
  // the limit of 1000000 s, and "1e-9", a single nanosecond, is raised to the 10 ms minimum.
  const struct {
    const char* env;
    std::optional<nanoseconds> want;
  } cases[] = {
      {nullptr, std::nullopt},    {"", std::nullopt},        {"0", std::nullopt},
      {"-1", std::nullopt},       {"abc", std::nullopt},     {"5s", std::nullopt},
      {" 5", milliseconds(5000)}, {"nan", std::nullopt},     {"inf", std::nullopt},
      {"1e7", std::nullopt},      {"5", milliseconds(5000)}, {"0.25", milliseconds(250)},
      {"1e-9", milliseconds(10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressInterval(c.env), c.want) << (c.env ? c.env : "(unset)");
    // Unset and empty mean no progress lines; any other value that does not give an interval
    // is a mistake worth a line.
    std::string warning;
    ProgressInterval(c.env, &warning);
    // Derived from the expected result, so "0" counts as a mistake too: it turns progress off but
    // still earns a warning, unlike an empty value.
    const bool ignored = c.env != nullptr && *c.env != '\0' && !c.want;
    EXPECT_EQ(!warning.empty(), ignored) << (c.env ? c.env : "(unset)");
  }
  std::string warning;
  ProgressInterval("5s", &warning);
  EXPECT_EQ(warning,
            "CHAINPERF_PROGRESS=\"5s\" ignored: not a number of seconds above 0 and at most "
            "1000000");
}

TEST(ProgressTest, LineCountsTheIntervalOnly) {
  report::Run before;
  before.loop = Loop::kClosed;
  before.counters.accepted = 90;
  before.counters.refused = 5;
  before.counters.failed = 5;
  // These 100 slow calls are a third of all values in `now`, so a p99 taken over the whole run
  // would be near 50 ms. The expected 1.00 ms can only come from the 200 calls added since.
  for (int i = 0; i < 100; ++i) before.service.Record(50'000'000);  // slow, earlier
  report::Run now = before;
  now.counters.accepted += 200;
  for (int i = 0; i < 200; ++i) now.service.Record(1'000'000);
  // The totals include the earlier calls, 300 in all, while the rate counts only the 200 new ones
  // over 2 s.
  EXPECT_EQ(ProgressLine(12.0, now, before, 2.0, 0),
            "progress 12.0 s: 300 calls, 290 accepted, 5 refused, 5 failed, 100/s, p99 1.00 ms");
  // Comparing a snapshot with itself gives an empty span: the totals stay, the rate is 0 and the
  // p99 is a dash.
  EXPECT_EQ(ProgressLine(1.5, before, before, 1.0, 0),
            "progress 1.50 s: 100 calls, 90 accepted, 5 refused, 5 failed, 0/s, p99 -");

  // An open-loop run counts its arrivals, the calls in flight and the response time.
  report::Run open_before;
  // The loop is left at the default of Run, which the expected text shows to take the open-loop
  // form.
  open_before.counters.offered = open_before.counters.sent = 100;
  for (int i = 0; i < 100; ++i) open_before.response.Record(50'000'000);
  report::Run open_now = open_before;
  open_now.commit_tracking = true;
  Counters& c = open_now.counters;
  // The figures add up: 1000 accepted, 50 refused, 30 failed and 10 in flight make 1090 sent, and
  // with 10 dropped 1100 offered. The rate is that of the sends in the span, (1090 - 100) / 1 s =
  // 990/s.
  c.offered = 1100;
  c.sent = 1090;
  c.dropped = 10;
  c.accepted = 1000;
  c.refused = 50;
  c.failed = 30;
  c.committed = 900;
  for (int i = 0; i < 1000; ++i) open_now.response.Record(2'000'000);
  EXPECT_EQ(ProgressLine(10.0, open_now, open_before, 1.0, 10),
            "progress 10.0 s: offered 1100, sent 1090, dropped 10, accepted 1000, refused 50, "
            "failed 30, committed 900, in flight 10, 990/s, response p99 2.01 ms");
}

TEST(ProgressTest, TickerWritesWholeLinesAndStops) {
  Recorder rec;
  // Recorded before the Progress exists, so the call is already in its first snapshot. Every line
  // then shows a total of 1 call, however many intervals pass.
  rec.Call(Outcome::kAccepted, 0, "", 0, 0, 1'000'000);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;  // guarded by mu
  // Declared after the recorder, the mutex, the condition variable and the lines, so it is
  // destroyed before them. Its destructor stops the ticker, and the callback cannot touch any of
  // them after they are gone, even if the test leaves early.
  Progress progress(rec, std::chrono::milliseconds(2), Loop::kClosed, false,
                    [&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.emplace_back(line);
    cv.notify_all();
  });
  {
    // The inner scope releases the mutex before Stop is called. Stop waits for a line being
    // written, and the callback needs this mutex to finish, so holding it across that call could
    // deadlock.
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return lines.size() >= 3; });
  }
  progress.Stop();
  std::lock_guard<std::mutex> lock(mu);
  const size_t after_stop = lines.size();
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(line.rfind("progress ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.find(": 1 calls, 1 accepted, 0 refused, 0 failed, "), std::string::npos) << line;
  }
  // The call came before the first interval, which therefore has no latency.
  EXPECT_NE(lines[0].find(", 0/s, p99 -"), std::string::npos) << lines[0];
  // The second call must do nothing. It is made with the mutex held, which is fine only because
  // the ticker is already gone and no callback can be waiting for it.
  progress.Stop();
  EXPECT_EQ(lines.size(), after_stop);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// The stale reads of a mix show only when there are some, with their staleness.
TEST(SummaryTest, StaleReadsShowWhenThereAreSome) {
  report::Run r;
  r.command = "bench";
  r.loop = Loop::kOpen;
  // The stale reads row belongs to the commit section, so without tracking it would be missing
  // whatever the count. The first check has tracking on and a count of 0, which leaves the count
  // as the only reason for its absence.
  r.commit_tracking = true;
  r.wall_s = 1;
  EXPECT_EQ(Summary(r).find("stale reads"), std::string::npos);
  r.counters.stale_reads = 2;
  r.staleness.Record(150'000'000);
  r.staleness.Record(150'000'000);
  const std::string text = Summary(r);
  // The search stops after the p50, leaving the other percentiles open. "stale reads" is padded to
  // 13 columns, hence the two spaces before the count.
  EXPECT_NE(text.find("  stale reads  2, staleness p50 150 ms"), std::string::npos) << text;
}

}  // namespace
}  // namespace report
