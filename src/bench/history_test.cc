// A chain's history as a curve: blocks counted by their seconds and executors, read in ranges
// through a source that answers fewer blocks than asked, and the curve that replays them.
#include "bench/history.h"

#include <gtest/gtest.h>

#include <map>

#include "bench/schedule.h"

namespace bench {
namespace {

// Blocks by height; each read answers at most `max_read` of them, and none from `gap` on.
class Blocks final : public ChainSource {
 public:
  // The position in `blocks` serves as the height, so the list must start at height 0 and leave
  // none out.
  explicit Blocks(std::vector<BlockInfo> blocks) : blocks_(std::move(blocks)) {}
  grpc::Status Tip(TipInfo* tip) override {
    tip->height = static_cast<int64_t>(blocks_.size()) - 1;
    return grpc::Status::OK;
  }
  std::vector<BlockInfo> Read(int64_t from, int64_t to) override {
    ++reads_;
    std::vector<BlockInfo> out;
    // Stops at whichever comes first: the end of the range, the gap or the read limit. Heights are
    // not checked against the list, so a test must ask within it.
    for (int64_t h = from; h <= to && h < gap_ && out.size() < max_read_; ++h) {
      out.push_back(blocks_[static_cast<size_t>(h)]);
    }
    return out;
  }
  std::optional<std::string> HashAt(int64_t) override { return std::nullopt; }
  grpc::Status MempoolSize(int64_t*) override { return grpc::Status::CANCELLED; }
  std::string_view Mode() const override { return "ranges"; }
  void Cancel() override {}

  size_t max_read_ = 3;
  int64_t gap_ = INT64_MAX;
  int reads_ = 0;

 private:
  std::vector<BlockInfo> blocks_;
};

// The hashes are just "0", "1" and so on, because AddBlock uses their number alone. They are made
// before `execers` is moved away.
BlockInfo Block(int64_t height, int64_t time_s, std::vector<std::string> execers) {
  BlockInfo b;
  b.height = height;
  b.block_time_s = time_s;
  for (size_t i = 0; i < execers.size(); ++i) b.tx_hashes.push_back(std::to_string(i));
  b.tx_execers = std::move(execers);
  return b;
}

// The times are picked for the edge cases: heights 1 and 2 share a second, no block falls in
// 1700000002, height 5 is empty, and seconds with equal counts follow each other.
std::vector<BlockInfo> Chain() {
  return {
      Block(0, 1000, {}),  // genesis, long before
      Block(1, 1700000000, {"norm", "norm", "coins"}),
      Block(2, 1700000000, {"norm"}),
      Block(3, 1700000001, {"norm", "norm", "norm", "norm"}),
      Block(4, 1700000003, {"norm", "manage"}),
      Block(5, 1700000003, {}),
      Block(6, 1700000004, {"coins", "coins"}),
      Block(7, 1700000005, {"norm"}),
  };
}

TEST(HistoryTest, BlocksAreCountedBySecondAndExecutorAndTheCurveStepsWhereTheRateChanges) {
  Blocks source(Chain());
  const std::atomic<bool> stop{false};
  // With 3 blocks a read, heights 1 to 6 arrive as 1 to 3 and then 4 to 6.
  const common::Result<History> h = ReadHistory(source, 1, 6, stop);
  ASSERT_FALSE(h.err) << h.err.str();
  EXPECT_EQ(h.value.blocks, 6u);
  EXPECT_EQ(h.value.transactions, 12u);
  EXPECT_GE(source.reads_, 2);  // 3 blocks a read
  // 1700000000 sums heights 1 and 2 (3 + 1), and 1700000002 has no entry at all.
  const std::map<int64_t, uint64_t> per_second = {
      {1700000000, 4}, {1700000001, 4}, {1700000003, 2}, {1700000004, 2}};
  EXPECT_EQ(h.value.per_second, per_second);
  const std::map<std::string, uint64_t> by_executor = {{"coins", 3}, {"manage", 1}, {"norm", 8}};
  EXPECT_EQ(h.value.by_executor, by_executor);

  const Curve curve = HistoryCurve(h.value);
  // Second 1 repeats the rate 4 and second 4 the rate 2, so neither gets a row. The silent second
  // 2 does, as a drop to 0, and the row at 5 ends the curve.
  const std::vector<CurvePoint> want = {{0, 4}, {2, 0}, {3, 2}, {5, 0}};
  EXPECT_EQ(curve.points, want);
  // "manage" has no workload, so its one transaction is missing here though it is part of the
  // rates.
  EXPECT_EQ(curve.mix, "norm=8,transfer=3");
  EXPECT_EQ(HistoryComment(h.value, "127.0.0.50"),
            "heights 1 to 6 of 127.0.0.50: 6 blocks, 12 transactions, by executor coins=3 "
            "manage=1 norm=8");

  // The file reads back as the same curve, and its plan offers each second's count again.
  const common::Result<Curve> back = ParseCurve(CurveText(curve, HistoryComment(h.value, "n")));
  ASSERT_FALSE(back.err) << back.err.str();
  EXPECT_EQ(back.value, curve);
  std::map<int64_t, uint64_t> replayed;
  // Replays at speed 1 and scale 1. Dividing `due_ns` down to whole seconds puts each arrival back
  // in its block second, and a stray arrival in the silent second would add a key and fail the
  // comparison.
  Schedule s(CurvePlan(back.value, 1, 1), {}, 1);
  while (std::optional<Arrival> a = s.Next()) ++replayed[1700000000 + a->due_ns / 1'000'000'000];
  EXPECT_EQ(replayed, per_second);
}

TEST(HistoryTest, BlocksReadWithoutExecutorsCountAsUnknownAndGiveNoMix) {
  std::vector<BlockInfo> chain = Chain();
  // With no executors listed, the sizes differ in each block that holds transactions, so all 13 of
  // heights 1 to 7 become unknown.
  for (BlockInfo& b : chain) b.tx_execers.clear();
  Blocks source(chain);
  const std::atomic<bool> stop{false};
  const common::Result<History> h = ReadHistory(source, 1, 7, stop);
  ASSERT_FALSE(h.err) << h.err.str();
  EXPECT_EQ(h.value.by_executor, (std::map<std::string, uint64_t>{{"(unknown)", 13}}));
  EXPECT_EQ(HistoryCurve(h.value).mix, "");
}

TEST(HistoryTest, HeightsThatCannotBeReadOrHoldNothingAreOneLine) {
  const std::atomic<bool> stop{false};
  Blocks gap(Chain());
  // Heights 1 to 3 are read, then 4 comes back empty twice, which uses up the retry.
  gap.gap_ = 4;
  EXPECT_EQ(ReadHistory(gap, 1, 7, stop).err.str(), "the node gave no block at height 4");
  Blocks empty(Chain());
  EXPECT_EQ(ReadHistory(empty, 5, 5, stop).err.str(), "heights 5 to 5 hold no transaction");
  // Set before the first read, so nothing is counted; the error must still name the signal and not
  // the lack of transactions.
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(ReadHistory(empty, 1, 7, stopped).err.str(), "stopped by a signal");
}

}  // namespace
}  // namespace bench
