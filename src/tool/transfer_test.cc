#include "tool/transfer.h"

#include <gtest/gtest.h>

#include <string>

namespace tool {
namespace {

TEST(ReplyHashJsonTest, EmptyReplyIsEmptyObject) {
  EXPECT_EQ(ReplyHashJson(types::ReplyHash()), "{}");
}

TEST(ReplyHashJsonTest, HashIsPaddedBase64IndentedByFourBlanks) {
  types::ReplyHash reply;
  reply.set_hash(std::string(32, '\xff'));
  EXPECT_EQ(ReplyHashJson(reply),
            "{\n    \"hash\": \"//////////////////////////////////////////8=\"\n}");
  reply.set_hash("f");
  EXPECT_EQ(ReplyHashJson(reply), "{\n    \"hash\": \"Zg==\"\n}");
  reply.set_hash(std::string("\x00\x10\x83", 3));
  EXPECT_EQ(ReplyHashJson(reply), "{\n    \"hash\": \"ABCD\"\n}");
}

TEST(WorkerMemoryErrorTest, RefusesWorkersThatDoNotFitAndNamesBothSizes) {
  constexpr uint64_t kAvailable = uint64_t{22} << 30;  // 22 GiB: 1153433 workers of 20 KiB
  const int64_t fit = static_cast<int64_t>(kAvailable / kTransferWorkerBytes);
  EXPECT_EQ(WorkerMemoryError(fit, "", kAvailable), "");
  EXPECT_EQ(WorkerMemoryError(100000, "100000", kAvailable), "");
  EXPECT_EQ(WorkerMemoryError(fit + 1, "1153434", kAvailable),
            "invalid txNum \"1153434\": at most 1153433 workers fit in the 22.0 GiB of memory "
            "available (20 KiB a worker)");
  // 2^62 workers would overflow any product of workers and bytes.
  EXPECT_EQ(WorkerMemoryError(int64_t{1} << 62, "4611686018427387904", kAvailable),
            "invalid txNum \"4611686018427387904\": at most 1153433 workers fit in the 22.0 GiB "
            "of memory available (20 KiB a worker)");
  EXPECT_EQ(WorkerMemoryError(1, "1", 0),
            "invalid txNum \"1\": at most 0 workers fit in the 0 B of memory available (20 KiB "
            "a worker)");
}

}  // namespace
}  // namespace tool
