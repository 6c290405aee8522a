// Staleness: a read that finds an older value than the last one seen committed before it is
// stale by the time since that commit; a current, newer or unknown answer never is.
#include "bench/staleness.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

// The reply of a read that found `value`: a field's tag and length, then the value.
std::string Reply(const std::string& value) {
  return std::string{'\x0a', static_cast<char>(value.size())} + value;
}

TEST(StalenessTest, OnlyAnOlderValueThanTheLastCommittedIsStale) {
  StalenessTracker t;
  t.Wrote("h1", 7, "first");
  t.Wrote("h2", 7, "second");
  t.Wrote("h3", 7, "third");
  t.Wrote("other", 8, "elsewhere");
  // Nothing committed yet: no read can be stale.
  const ReadCheck before = t.Expect(7, 100);
  EXPECT_EQ(before.committed_writes, 0u);
  EXPECT_FALSE(t.Check(before, Reply("anything")));

  t.Committed("unknown transaction", 150);  // not a write of the run: ignored
  t.Committed("h1", 200);
  t.Committed("h2", 300);
  const ReadCheck read = t.Expect(7, 1000);
  EXPECT_EQ(read.committed_writes, 2u);
  EXPECT_FALSE(t.Check(read, Reply("second")));  // the last committed
  EXPECT_FALSE(t.Check(read, Reply("third")));   // newer: not seen committed yet
  EXPECT_FALSE(t.Check(read, Reply("never written")));
  EXPECT_FALSE(t.Check(read, Reply("elsewhere")));  // another key's value
  const std::optional<StaleRead> stale = t.Check(read, Reply("first"));
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->staleness_ns, 700);  // 1000 - the commit of "second" at 300

  // The expectation is the one taken: a commit after it does not make the read stale.
  t.Committed("h3", 1100);
  EXPECT_FALSE(t.Check(read, Reply("second")));
  EXPECT_TRUE(t.Check(t.Expect(7, 1200), Reply("second")));
  // An answer that only ends like an older value is not that value.
  EXPECT_FALSE(
      t.Check(t.Expect(7, 1200), Reply("xxxxxxxxxxsecond").substr(0, 2) + "xxxxxxxxxxsecond"));
}

TEST(StalenessTest, ValuesBeyondThoseKeptAreUnknown) {
  StalenessTracker t;
  const uint64_t n = StalenessTracker::kKeptValues + 5;
  for (uint64_t i = 0; i < n; ++i) {
    t.Wrote("h" + std::to_string(i), 1, "v" + std::to_string(i));
    t.Committed("h" + std::to_string(i), static_cast<int64_t>(i));
  }
  const ReadCheck read = t.Expect(1, 1000);
  EXPECT_EQ(read.committed_writes, n);
  EXPECT_FALSE(t.Check(read, Reply("v0")));  // no longer kept
  EXPECT_TRUE(t.Check(read, Reply("v" + std::to_string(n - 2))));
}

}  // namespace
}  // namespace bench
