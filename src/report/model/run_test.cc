#include "report/model/run.h"

#include <gtest/gtest.h>

#include <random>


namespace report {
namespace {

// Random durations over the whole range of the buckets, including the top one.
Histogram RandomHistogram(std::mt19937_64& rng, int n) {
  Histogram h;
  for (int i = 0; i < n; ++i) {
    const int shift = static_cast<int>(rng() % 44);
    h.Record(static_cast<int64_t>(rng() >> (20 + shift)));
  }
  return h;
}

TEST(SparseHistogramTest, RoundTripsAndMergesLikeTheDenseOne) {
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 20; ++round) {
    const Histogram a = RandomHistogram(rng, round * 7);
    const Histogram b = RandomHistogram(rng, round * 3 + 1);
    EXPECT_EQ(SparseHistogram::Of(a).ToHistogram(), a);
    SparseHistogram merged = SparseHistogram::Of(a);
    merged.Merge(SparseHistogram::Of(b));
    Histogram dense = a;
    dense.Merge(b);
    EXPECT_EQ(merged, SparseHistogram::Of(dense));
    EXPECT_EQ(merged.ToHistogram(), dense);
  }
}

TEST(SparseHistogramTest, FromPartsAndLongMergesMatchTheDenseOne) {
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  SparseHistogram sparse;
  Histogram dense;
  for (int round = 0; round < 30; ++round) {
    const Histogram h = RandomHistogram(rng, static_cast<int>(rng() % 200));
    // Read back with zero-count buckets among the others: they are dropped.
    std::vector<std::pair<int, uint64_t>> parts;
    for (const auto& b : SparseHistogram::Of(h).buckets) {
      if (b.first > 0 && rng() % 3 == 0 && (parts.empty() || parts.back().first < b.first - 1)) {
        parts.emplace_back(b.first - 1, 0);
      }
      parts.push_back(b);
    }
    const std::optional<SparseHistogram> read =
        SparseHistogram::FromParts(parts, h.sum(), h.min(), h.max());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, SparseHistogram::Of(h));
    if (parts.size() > 1) {
      std::swap(parts.front(), parts.back());
      EXPECT_FALSE(SparseHistogram::FromParts(parts, h.sum(), h.min(), h.max()).has_value());
    }
    // A merge of many, as of the shards of a run: mostly the buckets are there already.
    sparse.Merge(*read);
    dense.Merge(h);
    ASSERT_EQ(sparse, SparseHistogram::Of(dense));
  }
}

// The buckets are packed as varints: counts and gaps between indexes at every width, from one
// byte to the widest, read back as written, and merges whose sums cross a width.
TEST(SparseHistogramTest, KeepsCountsAndIndexesOfEveryWidth) {
  using Buckets = std::vector<std::pair<int, uint64_t>>;
  constexpr int kLast = Histogram::kBuckets - 1;
  const Buckets cases[] = {
      {{0, 1}},
      {{kLast, 1}},
      {{0, 127}, {1, 128}, {129, 16383}, {130, 16384}, {kLast, uint64_t{1} << 62}},
      {{5, 0xffff'ffff'ffffull}, {kLast - 1, 1}, {kLast, (uint64_t{1} << 63) + 1}},
      {{0, ~uint64_t{0}}},
  };
  const auto of_parts = [](const Buckets& parts) {
    const int64_t min = Histogram::BucketLower(parts.front().first);
    const int64_t max = Histogram::BucketLower(parts.back().first);
    const std::optional<SparseHistogram> sparse = SparseHistogram::FromParts(parts, 7, min, max);
    const std::optional<Histogram> dense = Histogram::FromParts(parts, 7, min, max);
    EXPECT_TRUE(sparse.has_value() && dense.has_value());
    return std::pair(sparse.value_or(SparseHistogram()), dense.value_or(Histogram()));
  };
  for (const Buckets& parts : cases) {
    const auto [sparse, dense] = of_parts(parts);
    EXPECT_EQ(Buckets(sparse.buckets.begin(), sparse.buckets.end()), parts);
    EXPECT_EQ(sparse.ToHistogram(), dense);
    EXPECT_EQ(SparseHistogram::Of(dense), sparse);
  }
  // Counts that carry into a longer varint, and buckets on both sides of the other's.
  const auto [a, dense_a] = of_parts({{0, 127}, {200, 1}, {kLast, 16383}});
  const auto [b, dense_b] = of_parts({{0, 1}, {100, 1}, {kLast - 1, 5}, {kLast, 1}});
  SparseHistogram merged = a;
  merged.Merge(b);
  Histogram dense = dense_a;
  dense.Merge(dense_b);
  EXPECT_EQ(merged, SparseHistogram::Of(dense));
  EXPECT_EQ(Buckets(merged.buckets.begin(), merged.buckets.end()),
            (Buckets{{0, 128}, {100, 1}, {200, 1}, {kLast - 1, 5}, {kLast, 16384}}));
}

TEST(HistogramFromPartsTest, RefusesPartsNoHistogramHas) {
  using Buckets = std::vector<std::pair<int, uint64_t>>;
  struct Case {
    const char* name;
    Buckets buckets;
    uint64_t sum;
    int64_t min, max;
    bool ok;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0, 0, true},
      {"empty with a sum", {}, 5, 0, 0, false},
      {"one value", {{5, 1}}, 5, 5, 5, true},
      {"min outside the lowest bucket", {{5, 1}}, 6, 6, 6, false},
      {"max outside the highest bucket", {{5, 1}, {7, 1}}, 12, 5, 8, false},
      {"index past the end", {{Histogram::kBuckets, 1}}, 0, 0, 0, false},
      {"negative index", {{-1, 1}}, 0, 0, 0, false},
      {"negative min", {{0, 1}}, 0, -1, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Histogram::FromParts(c.buckets, c.sum, c.min, c.max).has_value(), c.ok) << c.name;
    EXPECT_EQ(SparseHistogram::FromParts(c.buckets, c.sum, c.min, c.max).has_value(), c.ok)
        << c.name;
  }
}

TEST(RatePlanTest, ExpectedArrivalsIsTheAreaUnderTheRate) {
  RatePlan plan;
  plan.stages = {{10'000'000'000, 1000}, {60'000'000'000, 5000}, {10'000'000'000, 0}};
  EXPECT_DOUBLE_EQ(plan.ExpectedArrivals(), 5000 + 180000 + 25000);
  EXPECT_EQ(plan.DurationNs(), 80'000'000'000);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

KeyedFigures Node(const std::string& key, uint64_t sent, std::initializer_list<int64_t> responses) {
  KeyedFigures k{key, {}};
  k.figures.counters.sent = sent;
  k.figures.counters.accepted = sent;
  k.figures.counters.failed_by_code[14] = sent % 3;
  for (int64_t r : responses) k.figures.response.Record(r);
  return k;
}

// Shards of one run over a network add up per node, exactly: counters and histograms by key,
// whatever order each shard lists its nodes in, and a node only one shard saw is kept.
TEST(MergeKeyedTest, ShardsAddUpNodeByNode) {
  std::vector<KeyedFigures> merged = {Node("a", 10, {1000, 2000}), Node("b", 5, {3000})};
  MergeKeyed(&merged, {Node("b", 7, {4000, 5000}), Node("c", 1, {6000}), Node("a", 2, {7000})});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].key, "a");
  EXPECT_EQ(merged[1].key, "b");
  EXPECT_EQ(merged[2].key, "c");
  EXPECT_EQ(merged[0].figures.counters.sent, 12u);
  EXPECT_EQ(merged[1].figures.counters.sent, 12u);
  EXPECT_EQ(merged[1].figures.counters.failed_by_code[14], 2u + 1u);
  Histogram b;
  for (int64_t r : {3000, 4000, 5000}) b.Record(r);
  EXPECT_EQ(merged[1].figures.response, b);
  EXPECT_EQ(merged[2].figures, Node("c", 1, {6000}).figures);
  EXPECT_EQ(merged[0].figures.response.count(), 3u);
}

}  // namespace
}  // namespace report
