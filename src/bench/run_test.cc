// bench::Main in-process against a node that has only SendTransaction, on a Unix socket (no
// port, no network): commit tracking turns itself off with one line, and what the run prints.
#include "bench/run.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "common/console.h"
#include "rpc.grpc.pb.h"

namespace bench {
namespace {

// Accepts every write and answers nothing else (UNIMPLEMENTED).
class WritesOnly final : public types::grpcservice::Service {
  grpc::Status SendTransaction(grpc::ServerContext*, const types::Transaction*,
                               types::Reply* reply) override {
    reply->set_isok(true);
    return grpc::Status::OK;
  }
};

TEST(RunTest, ANodeWithoutBlockQueriesTurnsCommitTrackingOffWithOneLine) {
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
  const std::vector<std::string_view> args = {"norm", "--rate", "200", "--duration", "1s",
                                              "--progress", "0"};
  EXPECT_EQ(Main(address, args), kExitOk);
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

}  // namespace
}  // namespace bench
