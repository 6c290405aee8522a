#include "tool/history.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <utility>

#include "bench/history.h"
#include "client/node.h"
#include "common/console.h"
#include "common/flags.h"
#include "common/values.h"
#include "report/model/format.h"
#include "tool/command.h"
#include "types/library_logs.h"

namespace tool {
namespace {

constexpr Command kHistory("history");

template <std::optional<int64_t> HistoryArgs::*kMember>
common::Error SetHeight(std::string_view v, HistoryArgs* a) {
  const std::optional<int64_t> h = common::ParseCount(v, 0, INT64_MAX);
  if (h) a->*kMember = h;
  return common::CheckFlagValue(h.has_value());
}

using F = common::Flag<HistoryArgs>;
constexpr auto kFlags = std::to_array<F>({
    {.name = "from",
     .value = "H",
     .help = "the first height to read (needed)",
     .apply = &SetHeight<&HistoryArgs::from>,
     .need = "a height"},
    {.name = "to",
     .value = "H",
     .help = "the last height to read (default: the node's tip)",
     .apply = &SetHeight<&HistoryArgs::to>,
     .need = "a height"},
    {.name = "out",
     .value = "FILE",
     .help = "write the curve to FILE (default: standard output)",
     .apply = &common::SetText<&HistoryArgs::out>,
     .need = "a path"},
});
constexpr common::FlagTable<HistoryArgs> kTable = {.flags = kFlags, .help = &HistoryArgs::help};

}  // namespace

common::Result<HistoryArgs> ParseHistoryArgs(std::span<const std::string_view> args) {
  common::Result<HistoryArgs> parsed = common::ParseFlags(kTable, args);
  if (parsed.err || parsed.value.help) return parsed;
  const HistoryArgs& a = parsed.value;
  if (!a.from) return {{}, common::Error::New("--from H is needed")};
  if (a.to && *a.to < *a.from) {
    return {{},
            common::Error::New("--to " + std::to_string(*a.to) + " is below --from " +
                               std::to_string(*a.from))};
  }
  return parsed;
}

std::vector<common::FlagDoc> HistoryFlagDocs() { return common::FlagDocs(kTable); }

std::string HistoryUsage() {
  return "usage: chainperf <ip> history --from H [--to H] [--out FILE]\n"
         "Reads the node's blocks from H to H and writes the transactions they committed\n"
         "in each second, and the mix by executor, as a rate curve (seconds,rate rows)\n"
         "that bench --rate-curve FILE replays (--speed K, --scale X; bench mix takes\n"
         "the file's mix when --mix is not given).\n" +
         common::FlagHelp(kTable) +
         "Exit status: 0, 2 for unusable arguments, a node whose blocks cannot be read,\n"
         "heights without transactions or a FILE that cannot be written.\n";
}

int History(std::string_view ip, std::span<const std::string_view> args) {
  common::Result<HistoryArgs> parsed = ParseHistoryArgs(args);
  if (parsed.err) return kHistory.Refuse(parsed.err, HistoryUsage());
  const HistoryArgs& a = parsed.value;
  if (a.help) return PrintHelp(HistoryUsage());
  types::SilenceLibraryLogs();
  const std::string target = client::DialTarget(ip);
  common::PrintLine(common::Stream::kErr, "grpc url: " + target);
  std::unique_ptr<bench::ChainSource> source =
      bench::NewNodeChainSource(client::NewChannel(target, client::Connection::Watcher()));
  bench::TipInfo tip;
  const grpc::Status status = source->Tip(&tip);
  if (!status.ok()) {
    return kHistory.Refuse("the node does not answer GetLastHeader (" +
                           std::string(report::StatusCodeName(status.error_code())) +
                           (status.error_message().empty() ? "" : ": " + status.error_message()) +
                           ")");
  }
  const int64_t to = a.to.value_or(tip.height);
  if (to > tip.height) {
    return kHistory.Refuse("--to " + std::to_string(to) + " is above the node's tip, height " +
                           std::to_string(tip.height));
  }
  if (*a.from > to) {
    return kHistory.Refuse("--from " + std::to_string(*a.from) +
                           " is above the node's tip, height " + std::to_string(tip.height));
  }
  static const std::atomic<bool> kNoStop{false};
  common::Result<bench::History> read = bench::ReadHistory(*source, *a.from, to, kNoStop);
  if (read.err) return kHistory.Refuse(read.err);
  const bench::History& h = read.value;
  const bench::Curve curve = bench::HistoryCurve(h);
  const std::string text = bench::CurveText(curve, bench::HistoryComment(h, ip));
  if (a.out.empty()) {
    common::Write(common::Stream::kOut, text);
  } else {
    std::ofstream out(a.out, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return kHistory.Refuse("cannot write " + a.out);
  }
  uint64_t peak = 0;
  for (const auto& [second, count] : h.per_second) peak = std::max(peak, count);
  const double span = curve.points.back().seconds;
  kHistory.Say("heights " + std::to_string(h.from) + " to " + std::to_string(h.to) + ": " +
               std::to_string(h.blocks) + " blocks, " + std::to_string(h.transactions) +
               " transactions over " + report::FormatSeconds(span) + ", peak " +
               report::FormatRate(static_cast<double>(peak)) +
               (a.out.empty() ? "" : "; the curve is in " + a.out));
  return kExitOk;
}

}  // namespace tool
