// Faults in the middle of a run: the node killed, the node back again, a node that accepts
// connections but never speaks, and the tool itself ended by a signal while it prints.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <ostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kUnavailable = "rpc error: code = Unavailable desc = ";

std::string DialLine(const std::string& ip) { return "grpc url: " + ip + ":8802\n"; }

// The lines of `text`; `whole` tells whether it ends with a line feed (or is empty).
std::vector<std::string> Lines(const std::string& text, bool* whole) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(text.substr(from, nl - from));
  }
  *whole = from == text.size();
  return lines;
}

// A perf command of the tool, with `rounds` rounds of `per_round` calls a second apart.
struct PerfRun {
  std::string name;
  std::vector<std::string> args;  // after the address
  std::string request;            // the node's log line prefix of one of its calls
  int per_round;
  int rounds;
  double seconds;  // how long the run lasts when every call is answered at once
};

void PrintTo(const PerfRun& run, std::ostream* os) { *os << run.name; }

// transferperf: workers x transfers, a pause between transfers but not after the last.
PerfRun TransferPerf(int workers, int transfers) {
  return {"transferperf",
          {"transferperf", "alice", "bob", "1", std::to_string(workers), std::to_string(transfers)},
          "SendToAddress ",
          workers,
          transfers,
          transfers - 1.0};
}

// normperf with one worker of `writes` writes a cycle (num below 10), a pause after each cycle.
PerfRun NormPerf(int writes, int cycles) {
  return {"normperf",
          {"normperf", kKey, "4", std::to_string(writes), std::to_string(cycles)},
          "SendTransaction ",
          writes,
          cycles,
          static_cast<double>(cycles)};
}

std::vector<std::string> Args(const std::string& ip, const PerfRun& run) {
  std::vector<std::string> args = {ip};
  args.insert(args.end(), run.args.begin(), run.args.end());
  return args;
}

// What a perf run printed, counted by outcome. Every error line must be Unavailable and every
// line whole; `calls` is -1 when the standard output holds anything else.
struct Tally {
  int calls = 0;
  int answered = 0;
  int failed = 0;
};

Tally Count(const PerfRun& run, const std::string& ip, const Outcome& o) {
  Tally t;
  bool whole = false;
  for (const std::string& line : Lines(o.err, &whole)) {
    EXPECT_TRUE(line.starts_with(kUnavailable)) << line;
    ++t.failed;
  }
  EXPECT_TRUE(whole) << o.err;
  EXPECT_TRUE(o.out.starts_with(DialLine(ip))) << o.out;
  const std::string rest = o.out.substr(std::min(o.out.size(), DialLine(ip).size()));
  if (run.name == "transferperf") {
    // A reply is printed for each answered transfer, nothing on standard output otherwise.
    t.answered = WholeReplies(rest);
    t.calls = t.answered < 0 ? -1 : t.answered + t.failed;
    return t;
  }
  // A write prints "key = value" before its call, whatever becomes of it.
  static const std::regex kWrite("[a-zA-Z]{20} = [a-zA-Z]{4}");
  for (const std::string& line : Lines(rest, &whole)) {
    if (!std::regex_match(line, kWrite)) return {-1, 0, t.failed};
    ++t.calls;
  }
  if (!whole) return {-1, 0, t.failed};
  t.answered = t.calls - t.failed;
  return t;
}

std::future<Outcome> RunInBackground(std::vector<std::string> args) {
  return std::async(std::launch::async, [args = std::move(args)] { return RunTool(args); });
}

// Kills the node with SIGKILL half a second after the first round of `run` has reached it,
// in the middle of the pause before the second round.
void KillAfterTheFirstRound(DevNode* node, const PerfRun& run) {
  EXPECT_GE(node->Requests(run.request, static_cast<size_t>(run.per_round), 15s).size(),
            static_cast<size_t>(run.per_round));
  std::this_thread::sleep_for(500ms);
  node->Stop(SIGKILL);
}

// Every call that reached a node was answered, but for those in flight when it was killed
// (a round of them at the most), whose replies were lost: those fail like any other.
void ExpectAnswered(const Tally& t, size_t reached, const PerfRun& run) {
  EXPECT_LE(static_cast<size_t>(t.answered), reached);
  EXPECT_LE(reached, static_cast<size_t>(t.answered + run.per_round));
}

class NodeKilledTest : public testing::TestWithParam<PerfRun> {};

// The node is killed after the first round: the calls that reached it are answered, every
// call after the kill prints its Unavailable line at once, the workers keep their pacing and
// the command ends when its duration ends.
TEST_P(NodeKilledTest, EveryLaterCallFailsAndTheRunEndsOnTime) {
  const PerfRun& run = GetParam();
  DevNode node(host::kNodeKilledFirst + (run.name == "normperf" ? 1 : 0));
  ASSERT_TRUE(node.started());
  std::future<Outcome> tool = RunInBackground(Args(node.ip(), run));
  KillAfterTheFirstRound(&node, run);
  const size_t reached = WithPrefix(node.Stop(), run.request).size();
  const Outcome o = tool.get();

  EXPECT_EQ(o.exit_code, 0);
  const Tally t = Count(run, node.ip(), o);
  EXPECT_EQ(t.calls, run.per_round * run.rounds);
  ExpectAnswered(t, reached, run);
  EXPECT_GE(t.answered, run.per_round);                  // the first round, before the kill
  EXPECT_GE(t.failed, (run.rounds - 2) * run.per_round);  // the rounds after it
  EXPECT_GE(o.seconds, run.seconds);
  EXPECT_LT(o.seconds, run.seconds + 2.5);  // failed calls do not stretch the run
}

INSTANTIATE_TEST_SUITE_P(Perf, NodeKilledTest, testing::Values(TransferPerf(3, 5), NormPerf(3, 5)),
                         [](const auto& info) { return info.param.name; });

class NodeRestartedTest : public testing::TestWithParam<PerfRun> {};

// The node is killed after the first round and started again on the same address a second
// later: the round in between fails, and the tool, never restarted, reaches the new node with the
// rounds after that (gRPC reconnects on its own, within its first reconnection back-off).
TEST_P(NodeRestartedTest, CallsSucceedAgainWithoutRestartingTheTool) {
  const PerfRun& run = GetParam();
  const int host = host::kNodeRestartedFirst + (run.name == "normperf" ? 1 : 0);
  auto first = std::make_unique<DevNode>(host);
  ASSERT_TRUE(first->started());
  std::future<Outcome> tool = RunInBackground(Args(first->ip(), run));
  KillAfterTheFirstRound(first.get(), run);
  const size_t reached_first = WithPrefix(first->Stop(), run.request).size();
  std::this_thread::sleep_for(1000ms);
  DevNode second(host);
  const bool restarted = second.started();
  const Outcome o = tool.get();
  const size_t reached_second = WithPrefix(second.Stop(), run.request).size();
  ASSERT_TRUE(restarted);

  EXPECT_EQ(o.exit_code, 0);
  const Tally t = Count(run, second.ip(), o);
  EXPECT_EQ(t.calls, run.per_round * run.rounds);
  EXPECT_GE(t.failed, run.per_round);  // the round while the node was down
  EXPECT_GE(reached_second, static_cast<size_t>(2 * run.per_round)) << "calls after the restart";
  ExpectAnswered(t, reached_first + reached_second, run);
  EXPECT_LT(o.seconds, run.seconds + 2.5);
}

INSTANTIATE_TEST_SUITE_P(Perf, NodeRestartedTest,
                         testing::Values(TransferPerf(2, 8), NormPerf(2, 8)),
                         [](const auto& info) { return info.param.name; });

// A listener that accepts the TCP connection (the kernel completes it from the backlog) but
// never answers the HTTP/2 preface. The tool's calls carry no deadline, so the call waits for
// gRPC's own connection attempt timeout (20 s) and then fails with Unavailable: it does not
// hang for ever, and it does not give up sooner.
TEST(SilentNodeTest, CallFailsWhenTheConnectionAttemptTimesOut) {
  const std::string ip = Loopback(host::kSilentNode);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8802);
  ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &addr.sin_addr), 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 16), 0);

  RunOptions options;
  options.timeout = 60s;
  const Outcome o = RunTool({ip, "sendtoaddress", "alice", "bob", "1", "n"}, options);
  close(fd);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, DialLine(ip));
  EXPECT_TRUE(std::regex_match(o.err, std::regex(kUnavailable + "[^\n]*\n"))) << o.err;
  EXPECT_GE(o.seconds, 15.0);
  EXPECT_LT(o.seconds, 40.0);
}

struct SignalRun {
  int signal;
  bool transfer;  // transferperf with 500 workers, else normperf at 1000 writes a second
};

void PrintTo(const SignalRun& run, std::ostream* os) {
  *os << (run.signal == SIGINT ? "SIGINT" : "SIGTERM") << (run.transfer ? " transferperf" : " normperf");
}

class SignalTest : public testing::TestWithParam<SignalRun> {};

// A run without end, printing from many workers at once, ended by a signal: the process ends
// by that signal and everything it printed up to then is whole lines (whole replies).
TEST_P(SignalTest, RunEndedBySignalLeavesNoPartialLines) {
  const SignalRun& p = GetParam();
  DevNode node(host::kSignalsFirst + (p.signal == SIGINT ? 0 : 2) + (p.transfer ? 0 : 1));
  ASSERT_TRUE(node.started());
  RunOptions options;
  options.interrupt = 1500ms;
  options.interrupt_signal = p.signal;
  const std::vector<std::string> args =
      p.transfer ? std::vector<std::string>{node.ip(), "transferperf", "alice", "bob", "1", "500",
                                            "0"}
                 : std::vector<std::string>{node.ip(), "normperf", kKey, "8", "1000", "0"};
  const Outcome o = RunTool(args, options);
  EXPECT_EQ(o.signal, p.signal);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.err, "");
  ASSERT_TRUE(o.out.starts_with(DialLine(node.ip())));
  const std::string rest = o.out.substr(DialLine(node.ip()).size());
  if (p.transfer) {
    EXPECT_GE(WholeReplies(rest), 500) << "the first round at least, every reply whole";
    return;
  }
  bool whole = false;
  const std::vector<std::string> lines = Lines(rest, &whole);
  EXPECT_TRUE(whole);
  EXPECT_GE(lines.size(), 100u);
  static const std::regex kWrite("[a-zA-Z]{20} = [a-zA-Z]{8}");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, kWrite)) << line;
}

INSTANTIATE_TEST_SUITE_P(Perf, SignalTest,
                         testing::Values(SignalRun{SIGINT, true}, SignalRun{SIGINT, false},
                                         SignalRun{SIGTERM, true}, SignalRun{SIGTERM, false}),
                         [](const auto& info) {
                           return std::string(info.param.signal == SIGINT ? "Sigint" : "Sigterm") +
                                  (info.param.transfer ? "Transferperf" : "Normperf");
                         });

}  // namespace
}  // namespace e2e
