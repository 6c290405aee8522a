// The development node's command line:
//
//   chainperf-devnode [--listen ADDR] [--min-fee N] [--refuse TEXT] [--status CODE[:TEXT]]
//                     [--delay-ms N] [--delay-us N] [--reply-bytes N] [--log-requests]
//                     [--mempool-size N] [--block-ms N] [--block-txs N] [--keep-blocks N]
//                     [--wallet-key-file PATH] [--drop-every N] [--stall-ms N]
//                     [--stall-after-ms M] [--verify[=true|false]] [--metrics ADDR]
//                     [--max-streams N] [--peer ADDR]... [--block-maker ADDR]
//                     [--peer-delay-ms N] [--version]
//
// Every flag that takes a value also takes the form --flag=VALUE (common/flags.h); a flag given
// twice keeps its last value. Usage() is made from the same table as the parser.
// Pure functions, thread-safe.
#ifndef CHAINPERF_DEVNODE_FLAGS_H_
#define CHAINPERF_DEVNODE_FLAGS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/flags.h"

namespace devnode {

// A gRPC status that every served call answers with (--status).
struct StatusFlag {
  int code = 0;  // 1 to 16, the gRPC status code numbers
  std::string text;
};

struct NodeOptions {
  // A loopback IP literal and port; port 0 lets the system choose one.
  std::string listen = "127.0.0.1:8802";
  // The minimum fee handed to the transaction admission check.
  int64_t min_fee = 100000;
  // When set, every SendTransaction is answered isOk false with this text, nothing stored
  // (SendToAddress's own transfers are not refused).
  std::optional<std::string> refuse;
  // When set, every SendToAddress, SendTransaction and QueryChain fails with this status.
  std::optional<StatusFlag> status;
  // Every answer of those three methods is sent this many milliseconds late.
  int64_t delay_ms = 0;
  // And this many microseconds more (kept by the node's own timer, a thread: gRPC's alarms
  // round up to whole milliseconds).
  int64_t delay_us = 0;
  // Length of the hash that SendToAddress answers (the SHA-256 digest, repeated or cut).
  int64_t reply_bytes = 32;
  // Print one line per request received.
  bool log_requests = false;

  // The chain. Transactions wait in a mempool of at most this many.
  int64_t mempool_size = 200000;
  // 0: every accepted transaction is committed before its answer is sent (instant mining);
  // N: a block every N milliseconds (interval mining).
  int64_t block_ms = 0;
  // The most transactions one block holds, in either mode.
  int64_t block_txs = 10000;
  // How many of the newest blocks are kept whole; 0 (the default) keeps as many of the newest
  // blocks as hold kDefaultKeptTxs transactions together (the newest is always kept).
  int64_t keep_blocks = 0;
  // A file with the wallet's secp256k1 private key in hex; empty: a new key made at start.
  std::string wallet_key_file;
  // When N > 0, every Nth accepted transaction is answered isOk true and never committed.
  int64_t drop_every = 0;
  // After stall_after_ms of running, no block is made and no call answered for stall_ms.
  int64_t stall_ms = 0;
  int64_t stall_after_ms = 0;
  // Whether SendTransaction checks signatures.
  bool verify = true;
  // The calls one connection may have open at once (HTTP/2's concurrent streams); a client's
  // further calls wait on its side until one ends. Bounds what one connection can make the
  // node hold (some 12 KiB a call whose request has not arrived yet).
  int64_t max_streams = 10000;
  // A Prometheus endpoint of the node's metrics on this 127.x.x.x address; empty: none.
  std::string metrics;

  // A network of development nodes (network.h). The other nodes, each a loopback IP literal
  // with a port as `listen` is written; the block maker is one of them unless it is this node.
  std::vector<std::string> peers;
  // The one node that makes blocks; empty: this node alone, making its own. The node whose
  // `listen` is written as this is the block maker; every other node passes its writes on to it
  // and follows the chain it makes.
  std::string block_maker;
  // Blocks read from a peer are taken into this node's chain this many milliseconds late.
  int64_t peer_delay_ms = 0;
  // -h or --help: the usage was asked for; the other members are what came before it.
  bool help = false;
  // --version: the version was asked for (VersionText).
  bool version = false;
};

// The transactions that the kept blocks hold at most when --keep-blocks is 0.
inline constexpr int64_t kDefaultKeptTxs = 1'000'000;
// The most transactions that --keep-blocks N times --block-txs may ask to keep.
inline constexpr int64_t kMaxKeptTxs = 100'000'000;

// What the command line asks for. When `exit_code` is set the program ends at once with it:
// 0 for --help/-h, with the usage in `message` for standard output, and for --version, with
// VersionText(); 2 for a bad command line,
// with the error and the usage in `message` for standard error.
struct CommandLine {
  NodeOptions options;
  std::optional<int> exit_code;
  std::string message;
};

// Parses the words after the program name: the options (with `help` set for -h or --help), or
// one error line without the line feed.
[[nodiscard]] common::Result<NodeOptions> ParseFlags(std::span<const std::string_view> args);

// Whether `options` makes this node a member of a network (a block maker given).
inline bool InNetwork(const NodeOptions& options) { return !options.block_maker.empty(); }
// Whether this node makes the blocks: alone, or named as the network's block maker.
inline bool MakesBlocks(const NodeOptions& options) {
  return options.block_maker.empty() || options.block_maker == options.listen;
}

// ParseFlags as the program acts on it.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// The usage text, several lines, each ending in a line feed.
std::string Usage();

// The rows of the table that ParseFlags reads, for the manual page and the shell completion.
std::vector<common::FlagDoc> FlagDocs();

// "chainperf-devnode 0.1.0-g1a2b3c4" (common::ToolVersion()), without a line feed: what
// --version prints and what the node's Version call answers.
std::string VersionText();

// The status code for "14", "UNAVAILABLE", "Unavailable", "unavailable" and the like; names
// match case-insensitively with underscores ignored, "Canceled" is taken for CANCELLED.
// Only 1 to 16 are accepted.
std::optional<int> ParseStatusCode(std::string_view text);

// The host and port of a loopback IP literal address: "127.0.0.1:8802", "[::1]:0".
struct ListenAddress {
  std::string host;  // as written, brackets kept for IPv6
  int port = 0;
};

// The parsed address, or nothing when `addr` is not a loopback IP literal with a port.
std::optional<ListenAddress> ParseListenAddress(std::string_view addr);

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_FLAGS_H_
