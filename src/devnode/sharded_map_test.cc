// The sharded map against std::unordered_map under the same random inserts, overwrites and
// erases: same answers, same size, values kept across the shards' growth.
#include "devnode/sharded_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>

namespace devnode {
namespace {

TEST(ShardedMapTest, AgreesWithUnorderedMap) {
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  ShardedMap<std::string, int64_t> map;
  std::unordered_map<std::string, int64_t> want;
  // Keys from a range small enough that overwrites and erases of present keys are common,
  // and enough operations that every shard grows several times.
  for (int op = 0; op < 200'000; ++op) {
    const std::string key = "k" + std::to_string(rng() % 60'000);
    switch (rng() % 4) {
      case 0:
      case 1: {
        auto [value, inserted] = map.TryEmplace(key);
        ASSERT_EQ(inserted, !want.contains(key)) << key;
        ASSERT_EQ(*value, want[key]) << key;
        *value = want[key] = static_cast<int64_t>(op);
        break;
      }
      case 2:
        ASSERT_EQ(map.erase(key), want.erase(key)) << key;
        break;
      default: {
        const int64_t* value = map.Find(key);
        auto it = want.find(key);
        ASSERT_EQ(value != nullptr, it != want.end()) << key;
        if (value) {
          ASSERT_EQ(*value, it->second) << key;
        }
        ASSERT_EQ(map.contains(key), it != want.end()) << key;
      }
    }
    ASSERT_EQ(map.size(), want.size());
  }
  for (const auto& [key, value] : want) ASSERT_EQ(map[key], value) << key;
  EXPECT_EQ(map.size(), want.size());
}

}  // namespace
}  // namespace devnode
