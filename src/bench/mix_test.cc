// Mixes: their texts, and the shares a picker draws over 100,000 seeded arrivals.
#include "bench/mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bench {
namespace {

TEST(MixTest, TextsAreReadAndWrittenInOneForm) {
  const struct {
    const char* text;
    const char* written;  // nullptr: refused
  } cases[] = {
      {"norm=70,get=25,transfer=5", "norm=70,get=25,transfer=5"},
      {"norm=0.7,get=0.3", "norm=0.7,get=0.3"},
      {"norm=1", "norm=1"},
      {"norm=1,get=0", "norm=1"},
      {"transfer=1e3,norm=2.50", "transfer=1000,norm=2.5"},
      {"norm=0", nullptr},
      {"norm=1,norm=2", nullptr},
      {"norm=-1,get=2", nullptr},
      {"norm", nullptr},
      {"=5", nullptr},
      {"norm=5,", nullptr},
      {"Norm=5", nullptr},
      {"norm=x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Mix> m = ParseMix(c.text);
    if (c.written == nullptr) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text, c.written);
    EXPECT_EQ(ParseMix(m->text), m);
  }
  const Mix m = *ParseMix("norm=70,get=25,transfer=5");
  EXPECT_EQ(m.Find("get"), 1u);
  EXPECT_EQ(m.Find("mix"), std::nullopt);
}

// Over 100,000 arrivals each share is within 0.5 percentage points of its weight's, and
// Pearson's statistic stays below the 99.9% point of chi-square; the same seed draws the same.
TEST(MixTest, EachArrivalsWorkloadIsDrawnWithTheMixsShares) {
  constexpr uint64_t kArrivals = 100'000;
  const struct {
    const char* mix;
    std::vector<double> shares;
    double bound;  // chi-square's 99.9% point at entries - 1 degrees of freedom
  } cases[] = {
      {"norm=70,get=25,transfer=5", {0.70, 0.25, 0.05}, 13.8},
      {"norm=1,get=1", {0.5, 0.5}, 10.8},
      {"get=0.999,norm=0.001", {0.999, 0.001}, 10.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mix);
    const Mix mix = *ParseMix(c.mix);
    const MixPicker picker(mix, 7);
    const MixPicker same(mix, 7);
    const MixPicker other(mix, 8);
    std::vector<uint64_t> counts(mix.entries.size());
    uint64_t moved = 0;
    for (uint64_t k = 0; k < kArrivals; ++k) {
      const size_t e = picker.Pick(k);
      ASSERT_LT(e, counts.size());
      ++counts[e];
      ASSERT_EQ(same.Pick(k), e);
      moved += other.Pick(k) != e;
    }
    double x2 = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      const double want = c.shares[i] * kArrivals;
      EXPECT_NEAR(counts[i] / static_cast<double>(kArrivals), c.shares[i], 0.005) << i;
      x2 += (counts[i] - want) * (counts[i] - want) / want;
    }
    EXPECT_LT(x2, c.bound);
    EXPECT_GT(moved, 0u);
  }
}

}  // namespace
}  // namespace bench
