#include "devnode/flags.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

#include "common/number.h"
#include "common/status_code.h"
#include "metrics/address.h"

namespace devnode {
namespace {

// Upper limits that keep a typo from asking for hours of delay, gigabytes of reply or of
// mempool.
constexpr int64_t kMaxDelayMs = 3'600'000;
constexpr int64_t kMaxReplyBytes = int64_t{1} << 30;
constexpr int64_t kMaxMempool = 10'000'000;
constexpr int64_t kMaxBlockTxs = 1'000'000;
constexpr int64_t kMaxStallAfterMs = 7 * 24 * kMaxDelayMs;
constexpr int64_t kMaxStreams = 1'000'000;  // HTTP/2 itself allows 2^31 - 1

// A decimal integer in [0, max], digits only, the whole text: no sign, so that "+80" is no
// port and "-1" no count.
std::optional<int64_t> ParseCount(std::string_view text, int64_t max) {
  int64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  if (common::ParseInt64(text, &value) != common::NumberError::kNone || value > max) {
    return std::nullopt;
  }
  return value;
}

bool IsLoopbackV4(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

bool IsLoopbackV6(const std::string& host) {
  in6_addr addr{};
  return inet_pton(AF_INET6, host.c_str(), &addr) == 1 &&
         std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
}

// The flags that take a count, with the smallest and largest count each accepts.
struct CountFlag {
  std::string_view name;
  int64_t Options::*field;
  int64_t min;
  int64_t max;
};
constexpr std::array<CountFlag, 11> kCountFlags = {{
    {"--min-fee", &Options::min_fee, 0, INT64_MAX},
    {"--delay-ms", &Options::delay_ms, 0, kMaxDelayMs},
    {"--reply-bytes", &Options::reply_bytes, 0, kMaxReplyBytes},
    {"--mempool-size", &Options::mempool_size, 1, kMaxMempool},
    {"--block-ms", &Options::block_ms, 0, kMaxDelayMs},
    {"--block-txs", &Options::block_txs, 1, kMaxBlockTxs},
    {"--keep-blocks", &Options::keep_blocks, 0, kMaxKeptTxs},
    {"--drop-every", &Options::drop_every, 0, INT64_MAX},
    {"--stall-ms", &Options::stall_ms, 0, kMaxDelayMs},
    {"--stall-after-ms", &Options::stall_after_ms, 0, kMaxStallAfterMs},
    {"--max-streams", &Options::max_streams, 1, kMaxStreams},
}};

const CountFlag* FindCountFlag(std::string_view name) {
  for (const CountFlag& flag : kCountFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

Command Fail(std::string error) {
  Command cmd;
  cmd.exit_code = 2;
  cmd.message = "chainperf-devnode: " + error + "\n" + Usage();
  return cmd;
}

}  // namespace

std::string Usage() {
  return "usage: chainperf-devnode [--listen ADDR] [--min-fee N] [--refuse TEXT]\n"
         "                         [--status CODE[:TEXT]] [--delay-ms N] [--reply-bytes N]\n"
         "                         [--log-requests] [--mempool-size N] [--block-ms N]\n"
         "                         [--block-txs N] [--keep-blocks N] [--wallet-key-file PATH]\n"
         "                         [--drop-every N] [--stall-ms N --stall-after-ms M]\n"
         "                         [--verify[=true|false]] [--metrics ADDR] [--max-streams N]\n"
         "  --listen ADDR          loopback IP and port to serve on (default 127.0.0.1:8802;\n"
         "                         port 0 picks a free port)\n"
         "  --min-fee N            minimum fee of the transaction check (default 100000)\n"
         "  --refuse TEXT          answer every SendTransaction isOk false with TEXT\n"
         "  --status CODE[:TEXT]   fail every call with this gRPC status (1-16 or a name)\n"
         "  --delay-ms N           send every answer N milliseconds late (at most 3600000)\n"
         "  --reply-bytes N        length of the SendToAddress hash (default 32)\n"
         "  --log-requests         print one line per request received\n"
         "  --mempool-size N       transactions waiting for a block at most (default 200000)\n"
         "  --block-ms N           0: commit each transaction before answering (default);\n"
         "                         N: make a block every N milliseconds\n"
         "  --block-txs N          transactions in one block at most (default 10000)\n"
         "  --keep-blocks N        keep the newest N blocks (default 0: the newest blocks\n"
         "                         that hold 1000000 transactions)\n"
         "  --wallet-key-file PATH secp256k1 private key (hex) of the wallet that signs\n"
         "                         SendToAddress transfers (default: a new key)\n"
         "  --drop-every N         answer every Nth accepted transaction but never commit it\n"
         "  --stall-ms N           after --stall-after-ms M ms, make no block and answer no\n"
         "                         call for N ms; calls are answered after the stall\n"
         "  --verify=false         accept transactions without checking their signature\n"
         "  --metrics ADDR         serve Prometheus metrics on ADDR (127.0.0.1:9464)\n"
         "  --max-streams N        calls open at once on one connection (default 10000);\n"
         "                         a client's further calls wait on its side\n";
}

std::optional<int> ParseStatusCode(std::string_view text) {
  if (auto n = ParseCount(text, 16)) {
    if (*n >= 1) return static_cast<int>(*n);
    return std::nullopt;
  }
  std::optional<int> code = common::ParseStatusCodeName(text);
  if (code && *code >= 1) return code;  // OK is no failure to answer with
  return std::nullopt;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view addr) {
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(addr.substr(0, colon));
  auto port = ParseCount(addr.substr(colon + 1), 65535);
  if (!port) return std::nullopt;
  bool ok = false;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    ok = IsLoopbackV6(host.substr(1, host.size() - 2));
  } else {
    ok = IsLoopbackV4(host);
  }
  if (!ok) return std::nullopt;
  return ListenAddress{host, static_cast<int>(*port)};
}

Command ParseCommandLine(std::span<const std::string_view> args) {
  Command cmd;
  Options& opt = cmd.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "-h" || word == "--help") {
      cmd.exit_code = 0;
      cmd.message = Usage();
      return cmd;
    }
    std::string_view name = word;
    std::optional<std::string_view> inline_value;
    if (size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      name = word.substr(0, eq);
      inline_value = word.substr(eq + 1);
    }
    if (name == "--log-requests") {
      if (inline_value) return Fail("flag --log-requests takes no value");
      opt.log_requests = true;
      continue;
    }
    if (name == "--verify") {
      // Only the inline form takes a value, so "--verify false" is not read as a flag value.
      if (!inline_value || *inline_value == "true") {
        opt.verify = true;
      } else if (*inline_value == "false") {
        opt.verify = false;
      } else {
        return Fail("--verify: not true or false: " + std::string(*inline_value));
      }
      continue;
    }
    const CountFlag* count_flag = FindCountFlag(name);
    bool known = count_flag || name == "--listen" || name == "--refuse" || name == "--status" ||
                 name == "--wallet-key-file" || name == "--metrics";
    if (!known) {
      return Fail((word.starts_with("-") ? "unknown flag: " : "unexpected argument: ") +
                  std::string(word));
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Fail("flag " + std::string(name) + " needs a value");
    }

    if (name == "--listen") {
      if (!ParseListenAddress(value)) {
        return Fail(
            "--listen: not a loopback IP address with a port (127.0.0.1:8802, "
            "[::1]:8802): " +
            std::string(value));
      }
      opt.listen = std::string(value);
    } else if (name == "--refuse") {
      opt.refuse = std::string(value);
    } else if (name == "--metrics") {
      if (!metrics::ParseAddress(value)) {
        return Fail("--metrics: not a 127.x.x.x address with a port (127.0.0.1:9464): " +
                    std::string(value));
      }
      opt.metrics = std::string(value);
    } else if (name == "--wallet-key-file") {
      if (value.empty()) return Fail("--wallet-key-file: empty path");
      opt.wallet_key_file = std::string(value);
    } else if (name == "--status") {
      size_t colon = value.find(':');
      auto code = ParseStatusCode(value.substr(0, colon));
      if (!code) {
        return Fail("--status: not a gRPC status code 1-16 or its name: " +
                    std::string(value.substr(0, colon)));
      }
      std::string text =
          colon == std::string_view::npos ? "" : std::string(value.substr(colon + 1));
      opt.status = StatusFlag{*code, std::move(text)};
    } else {
      auto n = ParseCount(value, count_flag->max);
      if (!n || *n < count_flag->min) {
        return Fail(std::string(name) + ": not an integer from " + std::to_string(count_flag->min) +
                    " to " + std::to_string(count_flag->max) + ": " + std::string(value));
      }
      opt.*count_flag->field = *n;
    }
  }
  if (opt.keep_blocks > 0 && opt.keep_blocks > kMaxKeptTxs / opt.block_txs) {
    return Fail("--keep-blocks " + std::to_string(opt.keep_blocks) + " blocks of --block-txs " +
                std::to_string(opt.block_txs) + " could keep more than " +
                std::to_string(kMaxKeptTxs) + " transactions");
  }
  if (opt.stall_after_ms > 0 && opt.stall_ms == 0) {
    return Fail("--stall-after-ms needs --stall-ms");
  }
  return cmd;
}

}  // namespace devnode
