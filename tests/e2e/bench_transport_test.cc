// bench's two transports on the same runs: `--transport grpc` (gRPC C++) and `--transport lean`
// (src/h2) against the development node, the grpc-go peer and the Python grpcio peer, with the
// node accepting, refusing, failing every call with a status whose text needs encoding,
// allowing 3 streams a connection, and absent. Both must count the same: every counter but
// the timing ones, the refusals by text and the failures by code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/peers.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

json Bench(const std::string& ip, const std::string& transport, std::vector<std::string> args) {
  args.insert(args.begin(), {ip, "bench", "norm"});
  args.insert(args.end(), {"--commits", "off", "--progress", "0", "--transport", transport});
  RunOptions options;
  options.env = {kKeyEnv};
  options.timeout = milliseconds(60000);
  const Outcome out = RunTool(args, options);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  return json::parse(out.out, nullptr, /*allow_exceptions=*/false);
}

// The figures both transports must agree on.
json Counts(const json& figures) {
  json c = figures["counters"];
  c.erase("late");
  c.erase("late_due_to_signing");
  return {{"counters", c}, {"refusals", figures["refusals"]}, {"failures", figures["failures"]}};
}

struct Case {
  std::string name;
  PeerKind peer;
  std::vector<std::string> peer_flags;
  std::vector<std::string> bench_args;
  // What the run must show, beside both transports agreeing.
  std::string expect_counter;
};

const std::vector<std::string> kRun = {"--rate", "200", "--duration", "1s"};

const Case kCases[] = {
    {"DevnodeAccepts", PeerKind::kDevnode, {}, kRun, "accepted"},
    {"DevnodeRefuses", PeerKind::kDevnode, {"--refuse", "ErrTxFeeTooLow"}, kRun, "refused"},
    {"DevnodeFails", PeerKind::kDevnode, {"--status", "FAILED_PRECONDITION:ünïcödé 100% busy"},
     kRun, "failed"},
    {"Devnode3Streams", PeerKind::kDevnode, {"--max-streams", "3", "--delay-ms", "5"}, kRun,
     "accepted"},
    {"GoAccepts", PeerKind::kGo, {}, kRun, "accepted"},
    {"GoFails", PeerKind::kGo, {"--status", "9:ünïcödé 100% busy"}, kRun, "failed"},
    {"Go3Streams", PeerKind::kGo, {"--max-streams", "3", "--delay-ms", "5"}, kRun, "accepted"},
    {"PythonAccepts", PeerKind::kPython, {}, kRun, "accepted"},
    {"PythonFails", PeerKind::kPython, {"--status", "9:ünïcödé 100% busy"}, kRun, "failed"},
};

class BenchTransportTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BenchTransportTest, BothTransportsCountTheSame) {
  const Case& c = kCases[GetParam()];
  std::unique_ptr<DevNode> peer =
      StartPeer(c.peer, host::kTransportsFirst + static_cast<int>(GetParam()), c.peer_flags);
  ASSERT_TRUE(peer->started());
  const json grpc = Bench(peer->ip(), "grpc", c.bench_args);
  const json lean = Bench(peer->ip(), "lean", c.bench_args);
  ASSERT_TRUE(grpc.is_object() && lean.is_object());
  EXPECT_EQ(Counts(lean), Counts(grpc));
  EXPECT_EQ(lean["counters"][c.expect_counter], 200) << lean["counters"];
}

INSTANTIATE_TEST_SUITE_P(Cases, BenchTransportTest, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return kCases[info.param].name;
                         });

// Nothing listens: every call fails Unavailable through either.
TEST(BenchTransportAbsentTest, NothingListeningFailsEveryCallAlike) {
  const std::string absent = Loopback(host::kTransportsFirst + std::size(kCases));
  const json grpc = Bench(absent, "grpc", kRun);
  const json lean = Bench(absent, "lean", kRun);
  EXPECT_EQ(Counts(lean), Counts(grpc));
  EXPECT_EQ(lean["counters"]["failed"], 200);
  EXPECT_EQ(lean["failures"][0]["name"], "Unavailable");
}

}  // namespace
}  // namespace e2e
