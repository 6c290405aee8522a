#include "tool/dispatch.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/run.h"

#include "tool/merge.h"
#include "tool/node.h"
#include "tool/norm.h"
#include "tool/output.h"
#include "tool/run_report.h"
#include "tool/transfer.h"

namespace tool {
namespace {

using Args = std::span<const std::string_view>;

// What the tool knows of each command, in help order.
struct Command {
  std::string_view name;
  size_t words;                       // on the whole command line, the program included
  std::string_view help;              // its line of the help text, without the line end
  std::optional<size_t> private_key;  // which of its arguments is a private key, if any
  void (*run)(Args args);
};

constexpr std::array<Command, 5> kCommands = {{
    {"transferperf", 8,
     "[ip] transferperf [from, to, amount, txNum, duration]            : 转账性能测试",
     std::nullopt, [](Args a) { TransferPerf(a[0], a[1], a[2], a[3], a[4]); }},
    {"sendtoaddress", 7,
     "[ip] sendtoaddress [from, to, amount, note]                      : 发送交易到地址",
     std::nullopt, [](Args a) { SendToAddress(a[0], a[1], a[2], a[3]); }},
    {"normperf", 7,
     "[ip] normperf [privkey, size, num, duration]                     : 常规写数据性能测试", 0,
     [](Args a) { NormPerf(a[0], a[1], a[2], a[3]); }},
    {"normput", 6, "[ip] normput [privkey, key, value]                               : 常规写数据",
     0, [](Args a) { NormPut(a[0], a[1], a[2]); }},
    {"normget", 4, "[ip] normget [key]                                               : 常规读数据",
     std::nullopt, [](Args a) { NormGet(a[0]); }},
}};

constexpr std::string_view kWrongArgs = "参数错误";

}  // namespace

bool IsBench(std::span<const std::string_view> words) {
  return words.size() > 2 && words[1] != "-h" && words[2] == "bench";
}

void LoadHelp() {
  std::string help = "Available Commands:\n";
  for (const Command& cmd : kCommands) help.append(cmd.help).push_back('\n');
  Write(Stream::kOut, help);
}

void Main(std::span<const std::string_view> words) {
  if (words.size() < 2 || words[1] == "-h") {
    LoadHelp();
    return;
  }
  // merge reads report files and dials no node.
  if (words[1] == "merge") std::_Exit(Merge(words.subspan(2)));
  if (IsBench(words)) {
    // bench keeps standard output for its JSON, dials its own connections and has its own
    // exit status.
    const bench::Console console{[](std::string_view t) { Write(Stream::kOut, t); },
                                 [](std::string_view t) { Write(Stream::kErr, t); }};
    std::_Exit(bench::Main(words[1], words.subspan(3), console));
  }
  createConn(words[1]);
  if (words.size() == 2 || words[2] == "-h") {
    LoadHelp();
    return;
  }
  for (const Command& cmd : kCommands) {
    if (cmd.name != words[2]) continue;
    if (words.size() != cmd.words) {
      Write(Stream::kOut, kWrongArgs);
      return;
    }
    // createConn always makes a client; no command ever runs without one.
    if (c == nullptr) return;
    BeginRun(words[1], cmd.name, words.subspan(3), cmd.private_key);
    cmd.run(words.subspan(3));
    EndRun();
    return;
  }
}

}  // namespace tool
