#include "tool/pool.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "bench/flags.h"
#include "bench/keys.h"
#include "bench/pool_maker.h"
#include "common/console.h"
#include "common/flags.h"
#include "common/json_text.h"
#include "common/quote.h"
#include "common/values.h"
#include "report/model/format.h"
#include "tool/command.h"

namespace tool {
namespace {

constexpr Command kPool("pool");
constexpr auto kProgressEvery = std::chrono::seconds(5);

common::Error SetExpire(std::string_view v, PoolArgs* a) {
  const std::optional<std::chrono::nanoseconds> d = common::ParseDuration(v);
  if (d) a->expire = *d;
  return common::CheckFlagValue(d && *d >= std::chrono::seconds(1));
}

common::Error SetKeySpace(std::string_view v, PoolArgs* a) {
  const std::optional<uint64_t> n = bench::ParseKeySpace(v);
  if (n) a->key_choice.space = *n;
  return common::CheckFlagValue(n.has_value());
}

common::Error SetKeyDist(std::string_view v, PoolArgs* a) {
  a->key_dist_given = true;
  return common::CheckFlagValue(bench::SetKeyDist(v, &a->key_choice));
}

using F = common::Flag<PoolArgs>;
constexpr auto kOwnFlags = std::to_array<F>({
    {.name = "count",
     .value = "N",
     .help = "sign N writes (needed)",
     .apply = &common::SetCount<1, 1'000'000'000, &PoolArgs::count>,
     .need = "a count from 1 to 1000000000"},
    {.name = "out",
     .value = "FILE",
     .help = "write the pool to FILE (needed)",
     .apply = &common::SetText<&PoolArgs::out>,
     .need = "a path"},
    {.name = "force",
     .help = "replace FILE when it exists",
     .apply = &common::SetTrue<&PoolArgs::force>,
     .arg = common::FlagArg::kNone},
    {.name = "key-file",
     .value = "PATH",
     .help = "one hex private key a line (the first is used); else CHAINPERF_PRIVKEY",
     .apply = &common::SetText<&PoolArgs::key_file>,
     .need = "a path"},
    {.name = "keys",
     .value = "K",
     .help = "K signing keys derived from the given one, as bench derives them (1)",
     .apply = &common::SetCount<1, 1'000'000, &PoolArgs::keys>,
     .need = "a count from 1 to 1000000"},
    {.name = "size",
     .value = "N",
     .help = "value letters of a write (20)",
     .apply = &common::SetCount<0, 1'000'000, &PoolArgs::size>,
     .need = "a count of letters from 0 to 1000000"},
    {.name = "expire",
     .value = "D",
     .help = "the writes expire D after the pool is made (1h, 30m; default: never)",
     .apply = &SetExpire,
     .need = "a duration of at least 1s such as 1h"},
    {.name = "shard",
     .value = "I/N",
     .help = "a pool for shard I of N only, with that shard's keys (default: a pool\n"
             "the shards of a run share, each taking its own slice)",
     .apply = &common::SetText<&PoolArgs::shard_text>,
     .need = "I/N"},
    {.name = "threads",
     .value = "T",
     .help = "signing threads (default: one per processor)",
     .apply = &common::SetCount<1, 256, &PoolArgs::threads>,
     .need = "a count from 1 to 256"},
    {.name = "seed",
     .value = "S",
     .help = "the seed the keys, values and nonces are drawn from (1): the same\n"
             "arguments and key make the same records",
     .apply = &common::SetCount<0, INT64_MAX, &PoolArgs::seed>,
     .need = "a non-negative integer"},
    {.name = "key-space",
     .value = "N",
     .help = "overwrite N keys instead of writing fresh ones, as bench norm does",
     .apply = &SetKeySpace,
     .need = bench::kKeySpaceNeed},
    {.name = "key-dist",
     .value = "DIST",
     .help = "which keys of the space: uniform, zipf:S, hot:F/P or latest (bench -h)",
     .apply = &SetKeyDist,
     .need = bench::kKeyDistNeed},
});
constexpr auto kFlags = common::JoinFlags(kOwnFlags, bench::kRefusedKeyFlags<PoolArgs>);

constexpr common::FlagTable<PoolArgs> kTable = {.flags = kFlags, .help = &PoolArgs::help};

common::Result<PoolArgs> Fail(std::string line) {
  return {{}, common::Error::New(std::move(line))};
}

// "1.23 GB": the file's size for people.
std::string Bytes(uint64_t n) {
  char text[32];
  if (n >= 1'000'000'000) {
    std::snprintf(text, sizeof text, "%.2f GB", n / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", n / 1e6);
  }
  return text;
}

}  // namespace

common::Result<PoolArgs> ParsePoolArgs(std::span<const std::string_view> args) {
  if (args.empty()) return Fail("missing workload: norm (pool -h for help)");
  PoolArgs start;
  if (args[0] == "-h" || args[0] == "--help") {
    start.help = true;
    return {std::move(start), {}};
  }
  if (args[0] != kPoolWorkload) {
    return Fail("unknown workload " + common::Quote(args[0]) +
                ": norm (the one workload whose writes the tool signs)");
  }
  start.workload = std::string(args[0]);
  common::Result<PoolArgs> parsed = common::ParseFlags(kTable, args.subspan(1), std::move(start));
  if (parsed.err || parsed.value.help) return parsed;
  PoolArgs& a = parsed.value;
  if (a.count == 0) return Fail("--count N is needed");
  if (a.out.empty()) return Fail("--out FILE is needed");
  if (a.key_dist_given && !a.key_choice.keyed()) return Fail("--key-dist needs --key-space N");
  if (!a.shard_text.empty()) {
    const std::optional<common::ShardText> parts = common::SplitShard(a.shard_text);
    const auto index = parts ? common::ParseCount(parts->index, 0, parts->count - 1) : std::nullopt;
    if (!index) return Fail("--shard " + common::Quote(a.shard_text) + ": want I/N, I below N");
    a.shard = {static_cast<int>(*index), parts->count};
  }
  return parsed;
}

std::vector<common::FlagDoc> PoolFlagDocs() { return common::FlagDocs(kTable); }

std::string PoolUsage() {
  return "usage: chainperf pool norm --count N --out FILE [--flag value ...]\n"
         "Signs N norm writes on every processor into FILE, for bench norm --pool FILE.\n" +
         common::FlagHelp(kTable) +
         "Exit status: 0, 2 for unusable arguments or key or a file that cannot be written.\n";
}

int Pool(std::span<const std::string_view> args, const char* env_key, bool catch_signals) {
  common::Result<PoolArgs> parsed = ParsePoolArgs(args);
  if (parsed.err) return kPool.Refuse(parsed.err);
  const PoolArgs& a = parsed.value;
  if (a.help) return PrintHelp(PoolUsage());
  bench::LoadedKeys keys = bench::LoadKeys(a.key_file, env_key, a.keys, a.shard);
  if (!keys.error.empty()) return kPool.Refuse(keys.error);
  bench::StopFlags unstoppable;  // a run in a test: no signal is caught
  bench::StopFlags* stop = catch_signals ? CatchStop() : &unstoppable;
  bench::PoolOrder order;
  order.path = a.out;
  order.count = static_cast<uint64_t>(a.count);
  order.value_size = a.size;
  order.shard = a.shard;
  order.threads = a.threads;
  order.replace = a.force;
  order.seed = a.seed;
  order.key_choice = a.key_choice;
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  if (a.expire.count() > 0) {
    order.expire = now_s + std::chrono::duration_cast<std::chrono::seconds>(a.expire).count();
  }
  const auto progress = [count = order.count](uint64_t done) {
    kPool.Say(std::to_string(done) + " of " + std::to_string(count) + " signed");
  };
  common::Result<bench::PoolMade> made =
      bench::MakePool(order, keys.keys, stop->stop, progress, kProgressEvery);
  if (made.err) return kPool.Refuse(made.err);
  const bench::PoolMade& m = made.value;
  if (m.interrupted) {
    kPool.Say("stopped by a signal; nothing written");
    return 128 + stop->signal.load();
  }
  const bench::PoolHeader& h = m.header;
  const double rate = m.signing_s > 0 ? static_cast<double>(h.count) / m.signing_s : 0;
  kPool.Say("wrote " + std::to_string(h.count) + " norm writes signed with " +
            std::to_string(h.pubkeys.size()) + (h.pubkeys.size() == 1 ? " key" : " keys") + " to " +
            a.out + " (" + Bytes(h.file_bytes()) + ") in " + report::FormatSeconds(m.total_s) +
            ", " + report::FormatRate(rate) + " signed on " + std::to_string(m.threads) +
            (m.threads == 1 ? " thread" : " threads"));
  nlohmann::ordered_json j;
  j["pool"] = a.out;
  j["workload"] = h.workload;
  j["count"] = h.count;
  j["keys"] = h.pubkeys.size();
  j["value_size"] = h.value_size;
  j["shard"] = {{"index", h.shard_index}, {"count", h.shard_count}};
  j["expire"] = h.expire;
  j["seed"] = h.seed;
  if (h.key_choice.keyed()) j["key_choice"] = bench::KeyChoiceText(h.key_choice);
  j["bytes"] = h.file_bytes();
  j["threads"] = m.threads;
  j["signing_seconds"] = m.signing_s;
  j["signing_cpu_seconds"] = m.signing_cpu_s;
  j["total_seconds"] = m.total_s;
  j["signed_per_second"] = rate;
  common::Write(common::Stream::kOut, common::JsonText(j) + "\n");
  return kExitOk;
}

}  // namespace tool
