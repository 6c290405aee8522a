/*
 * Turns the command line into a NodeOptions, or into a message and an exit code. Each entry of one
 * table names a flag, its help text and a setter that checks the value and writes it into the
 * options. ParseFlags runs the arguments through that table and then checks the rules that span
 * several flags, which no setter can do while later flags are still to come. ParseCommandLine
 * picks the outcome from the result: usage error, help, version or a node to run. Usage and
 * FlagDocs are made from the same table, so a new entry shows up in them too.
 */
#include "devnode/flags.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "common/flags.h"
#include "common/status_code.h"
#include "common/values.h"
#include "common/version.h"
#include "metrics/address.h"

namespace devnode {
namespace {

// Upper limits that keep a typo from asking for hours of delay, gigabytes of reply or of
// mempool.
constexpr int64_t kMaxDelayMs = 3'600'000;
// One second. The value is added to --delay-ms, so larger delays are asked for there.
constexpr int64_t kMaxDelayUs = 1'000'000;
// 1073741824 bytes. The help and need texts below repeat these limits as digits, so a changed
// limit has to be changed there as well.
constexpr int64_t kMaxReplyBytes = int64_t{1} << 30;
constexpr int64_t kMaxMempool = 10'000'000;
constexpr int64_t kMaxBlockTxs = 1'000'000;
// Seven days in milliseconds, 7 * 24 * 3600000 = 604800000.
constexpr int64_t kMaxStallAfterMs = 7 * 24 * kMaxDelayMs;
constexpr int64_t kMaxStreams = 1'000'000;  // HTTP/2 itself allows 2^31 - 1

bool IsLoopbackV4(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

// Only ::1 passes, in any spelling, because the parsed 16 bytes are compared and not the text.
bool IsLoopbackV6(const std::string& host) {
  in6_addr addr{};
  return inet_pton(AF_INET6, host.c_str(), &addr) == 1 &&
         std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
}

// The parsed parts are used only as a check. The address is kept as written, and ParseFlags
// compares it with each --peer in that form.
common::Error SetListen(std::string_view v, NodeOptions* o) {
  if (!ParseListenAddress(v)) return common::kBadFlagValue;
  o->listen = std::string(v);
  return {};
}

common::Error AddPeer(std::string_view v, NodeOptions* o) {
  if (!ParseListenAddress(v)) return common::kBadFlagValue;
  // Adds to the list, so each further --peer counts, where the other flags that take an address
  // replace their value.
  o->peers.emplace_back(v);
  return {};
}

common::Error SetBlockMaker(std::string_view v, NodeOptions* o) {
  if (!ParseListenAddress(v)) return common::kBadFlagValue;
  o->block_maker = std::string(v);
  return {};
}

// Takes any text, the empty one too: a node given an empty text still refuses every
// SendTransaction.
common::Error SetRefuse(std::string_view v, NodeOptions* o) {
  o->refuse = std::string(v);
  return {};
}

common::Error SetStatus(std::string_view v, NodeOptions* o) {
  // The first colon divides, so the text may contain more of them: "14:a:b" is code 14 with text
  // "a:b". Without a colon the whole value is the code and the text is empty, as it is for "14:".
  const size_t colon = v.find(':');
  const std::optional<int> code = ParseStatusCode(v.substr(0, colon));
  if (!code) return common::kBadFlagValue;
  o->status =
      StatusFlag{*code, colon == std::string_view::npos ? "" : std::string(v.substr(colon + 1))};
  return {};
}

common::Error SetVerify(std::string_view v, NodeOptions* o) {
  if (v != "true" && v != "false") return common::kBadFlagValue;
  o->verify = v == "true";
  return {};
}

common::Error SetMetrics(std::string_view v, NodeOptions* o) {
  if (!metrics::ParseAddress(v)) return common::kBadFlagValue;
  o->metrics = std::string(v);
  return {};
}

using F = common::Flag<NodeOptions>;
// The setters made from templates get their range and target field as template arguments. An entry
// with FlagArg::kNone takes no value, and --verify may stand alone, which then means its implied
// "true".
constexpr F kFlags[] = {
    {.name = "listen",
     .value = "ADDR",
     .help = "loopback IP and port to serve on (default 127.0.0.1:8802;\n"
             "port 0 picks a free port)",
     .apply = &SetListen,
     .need = "a loopback IP address with a port (127.0.0.1:8802, [::1]:8802)"},
    {.name = "min-fee",
     .value = "N",
     .help = "minimum fee of the transaction check (default 100000)",
     .apply = &common::SetCount<0, INT64_MAX, &NodeOptions::min_fee>,
     .need = "a non-negative count"},
    {.name = "refuse",
     .value = "TEXT",
     .help = "answer every SendTransaction isOk false with TEXT",
     .apply = &SetRefuse},
    {.name = "status",
     .value = "CODE[:TEXT]",
     .help = "fail every SendToAddress, SendTransaction and QueryChain with this\n"
             "gRPC status (1-16 or a name)",
     .apply = &SetStatus,
     .need = "a gRPC status code 1-16 or its name, with :TEXT or without"},
    {.name = "delay-ms",
     .value = "N",
     .help = "send the answers of those three methods N milliseconds late\n"
             "(at most 3600000)",
     .apply = &common::SetCount<0, kMaxDelayMs, &NodeOptions::delay_ms>,
     .need = "a count from 0 to 3600000"},
    {.name = "delay-us",
     .value = "N",
     .help = "and N microseconds more, for delays finer than a millisecond\n"
             "(at most 1000000)",
     .apply = &common::SetCount<0, kMaxDelayUs, &NodeOptions::delay_us>,
     .need = "a count from 0 to 1000000"},
    {.name = "reply-bytes",
     .value = "N",
     .help = "length of the SendToAddress hash (default 32)",
     .apply = &common::SetCount<0, kMaxReplyBytes, &NodeOptions::reply_bytes>,
     .need = "a count from 0 to 1073741824"},
    {.name = "log-requests",
     .help = "print one line per request received",
     .apply = &common::SetTrue<&NodeOptions::log_requests>,
     .arg = common::FlagArg::kNone},
    {.name = "mempool-size",
     .value = "N",
     .help = "transactions waiting for a block at most (default 200000)",
     .apply = &common::SetCount<1, kMaxMempool, &NodeOptions::mempool_size>,
     .need = "a count from 1 to 10000000"},
    {.name = "block-ms",
     .value = "N",
     .help = "0: commit each transaction before answering (default);\n"
             "N: make a block every N milliseconds",
     .apply = &common::SetCount<0, kMaxDelayMs, &NodeOptions::block_ms>,
     .need = "a count from 0 to 3600000"},
    {.name = "block-txs",
     .value = "N",
     .help = "transactions in one block at most (default 10000)",
     .apply = &common::SetCount<1, kMaxBlockTxs, &NodeOptions::block_txs>,
     .need = "a count from 1 to 1000000"},
    {.name = "keep-blocks",
     .value = "N",
     .help = "keep the newest N blocks (default 0: the newest blocks\n"
             "that hold 1000000 transactions)",
     .apply = &common::SetCount<0, kMaxKeptTxs, &NodeOptions::keep_blocks>,
     .need = "a count from 0 to 100000000"},
    {.name = "wallet-key-file",
     .value = "PATH",
     .help = "secp256k1 private key (hex) of the wallet that signs\n"
             "SendToAddress transfers (default: a new key)",
     .apply = &common::SetText<&NodeOptions::wallet_key_file>,
     .need = "a path"},
    {.name = "drop-every",
     .value = "N",
     .help = "answer every Nth accepted transaction but never commit it",
     .apply = &common::SetCount<0, INT64_MAX, &NodeOptions::drop_every>,
     .need = "a non-negative count"},
    {.name = "stall-ms",
     .value = "N",
     .help = "after --stall-after-ms, make no block and answer no call for N ms;\n"
             "calls are answered after the stall",
     .apply = &common::SetCount<0, kMaxDelayMs, &NodeOptions::stall_ms>,
     .need = "a count from 0 to 3600000"},
    {.name = "stall-after-ms",
     .value = "M",
     .help = "when the stall of --stall-ms begins (ms)",
     .apply = &common::SetCount<0, kMaxStallAfterMs, &NodeOptions::stall_after_ms>,
     .need = "a count from 0 to 604800000"},
    {.name = "verify",
     .value = "[=true|false]",
     .help = "whether signatures are checked (default true)",
     .apply = &SetVerify,
     .need = "true or false",
     .arg = common::FlagArg::kOptional,
     .implied = "true"},
    {.name = "metrics",
     .value = "ADDR",
     .help = "serve Prometheus metrics on ADDR (127.0.0.1:9464)",
     .apply = &SetMetrics,
     .need = "a 127.x.x.x address with a port (127.0.0.1:9464)"},
    {.name = "max-streams",
     .value = "N",
     .help = "calls open at once on one connection (default 10000);\n"
             "a client's further calls wait on its side",
     .apply = &common::SetCount<1, kMaxStreams, &NodeOptions::max_streams>,
     .need = "a count from 1 to 1000000"},
    {.name = "peer",
     .value = "ADDR",
     .help = "another node of the network (repeat for each); blocks are read\n"
             "from the peer with the highest tip",
     .apply = &AddPeer,
     .need = "a loopback IP address with a port (127.0.0.1:8802, [::1]:8802)"},
    {.name = "block-maker",
     .value = "ADDR",
     .help = "the network's one node that makes blocks (its --listen as written;\n"
             "the others pass their writes on to it); needs --block-ms",
     .apply = &SetBlockMaker,
     .need = "a loopback IP address with a port (127.0.0.1:8802, [::1]:8802)"},
    {.name = "peer-delay-ms",
     .value = "N",
     .help = "take blocks read from peers N ms late (at most 3600000)",
     .apply = &common::SetCount<0, kMaxDelayMs, &NodeOptions::peer_delay_ms>,
     .need = "a count from 0 to 3600000"},
    {.name = "version",
     .help = "print the version and end",
     .apply = &common::SetTrue<&NodeOptions::version>,
     .arg = common::FlagArg::kNone},
};

// Names the field that a request for help sets, which ParseFlags and ParseCommandLine look at
// before the other options.
constexpr common::FlagTable<NodeOptions> kTable = {.flags = kFlags, .help = &NodeOptions::help};

// Put before each error of ParseFlags, so a message on the terminal shows which program it came
// from.
constexpr std::string_view kPrefix = "chainperf-devnode: ";

}  // namespace

std::vector<common::FlagDoc> FlagDocs() { return common::FlagDocs(kTable); }

std::string Usage() {
  return common::FlagSynopsis("usage: chainperf-devnode", kTable) + common::FlagHelp(kTable);
}

std::string VersionText() { return "chainperf-devnode " + std::string(common::ToolVersion()); }

std::optional<int> ParseStatusCode(std::string_view text) {
  // A number is settled here and not tried as a name, so "0" ends as no value. Text that is no
  // number from 0 to 16 goes on to the lookup by name.
  if (auto n = common::ParseCount(text, 0, 16)) {
    if (*n >= 1) return static_cast<int>(*n);
    return std::nullopt;
  }
  std::optional<int> code = common::ParseStatusCodeName(text);
  if (code && *code >= 1) return code;  // OK is no failure to answer with
  return std::nullopt;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view addr) {
  // The last colon is the one before the port, as an IPv6 host has colons of its own: "[::1]:8802"
  // gives the host "[::1]" and the port 8802.
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(addr.substr(0, colon));
  // Port 0 is allowed and leaves the choice to the system.
  auto port = common::ParseCount(addr.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  bool ok = false;
  // Only a host in brackets is read as IPv6. A bare "::1" goes to the IPv4 check and fails there,
  // as does "[]", which the size test keeps out of this branch.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    ok = IsLoopbackV6(host.substr(1, host.size() - 2));
  } else {
    ok = IsLoopbackV4(host);
  }
  if (!ok) return std::nullopt;
  // The host keeps its brackets, so host, colon and port can be joined again into a usable
  // address.
  return ListenAddress{host, static_cast<int>(*port)};
}

common::Result<NodeOptions> ParseFlags(std::span<const std::string_view> args) {
  const auto fail = [](std::string_view why) {
    return common::Result<NodeOptions>{{},
                                       common::Error::New(std::string(kPrefix) + std::string(why))};
  };
  common::Result<NodeOptions> parsed = common::ParseFlags(kTable, args);
  if (parsed.err) return fail(parsed.err.message());
  // Returned before the rules below, so help is shown even when the other flags do not fit
  // together. --version gets no such exception.
  if (parsed.value.help) return parsed;
  const NodeOptions& opt = parsed.value;
  // Divides instead of multiplying, so large counts cannot overflow. block_txs is at least 1 by
  // its flag's range. With 100000000 kept transactions at most and 10000 in a block, 10000 blocks
  // pass and 10001 are refused.
  if (opt.keep_blocks > 0 && opt.keep_blocks > kMaxKeptTxs / opt.block_txs) {
    return fail("--keep-blocks " + std::to_string(opt.keep_blocks) + " blocks of --block-txs " +
                std::to_string(opt.block_txs) + " could keep more than " +
                std::to_string(kMaxKeptTxs) + " transactions");
  }
  if (opt.stall_after_ms > 0 && opt.stall_ms == 0) {
    return fail("--stall-after-ms needs --stall-ms");
  }
  // These options mean something only within a network. When both are given without --block-maker,
  // the message names --peer.
  if (!InNetwork(opt) && (!opt.peers.empty() || opt.peer_delay_ms > 0)) {
    return fail(opt.peers.empty() ? "--peer-delay-ms needs --block-maker"
                                  : "--peer needs --block-maker");
  }
  if (InNetwork(opt) && opt.block_ms == 0) {
    // With instant mining a write would be committed by the node it reached, before any other
    // node could know of it: one chain needs one clock of blocks.
    return fail("--block-maker needs --block-ms (a network makes blocks on an interval)");
  }
  for (const std::string& peer : opt.peers) {
    // Checked here and not in AddPeer, because --listen may follow --peer on the command line.
    if (peer == opt.listen) return fail("--peer " + peer + " is this node's own --listen");
  }
  return parsed;
}

// The first that applies wins: an error, then help, then the version. Options are filled in only
// when none of them does.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cmd;
  common::Result<NodeOptions> parsed = ParseFlags(args);
  if (parsed.err) {
    // A usage error ends with 2, while asking for help or the version is a success and ends with
    // 0.
    cmd.exit_code = 2;
    cmd.message = parsed.err.str() + "\n" + Usage();
  } else if (parsed.value.help) {
    cmd.exit_code = 0;
    cmd.message = Usage();
  } else if (parsed.value.version) {
    cmd.exit_code = 0;
    cmd.message = VersionText() + "\n";
  } else {
    cmd.options = std::move(parsed.value);
  }
  return cmd;
}

}  // namespace devnode
