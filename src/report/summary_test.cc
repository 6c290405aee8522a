#include "report/summary.h"

#include <gtest/gtest.h>

#include "report/test_record.h"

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

TEST(SummaryTest, SingleCallWithoutTargetOrPreparation) {
  RunRecord r;
  r.command = "normget";
  r.wall_s = 0.0123;
  r.totals.failed = 1;
  r.totals.failed_by_code[14] = 1;
  r.totals.latency.Record(12'000'000);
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

  RunRecord empty;
  empty.command = "normperf";
  empty.has_preparation = true;
  const std::string text = Summary(empty);
  EXPECT_NE(text.find("  latency      no calls\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  preparation  no writes\n"), std::string::npos) << text;
}

TEST(SummaryTest, ShouldPrintSummary) {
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
    EXPECT_EQ(ShouldPrintSummary(c.tty, c.env), c.want)
        << "tty " << c.tty << " env " << (c.env ? c.env : "(unset)");
  }
}

}  // namespace
}  // namespace report
