// tool::Bench in-process against a node that has only SendTransaction, on a Unix socket (no
// port, no network): commit tracking turns itself off with one line, and what the run prints.
#include "tool/bench.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/flags.h"
#include "common/console.h"
#include "rpc.grpc.pb.h"
#include "tool/command.h"

namespace tool {
namespace {

// Accepts every write and answers nothing else (UNIMPLEMENTED).
class WritesOnly final : public types::grpcservice::Service {
  grpc::Status SendTransaction(grpc::ServerContext*, const types::Transaction*,
                               types::Reply* reply) override {
    reply->set_isok(true);
    return grpc::Status::OK;
  }
};

TEST(BenchTest, ANodeWithoutBlockQueriesTurnsCommitTrackingOffWithOneLine) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_run_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The tool appends ":8802" to the address; the socket's file name carries it.
  const std::string address = "unix:" + (dir / "node").string();
  WritesOnly service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort(address + ":8802", grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);

  setenv("CHAINPERF_PRIVKEY", "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
         1);
  common::CapturedOutput c;
  const std::vector<std::string_view> args = {"norm", "--rate",     "200", "--duration",
                                              "1s",   "--progress", "0"};
  EXPECT_EQ(Bench(address, args), kExitOk);
  unsetenv("CHAINPERF_PRIVKEY");
  server->Shutdown();
  std::filesystem::remove_all(dir);

  EXPECT_NE(c.err.find("\nbench: commit tracking off: the node does not answer GetLastHeader "
                       "(Unimplemented)\n"),
            std::string::npos)
      << c.err;
  EXPECT_NE(c.err.find("  committed    not tracked\n"), std::string::npos) << c.err;
  const nlohmann::json j = nlohmann::json::parse(c.out);
  EXPECT_FALSE(j["commit_tracking"].get<bool>());
  EXPECT_EQ(j["counters"]["offered"], 200);
  EXPECT_EQ(j["counters"]["accepted"], 200);
  EXPECT_EQ(j["counters"]["committed"], 0);
  EXPECT_EQ(c.out.find('\n'), c.out.size() - 1);  // one line of JSON
}

// What ends bench before it dials: the help on standard output with status 0, and each
// fault as one line in bench's words with status 2.
TEST(BenchTest, HelpAndFaultsEndBeforeDialling) {
  const struct {
    std::vector<std::string_view> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--help"}, kExitOk, bench::Help() + VersionLine(), ""},
      {{"norm", "--rate", "1", "-h"}, kExitOk, bench::Help() + VersionLine(), ""},
      {{},
       kExitUsage,
       "",
       "bench: missing workload: norm, transfer, get or mix (bench -h for help)\n"},
      {{"norm", "--rate"}, kExitUsage, "", "bench: --rate needs a value\n"},
      {{"norm", "--rate", "1", "--duration", "1s", "--pool", "/nonexistent/p.pool"},
       kExitUsage,
       "",
       "bench: cannot read the pool /nonexistent/p.pool: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    common::CapturedOutput cap;
    EXPECT_EQ(Bench("127.0.0.1", c.args), c.status);
    EXPECT_EQ(cap.out, c.out);
    EXPECT_EQ(cap.err, c.err);
  }
}

}  // namespace
}  // namespace tool
