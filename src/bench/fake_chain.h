// FakeChain: a node's chain that a test builds block by block, for the commit watchers.
// Thread-safe: the test moves it while a watcher reads it.
#ifndef CHAINPERF_BENCH_FAKE_CHAIN_H_
#define CHAINPERF_BENCH_FAKE_CHAIN_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/chain_source.h"
#include "report/model/recorder.h"

namespace bench {

// A chain the test builds block by block; reads return at most `max_read` blocks.
class FakeChain final : public ChainSource {
 public:
  FakeChain() { blocks_.push_back(Block(0, "genesis", {})); }

  grpc::Status Tip(TipInfo* tip) override {
    std::lock_guard<std::mutex> lock(mu_);
    tip->height = static_cast<int64_t>(blocks_.size()) - 1;
    tip->hash = blocks_.back().hash;
    ++polls_;
    return grpc::Status::OK;
  }
  // Waits until the watcher has polled the chain as it is now twice (so one whole round of it
  // saw this chain) and has read up to its tip (or, for a chain set_shared, until the polls
  // only: its watcher may take the blocks from a cache, all in the round that saw them).
  void Settle() {
    std::unique_lock<std::mutex> lock(mu_);
    const int64_t want = polls_ + 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((polls_ < want || (!shared_ && read_to_ < static_cast<int64_t>(blocks_.size()) - 1)) &&
           std::chrono::steady_clock::now() < until) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
  }
  std::vector<BlockInfo> Read(int64_t from, int64_t to) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<BlockInfo> out;
    for (int64_t h = from; h <= to && h < static_cast<int64_t>(blocks_.size()) &&
                           out.size() < static_cast<size_t>(max_read_);
         ++h) {
      out.push_back(blocks_[static_cast<size_t>(h)]);
      out.back().read_ns = report::NowNs();
      read_to_ = h;
      ++blocks_read_;
    }
    return out;
  }
  std::optional<std::string> HashAt(int64_t height) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (height < 0 || height >= static_cast<int64_t>(blocks_.size())) return std::string();
    return blocks_[static_cast<size_t>(height)].hash;
  }
  grpc::Status MempoolSize(int64_t*) override {
    return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "the watcher reads no mempool");
  }
  std::string_view Mode() const override { return "ranges"; }
  void Cancel() override {}

  // Appends a block of `txs`; `tag` makes its hash differ from another branch's.
  void Mine(std::vector<std::string> txs, const std::string& tag = "") {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t h = static_cast<int64_t>(blocks_.size());
    BlockInfo b =
        Block(h, tag + "b" + std::to_string(h) + "/" + std::to_string(txs.size()), std::move(txs));
    b.parent = blocks_.empty() ? "" : blocks_.back().hash;
    // Covers its parent and its transactions, as a header does.
    std::string covered = b.parent;
    for (const std::string& tx : b.tx_hashes) covered += "|" + tx;
    b.hash += "<" + std::to_string(std::hash<std::string>{}(covered));
    blocks_.push_back(std::move(b));
  }
  // Drops the top `n` blocks.
  void Rewind(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_.resize(blocks_.size() - static_cast<size_t>(n));
    read_to_ = std::min(read_to_, static_cast<int64_t>(blocks_.size()) - 1);
  }
  std::vector<BlockInfo> Save() {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_;
  }
  void Restore(std::vector<BlockInfo> blocks) {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_ = std::move(blocks);
    read_to_ = 0;
  }
  void set_max_read(int n) { max_read_ = n; }
  void set_shared() { shared_ = true; }
  // Blocks returned by Read so far.
  int64_t blocks_read() {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_read_;
  }

 private:
  static BlockInfo Block(int64_t h, std::string hash, std::vector<std::string> txs) {
    BlockInfo b;
    b.height = h;
    b.hash = std::move(hash);
    b.block_time_s = 1'700'000'000 + h;
    b.tx_hashes = std::move(txs);
    return b;
  }

  std::mutex mu_;
  std::vector<BlockInfo> blocks_;
  int64_t polls_ = 0;
  int64_t read_to_ = 0;  // the highest height read
  int64_t blocks_read_ = 0;
  std::atomic<bool> shared_{false};
  std::atomic<int> max_read_{1000};
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_FAKE_CHAIN_H_
