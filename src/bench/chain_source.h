// ChainSource: the one reader of a node's chain in the tool: its tip, its blocks by height
// (several at once), the hash of the block at a height, and the size of its mempool. The commit
// watcher follows the chain through it, a bench run probes the tip through it before the
// watcher starts, and the capacity search waits on the mempool through it. One source reads one
// node over the one channel it is given, so a watcher per node is a source per node.
//
// The node's implementation reads ranges of blocks with GetBlocks, several calls in flight, and
// falls back to one block at a time (GetBlockHash, then GetBlockOverview, several heights in
// flight) on a node that answers GetBlocks UNIMPLEMENTED or with bytes it cannot decode; tests
// put a fake chain behind the same interface.
//
// Thread-safe: one thread reads at a time; Cancel may be called from any thread.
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
  // The executor of each transaction, in tx_hashes' order; empty when read block by block
  // (GetBlockOverview carries only the hashes).
  std::vector<std::string> tx_execers;
  int64_t read_ns = 0;  // when the answer that carried it came (report::NowNs)
};

class ChainSource {
 public:
  virtual ~ChainSource() = default;

  // The node's tip in `tip`, or the failed call's status (`tip` then unchanged).
  virtual grpc::Status Tip(TipInfo* tip) = 0;
  // The blocks from height `from` on, ascending and without gaps, at most up to `to`: fewer
  // (or none) when a call failed or the node answered fewer.
  virtual std::vector<BlockInfo> Read(int64_t from, int64_t to) = 0;
  // The hash of the block at `height`; nullopt when the call failed or there is none.
  virtual std::optional<std::string> HashAt(int64_t height) = 0;
  // The number of transactions in the node's mempool in `count`, or the failed call's status
  // (ResourceExhausted for a mempool whose list does not fit in a reply).
  virtual grpc::Status MempoolSize(int64_t* count) = 0;
  // How blocks are read: "ranges" or "single blocks".
  virtual std::string_view Mode() const = 0;
  // Ends the calls under way and fails every later one. Idempotent.
  virtual void Cancel() = 0;
};

// Reads over `channel` (client::NewChannel, on a connection of its own so that its calls do not
// queue behind the load), each call with a deadline of a few seconds.
std::unique_ptr<ChainSource> NewNodeChainSource(std::shared_ptr<grpc::Channel> channel);

}  // namespace bench

#endif  // CHAINPERF_BENCH_CHAIN_SOURCE_H_
