// Key choices: their texts, the names of a space's keys, and the frequencies each distribution
// draws against the ones it promises (a chi-square bound over seeded draws).
#include "bench/key_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "bench/write_draw.h"
#include "types/norm_write.h"

namespace bench {
namespace {

TEST(KeyChoiceTest, DistributionTextsAreReadAndWrittenInOneForm) {
  const struct {
    const char* text;
    const char* written;  // nullptr: refused
  } cases[] = {
      {"uniform", "uniform"},
      {"latest", "latest"},
      {"zipf:0.99", "zipf:0.99"},
      {"zipf:1.0", "zipf:1"},
      {"zipf:0.123456789", "zipf:0.123457"},
      {"hot:0.1/0.9", "hot:0.1/0.9"},
      {"hot:0.2/1", "hot:0.2/1"},
      {"hot:0.5/0", "hot:0.5/0"},
      {"zipf:0", nullptr},
      {"zipf:-1", nullptr},
      {"zipf:11", nullptr},
      {"zipf:", nullptr},
      {"zipf:nan", nullptr},
      {"hot:0/0.5", nullptr},
      {"hot:1/0.5", nullptr},
      {"hot:0.1/1.5", nullptr},
      {"hot:0.1", nullptr},
      {"hot:0.0000001/0.5", "hot:1e-07/0.5"},
      {"Uniform", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<KeyChoice> got = ParseKeyDist(c.text);
    if (c.written == nullptr) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->dist_text, c.written);
    KeyChoice keyed = *got;
    keyed.space = 1000;
    const std::string text = KeyChoiceText(keyed);
    EXPECT_EQ(text, std::string(c.written) + " over 1000 keys");
    EXPECT_EQ(ParseKeyChoiceText(text), keyed);
  }
  EXPECT_EQ(KeyChoiceText(KeyChoice{}), "");
  EXPECT_EQ(ParseKeyChoiceText(""), KeyChoice{});
  for (const char* bad : {"uniform", "uniform over 0 keys", "uniform over x keys",
                          "zipf:0 over 5 keys", "uniform over 5", "uniform over -5 keys"}) {
    EXPECT_FALSE(ParseKeyChoiceText(bad).has_value()) << bad;
  }
}

TEST(KeyChoiceTest, KeyNamesAreTwentyLettersAndDistinct) {
  std::set<std::string> names;
  for (uint64_t i : {uint64_t{0}, uint64_t{1}, uint64_t{51}, uint64_t{52}, uint64_t{53},
                     kMaxKeySpace - 1, UINT64_MAX}) {
    const std::string name = KeyName(i);
    EXPECT_EQ(name.size(), types::kNormKeyLetters) << i;
    EXPECT_EQ(name.find_first_not_of(types::kNormLetters), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(KeyName(0), "ksaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(KeyName(53), "ksaaaaaaaaaaaaaaaabb");
}

// Pearson's statistic of `counts` against the probabilities `p`.
double ChiSquare(const std::vector<uint64_t>& counts, const std::vector<double>& p) {
  uint64_t n = 0;
  for (uint64_t c : counts) n += c;
  double x2 = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const double want = p[i] * static_cast<double>(n);
    x2 += (counts[i] - want) * (counts[i] - want) / want;
  }
  return x2;
}

std::vector<double> ZipfProbabilities(size_t n, double s) {
  std::vector<double> p(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i] = std::pow(static_cast<double>(i + 1), -s);
  for (double& v : p) v /= sum;
  return p;
}

// Every distribution over 20 keys, 100,000 seeded draws: the statistic against the promised
// frequencies stays below 45.3, the 99.95% point of chi-square with 19 degrees of freedom. A
// sampler off by one rank, with the wrong exponent or the hot part the wrong size is far above.
TEST(KeyChoiceTest, EachDistributionDrawsTheFrequenciesItPromises) {
  constexpr size_t kN = 20;
  constexpr uint64_t kDraws = 100'000;
  constexpr double kBound = 45.3;
  std::vector<double> uniform(kN, 1.0 / kN);
  std::vector<double> hot(kN);  // hot:0.2/0.7: 4 keys take 70%
  for (size_t i = 0; i < kN; ++i) hot[i] = i < 4 ? 0.7 / 4 : 0.3 / 16;
  // latest: a read of arrival k reads k - Z mod N, Z zipfian(0.99) from 1 to N: the offset
  // back j = Z mod N.
  std::vector<double> latest(kN);
  const std::vector<double> z = ZipfProbabilities(kN, 0.99);
  for (size_t r = 1; r <= kN; ++r) latest[r % kN] += z[r - 1];
  const struct {
    const char* dist;
    bool read;
    std::vector<double> p;
    // The cell of arrival k's key.
    std::function<size_t(uint64_t k, uint64_t key)> cell;
  } cases[] = {
      {"uniform", false, uniform, [](uint64_t, uint64_t key) { return key; }},
      {"uniform", true, uniform, [](uint64_t, uint64_t key) { return key; }},
      {"zipf:0.99", false, ZipfProbabilities(kN, 0.99), [](uint64_t, uint64_t key) { return key; }},
      {"zipf:2", true, ZipfProbabilities(kN, 2), [](uint64_t, uint64_t key) { return key; }},
      {"zipf:0.5", true, ZipfProbabilities(kN, 0.5), [](uint64_t, uint64_t key) { return key; }},
      {"hot:0.2/0.7", false, hot, [](uint64_t, uint64_t key) { return key; }},
      {"latest", true, latest,
       [](uint64_t k, uint64_t key) { return static_cast<size_t>((k + kN - key) % kN); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dist) + (c.read ? " reads" : " writes"));
    KeyChoice choice = *ParseKeyDist(c.dist);
    choice.space = kN;
    const KeyPicker picker(choice, 42);
    std::vector<uint64_t> counts(kN);
    for (uint64_t k = 0; k < kDraws; ++k) {
      const uint64_t key = c.read ? picker.ReadKey(k) : picker.WriteKey(k);
      ASSERT_LT(key, kN);
      ++counts[c.cell(k, key)];
    }
    EXPECT_LT(ChiSquare(counts, c.p), kBound);
  }
}

TEST(KeyChoiceTest, LatestWritesGoThroughTheSpaceInOrder) {
  KeyChoice choice = *ParseKeyDist("latest");
  choice.space = 7;
  const KeyPicker picker(choice, 1);
  for (uint64_t k = 0; k < 30; ++k) EXPECT_EQ(picker.WriteKey(k), k % 7);
}

TEST(KeyChoiceTest, ZipfStaysInALargeSpaceAndFavoursItsFirstKeys) {
  const ZipfSampler zipf(kMaxKeySpace, 0.99);
  uint64_t first = 0;
  for (uint64_t k = 0; k < 20'000; ++k) {
    ArrivalStream draws(3, DrawPurpose::kKey, k);
    const uint64_t r = zipf.Sample(draws);
    ASSERT_GE(r, 1u);
    ASSERT_LE(r, kMaxKeySpace);
    first += r == 1;
  }
  // P(rank 1) = 1 / H(10^12, 0.99), about 1/28.6: 700 of 20,000, give or take 26.
  EXPECT_NEAR(static_cast<double>(first), 20'000 / 28.6, 150);
}

TEST(KeyChoiceTest, TheWriteOfAnArrivalIsItsSeedsAndItsNumbersAlone) {
  KeyChoice choice = *ParseKeyDist("zipf:1.1");
  choice.space = 1000;
  const KeyPicker picker(choice, 9);
  const KeyPicker same(choice, 9);
  const KeyPicker other(choice, 10);
  int keys_moved = 0, values_moved = 0;
  for (uint64_t k = 0; k < 200; ++k) {
    const DrawnWrite w = DrawWrite(&picker, 9, k, 30);
    const DrawnWrite again = DrawWrite(&same, 9, k, 30);
    EXPECT_EQ(w.key, again.key);
    EXPECT_EQ(w.value, again.value);
    EXPECT_EQ(w.nonce, again.nonce);
    EXPECT_EQ(w.value.size(), 30u);
    EXPECT_GE(w.nonce, 0);
    const DrawnWrite elsewhere = DrawWrite(&other, 10, k, 30);
    keys_moved += elsewhere.key != w.key;
    values_moved += elsewhere.value != w.value;
    // Fresh keys are the arrival's too.
    EXPECT_EQ(DrawWrite(nullptr, 9, k, 5).key, DrawWrite(nullptr, 9, k, 5).key);
    EXPECT_NE(DrawWrite(nullptr, 9, k, 5).key, DrawWrite(nullptr, 9, k + 1, 5).key);
  }
  EXPECT_GT(keys_moved, 100);
  EXPECT_EQ(values_moved, 200);
}

TEST(ArrivalStreamTest, BelowIsUniformAndInRange) {
  std::vector<uint64_t> counts(7);
  for (uint64_t k = 0; k < 70'000; ++k) {
    ArrivalStream s(5, DrawPurpose::kWorkload, k);
    const uint64_t v = s.Below(7);
    ASSERT_LT(v, 7u);
    ++counts[v];
  }
  // 22.5: the 99.9% point of chi-square with 6 degrees of freedom.
  EXPECT_LT(ChiSquare(counts, std::vector<double>(7, 1.0 / 7)), 22.5);
  ArrivalStream one(5, DrawPurpose::kWorkload, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(one.Below(1), 0u);
}

}  // namespace
}  // namespace bench
