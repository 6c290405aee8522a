#include "tool/dispatch.h"

#include <array>
#include <cstdlib>

#include "bench/run.h"

#include "tool/node.h"
#include "tool/norm.h"
#include "tool/output.h"
#include "tool/run_report.h"
#include "tool/transfer.h"

namespace tool {
namespace {

using Args = std::span<const std::string_view>;

struct Command {
  std::string_view name;
  size_t words;  // on the whole command line, the program included
  void (*run)(Args args);
};

constexpr std::array<Command, 5> kCommands = {{
    {"transferperf", 8, [](Args a) { TransferPerf(a[0], a[1], a[2], a[3], a[4]); }},
    {"sendtoaddress", 7, [](Args a) { SendToAddress(a[0], a[1], a[2], a[3]); }},
    {"normperf", 7, [](Args a) { NormPerf(a[0], a[1], a[2], a[3]); }},
    {"normput", 6, [](Args a) { NormPut(a[0], a[1], a[2]); }},
    {"normget", 4, [](Args a) { NormGet(a[0]); }},
}};

constexpr std::string_view kHelp =
    "Available Commands:\n"
    "[ip] transferperf [from, to, amount, txNum, duration]            : 转账性能测试\n"
    "[ip] sendtoaddress [from, to, amount, note]                      : 发送交易到地址\n"
    "[ip] normperf [privkey, size, num, duration]                     : 常规写数据性能测试\n"
    "[ip] normput [privkey, key, value]                               : 常规写数据\n"
    "[ip] normget [key]                                               : 常规读数据\n";

constexpr std::string_view kWrongArgs = "参数错误";

}  // namespace

bool IsBench(std::span<const std::string_view> words) {
  return words.size() > 2 && words[1] != "-h" && words[2] == "bench";
}

void LoadHelp() { Write(Stream::kOut, kHelp); }

void Main(std::span<const std::string_view> words) {
  if (words.size() < 2 || words[1] == "-h") {
    LoadHelp();
    return;
  }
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
    if (c == nullptr) {
      PrintLine(Stream::kErr, "no connection to the node: the dial failed");
      return;
    }
    BeginRun(words[1], cmd.name, words.subspan(3));
    cmd.run(words.subspan(3));
    EndRun();
    return;
  }
}

}  // namespace tool
