/*
 * Turns a range of chain heights into a rate curve. ReadHistory pulls blocks from a ChainSource
 * and folds them into a History through AddBlock, and HistoryCurve and HistoryComment then derive
 * the curve and its comment line from those totals. ReadHistory refuses a range without
 * transactions, which is what makes its result fit for HistoryCurve.
 */
#include "bench/history.h"

#include <algorithm>

namespace bench {
namespace {

// Heights asked for in one read: the source splits them into its own calls.
constexpr int64_t kReadBlocks = 2000;

}  // namespace

void AddBlock(const BlockInfo& block, History* history) {
  ++history->blocks;
  const uint64_t n = block.tx_hashes.size();
  history->transactions += n;
  // Empty blocks count as blocks but add no second, so one far from the others cannot stretch the
  // curve.
  if (n == 0) return;
  history->per_second[block.block_time_s] += n;
  // Without exactly one executor per transaction, the whole block counts as unknown rather than in
  // part.
  if (block.tx_execers.size() != n) {
    history->by_executor[std::string(kUnknownExecutor)] += n;
    return;
  }
  for (const std::string& e : block.tx_execers) ++history->by_executor[e];
}

Curve HistoryCurve(const History& history) {
  Curve curve;
  // Reads the ends of the map unchecked, hence the need for at least one transaction.
  const int64_t first = history.per_second.begin()->first;
  const int64_t last = history.per_second.rbegin()->first;
  // No count equals -1, so the first second always gets a row.
  double rate = -1;
  for (int64_t s = first; s <= last; ++s) {
    const auto it = history.per_second.find(s);
    const double r = it == history.per_second.end() ? 0 : static_cast<double>(it->second);
    if (r != rate) curve.points.push_back({static_cast<double>(s - first), r});
    rate = r;
  }
  // Closes the curve one second past the last, so that the last rate holds for a full second.
  curve.points.push_back({static_cast<double>(last - first + 1), 0});
  for (const ExecutorWorkload& ew : kExecutorWorkloads) {
    const auto it = history.by_executor.find(std::string(ew.executor));
    // Executors outside the table still count in the rate but are left out of the mix.
    if (it == history.by_executor.end()) continue;
    curve.mix += (curve.mix.empty() ? "" : ",") + std::string(ew.workload) + "=" +
                 std::to_string(it->second);
  }
  return curve;
}

std::string HistoryComment(const History& history, std::string_view node) {
  std::string out = "heights " + std::to_string(history.from) + " to " +
                    std::to_string(history.to) + " of " + std::string(node) + ": " +
                    std::to_string(history.blocks) + " blocks, " +
                    std::to_string(history.transactions) + " transactions, by executor";
  for (const auto& [executor, count] : history.by_executor) {
    out += " " + executor + "=" + std::to_string(count);
  }
  return out;
}

common::Result<History> ReadHistory(ChainSource& source, int64_t from, int64_t to,
                                    const std::atomic<bool>& stop) {
  using R = common::Result<History>;
  History h;
  h.from = from;
  h.to = to;
  bool retried = false;
  for (int64_t at = from; at <= to && !stop.load();) {
    const std::vector<BlockInfo> got = source.Read(at, std::min(to, at + kReadBlocks - 1));
    // Asks once more for the same height before giving up; any answer with blocks renews that one
    // retry.
    if (got.empty()) {
      if (retried) {
        return R{{}, common::Error::New("the node gave no block at height " + std::to_string(at))};
      }
      retried = true;
      continue;
    }
    retried = false;
    for (const BlockInfo& b : got) AddBlock(b, &h);
    // Moves on by what was received, not by what was asked, so a short answer is continued: 3
    // blocks from height 1 lead to a read from 4. This relies on the source answering consecutive
    // blocks from `at`.
    at += static_cast<int64_t>(got.size());
  }
  // Comes first so that a partly read range is reported as stopped and never returned as a
  // history.
  if (stop.load()) return R{{}, common::Error::New("stopped by a signal")};
  if (h.transactions == 0) {
    return R{{},
             common::Error::New("heights " + std::to_string(from) + " to " + std::to_string(to) +
                                " hold no transaction")};
  }
  if (HistoryCurve(h).points.size() > kMaxCurveRows) {
    return R{
        {},
        common::Error::New("the blocks' times span more than " + std::to_string(kMaxCurveRows) +
                           " changes of rate: read fewer heights")};
  }
  return {std::move(h), {}};
}

}  // namespace bench
