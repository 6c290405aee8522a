#include "tool/memory.h"

#include <gtest/gtest.h>

#include <optional>

namespace tool {
namespace {

TEST(MemAvailableOfTest, ReadsTheLineInKibibytes) {
  const std::string meminfo =
      "MemTotal:       24682888 kB\nMemFree:        22172496 kB\n"
      "MemAvailable:   23643852 kB\nBuffers:           12345 kB\n";
  EXPECT_EQ(MemAvailableOf(meminfo), uint64_t{23643852} * 1024);
  EXPECT_EQ(MemAvailableOf("MemAvailable: 0 kB"), 0u);
  // Missing, in another line's name, not in kB, not a number, absurd: unknown.
  for (const char* bad : {"MemTotal: 1 kB\n", "XMemAvailable: 5 kB\n", "MemAvailable: 5 MB\n",
                          "MemAvailable: x kB\n", "MemAvailable: 99999999999999999999 kB\n"}) {
    EXPECT_EQ(MemAvailableOf(bad), std::nullopt) << bad;
  }
}

TEST(CgroupRoomOfTest, LimitMinusUsageAndNoLimit) {
  EXPECT_EQ(CgroupRoomOf("1073741824\n", "73741824\n"), 1000000000u);
  EXPECT_EQ(CgroupRoomOf("100\n", "150\n"), 0u);  // over the limit already: no room
  EXPECT_EQ(CgroupRoomOf("max\n", "5\n"), std::nullopt);
  EXPECT_EQ(CgroupRoomOf("9223372036854771712\n", "5\n"), std::nullopt);  // v1's "no limit"
  EXPECT_EQ(CgroupRoomOf("", ""), std::nullopt);                          // no such file
}

TEST(FormatBytesTest, UnitsFromBytesToTebibytes) {
  EXPECT_EQ(FormatBytes(512), "512 B");
  EXPECT_EQ(FormatBytes(20 * 1024), "20 KiB");
  EXPECT_EQ(FormatBytes(uint64_t{3} << 19), "1.5 MiB");
  EXPECT_EQ(FormatBytes(uint64_t{22} << 30), "22.0 GiB");
  EXPECT_EQ(FormatBytes(uint64_t{5} << 40), "5.0 TiB");
}

TEST(AvailableMemoryTest, ThisMachineHasSome) {
  std::optional<uint64_t> available = AvailableMemory();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0u);
}

}  // namespace
}  // namespace tool
