#include "tool/dispatch.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/flags.h"
#include "capacity/flags.h"
#include "common/console.h"
#include "report/files/report_file.h"
#include "tool/bench.h"
#include "tool/capacity.h"
#include "tool/closed_loop_report.h"
#include "tool/command.h"
#include "tool/compare.h"
#include "tool/compare_flags.h"
#include "tool/history.h"
#include "tool/merge.h"
#include "tool/merge_flags.h"
#include "tool/node.h"
#include "tool/norm.h"
#include "tool/pool.h"
#include "tool/transfer.h"

namespace tool {
namespace {

using Args = std::span<const std::string_view>;

// What the tool knows of each command: the five in help order, then those the help leaves out.
struct CommandRow {
  std::string_view name;
  // Which word names the command: 2 after the node's address, 1 for a command that dials no
  // node and so takes no address.
  size_t name_word = 2;
  // On the whole command line, the program included; 0 for any number (the command checks
  // its own).
  size_t words = 0;
  std::string_view help = {};  // its line of the help text without the line end, or none
  std::optional<size_t> private_key = std::nullopt;  // which argument is a private key, if any
  // Dials its own connections (no createConn), is not measured by the run report and returns
  // the process's exit status; the five are measured and end with status 0.
  bool own_exit = false;
  // Catches SIGINT and SIGTERM itself, so the process leaves SetUpReporting out.
  bool own_signals = false;
  // `node` is the address, empty for a command that takes none; `args` the words after the
  // command's name.
  int (*run)(std::string_view node, Args args) = nullptr;
  // What the manual page and the shell completion say of it (Manual()): the words after its
  // name, what it does, the rows of its flag table and the words its first argument may be.
  std::string_view arguments = {};
  std::string_view summary = {};
  std::vector<common::FlagDoc> (*flags)() = nullptr;
  std::vector<std::string_view> (*workloads)() = nullptr;
  bool file_arguments = false;  // its words beside the flags are files (reports)
};

std::vector<std::string_view> BenchWorkloads() {
  std::vector<std::string_view> names;
  for (const auto& [name, workload] : bench::kWorkloads) names.push_back(name);
  return names;
}

constexpr std::array<CommandRow, 11> kCommands = {
    {{.name = "transferperf",
      .words = 8,
      .help = "[ip] transferperf [from, to, amount, txNum, duration]            : 转账性能测试",
      .run =
          [](std::string_view, Args a) {
            TransferPerf(a[0], a[1], a[2], a[3], a[4]);
            return 0;
          },
      .arguments = "from to amount txNum duration",
      .summary = "txNum concurrent workers, each asking the node's wallet for one transfer a "
                 "second, duration transfers each (0: without end)"},
     {.name = "sendtoaddress",
      .words = 7,
      .help = "[ip] sendtoaddress [from, to, amount, note]                      : 发送交易到地址",
      .run =
          [](std::string_view, Args a) {
            SendToAddress(a[0], a[1], a[2], a[3]);
            return 0;
          },
      .arguments = "from to amount note",
      .summary = "asks the node's wallet to send amount coins and prints the returned hash as "
                 "JSON"},
     {.name = "normperf",
      .words = 7,
      .help =
          "[ip] normperf [privkey, size, num, duration]                     : 常规写数据性能测试",
      .private_key = 0,
      .run =
          [](std::string_view, Args a) {
            NormPerf(a[0], a[1], a[2], a[3]);
            return 0;
          },
      .arguments = "privkey size num duration",
      .summary = "num signed writes a second of random 20-letter keys and size-letter values, "
                 "from up to ten workers, for duration seconds"},
     {.name = "normput",
      .words = 6,
      .help = "[ip] normput [privkey, key, value]                               : 常规写数据",
      .private_key = 0,
      .run =
          [](std::string_view, Args a) {
            NormPut(a[0], a[1], a[2]);
            return 0;
          },
      .arguments = "privkey key value",
      .summary = "signs a key-value write for the executor \"norm\" with the secp256k1 key (hex) "
                 "and sends it"},
     {.name = "normget",
      .words = 4,
      .help = "[ip] normget [key]                                               : 常规读数据",
      .run =
          [](std::string_view, Args a) {
            NormGet(a[0]);
            return 0;
          },
      .arguments = "key",
      .summary = "reads a value back and prints GetValue = <value>"},
     // bench keeps standard output for its JSON and has its own help (bench -h).
     {.name = "bench",
      .own_exit = true,
      .own_signals = true,
      .run = [](std::string_view node, Args a) { return Bench(node, a); },
      .arguments = "WORKLOAD [--flag value ...]",
      .summary = "an open-loop run at a planned rate of arrivals; the summary on standard error, "
                 "one JSON object on standard output",
      .flags = &bench::FlagDocs,
      .workloads = &BenchWorkloads},
     // capacity runs trials of bench and keeps standard output for its JSON (capacity -h).
     {.name = "capacity",
      .own_exit = true,
      .own_signals = true,
      .run = [](std::string_view node, Args a) { return Capacity(node, a); },
      .arguments = "WORKLOAD --slo EXPR [--flag value ...]",
      .summary = "finds the highest rate the node sustains within the service levels, by trials "
                 "of bench",
      .flags = &capacity::FlagDocs,
      .workloads = &BenchWorkloads},
     // history reads the node's blocks into a rate curve file (history -h).
     {.name = "history",
      .own_exit = true,
      .run = [](std::string_view node, Args a) { return History(node, a); },
      .arguments = "--from H [--to H] [--out FILE]",
      .summary = "reads the node's blocks into a rate curve of committed transactions a second "
                 "with their mix, for bench --rate-curve FILE",
      .flags = &HistoryFlagDocs},
     // merge reads report files.
     {.name = "merge",
      .name_word = 1,
      .own_exit = true,
      .run = [](std::string_view, Args a) { return Merge(a); },
      .arguments = "REPORT.json... [--flag value ...]",
      .summary = "adds up the reports of the shards of one run, or of runs side by side, into one",
      .flags = &MergeFlagDocs,
      .file_arguments = true},
     // pool signs writes into a file before a bench run.
     {.name = "pool",
      .name_word = 1,
      .own_exit = true,
      .own_signals = true,
      .run =
          [](std::string_view, Args a) {
            return Pool(a, std::getenv("CHAINPERF_PRIVKEY"), /*catch_signals=*/true);
          },
      .arguments = "norm --count N --out FILE [--flag value ...]",
      .summary = "signs N norm writes on every processor into FILE, for bench norm --pool FILE",
      .flags = &PoolFlagDocs,
      .workloads = [] { return std::vector<std::string_view>{kPoolWorkload}; }},
     // compare reads report files too.
     {.name = "compare",
      .name_word = 1,
      .own_exit = true,
      .run = [](std::string_view, Args a) { return Compare(a); },
      .arguments = "BASE.json... -- NEW.json... [--flag value ...]",
      .summary = "judges whether the new runs are worse or better than the base runs, figure by "
                 "figure, with intervals that hold together",
      .flags = &CompareFlagDocs,
      .file_arguments = true}}};

constexpr std::string_view kWrongArgs = "参数错误";

// The command `words` name at its name word, or null. Word 1 is looked at first: a command
// there takes the place of the address, whatever follows it.
const CommandRow* Find(std::span<const std::string_view> words) {
  for (size_t name_word : {1, 2}) {
    for (const CommandRow& cmd : kCommands) {
      if (cmd.name_word == name_word && words.size() > name_word && words[name_word] == cmd.name) {
        return &cmd;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool CatchesItsOwnSignals(std::span<const std::string_view> words) {
  if (words.size() < 2 || words[1] == "-h") return false;
  const CommandRow* cmd = Find(words);
  return cmd != nullptr && cmd->own_signals;
}

void LoadHelp() {
  std::string help = "Available Commands:\n";
  for (const CommandRow& cmd : kCommands) {
    if (!cmd.help.empty()) help.append(cmd.help).push_back('\n');
  }
  common::Write(common::Stream::kOut, help);
}

std::vector<CommandManual> Manual() {
  std::vector<CommandManual> out;
  for (const CommandRow& cmd : kCommands) {
    out.push_back(
        {.name = cmd.name,
         .takes_node = cmd.name_word == 2,
         .arguments = cmd.arguments,
         .summary = cmd.summary,
         .flags = cmd.flags != nullptr ? cmd.flags() : std::vector<common::FlagDoc>{},
         .workloads = cmd.workloads != nullptr ? cmd.workloads() : std::vector<std::string_view>{},
         .file_arguments = cmd.file_arguments,
         .in_help = !cmd.help.empty()});
  }
  return out;
}

int Main(std::span<const std::string_view> words) {
  if (words.size() < 2 || words[1] == "-h") {
    LoadHelp();
    return 0;
  }
  const CommandRow* cmd = Find(words);
  const std::string_view node = cmd != nullptr && cmd->name_word == 2 ? words[1] : "";
  if (cmd != nullptr && cmd->own_exit) return cmd->run(node, words.subspan(cmd->name_word + 1));
  createConn(words[1]);
  if (words.size() == 2 || words[2] == "-h") {
    LoadHelp();
    return 0;
  }
  if (cmd == nullptr) return 0;
  if (words.size() != cmd->words) {
    common::Write(common::Stream::kOut, kWrongArgs);
    return 0;
  }
  // createConn always makes a client; no command ever runs without one.
  if (c == nullptr) return 0;
  if (!BeginRun(node, cmd->name, words.subspan(3), cmd->private_key)) return kExitUsage;
  cmd->run(node, words.subspan(3));
  // A report that could not be written is a failure of the run, whatever the command did.
  return ExitStatus(Outcome::kPassed, EndRun());
}

}  // namespace tool
