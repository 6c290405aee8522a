// ChainSource: what the commit watcher reads of a node's chain: its tip, its blocks by height
// (several at once) and the hash of the block at a height. The node's implementation reads
// ranges of blocks with GetBlocks, several calls in flight, and falls back to one block at a
// time (GetBlockHash, then GetBlockOverview, several heights in flight) on a node that answers
// GetBlocks UNIMPLEMENTED or with bytes it cannot decode; tests put a fake chain behind it.
//
// Thread-safe: one thread reads; Cancel may be called from any thread.
#ifndef CHAINPERF_BENCH_CHAIN_SOURCE_H_
#define CHAINPERF_BENCH_CHAIN_SOURCE_H_

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct TipInfo {
  int64_t height = 0;
  std::string hash;
};

struct BlockInfo {
  int64_t height = 0;
  std::string hash;    // the block's hash (over its header)
  std::string parent;  // parentHash
  int64_t block_time_s = 0;
  std::vector<std::string> tx_hashes;
  int64_t read_ns = 0;  // when the answer that carried it came (report::NowNs)
};

class ChainSource {
 public:
  virtual ~ChainSource() = default;

  // The node's tip; false when the call failed.
  virtual bool Tip(TipInfo* tip) = 0;
  // The blocks from height `from` on, ascending and without gaps, at most up to `to`: fewer
  // (or none) when a call failed or the node answered fewer.
  virtual std::vector<BlockInfo> Read(int64_t from, int64_t to) = 0;
  // The hash of the block at `height`; nullopt when the call failed or there is none.
  virtual std::optional<std::string> HashAt(int64_t height) = 0;
  // How blocks are read: "ranges" or "single blocks".
  virtual std::string_view Mode() const = 0;
  // Ends the calls under way and fails every later one. Idempotent.
  virtual void Cancel() = 0;
};

// Reads over `channel`, each call with a deadline of a few seconds.
std::unique_ptr<ChainSource> NewNodeChainSource(std::shared_ptr<grpc::Channel> channel);

}  // namespace bench

#endif  // CHAINPERF_BENCH_CHAIN_SOURCE_H_
