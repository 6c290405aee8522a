// The client-side cost of the calls the tool makes, next to the signing it does per write.
//
// The server runs in a child process on 127.0.0.242:8802, so the process CPU time measured here
// is the client's alone, gRPC's own threads included.
//   BM_EmptyUnaryCall  QueryChain with an empty Query, answered at once with an empty Reply
//   BM_SignNormWrite   types::Sign of a "norm" write as normput builds it
//   BM_NormPut         the tool's whole write (print, build, key, sign, SendTransaction), from
//                      1 thread and from 10 threads as normperf runs it; answered isOk at once
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common.pb.h"
#include "common/console.h"
#include "common/crypto/crypto.h"
#include "common/hex.h"
#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "tool/node.h"
#include "tool/norm.h"
#include "transaction.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/sign.h"

namespace {

constexpr char kServerIp[] = "127.0.0.242";
constexpr char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// Answers QueryChain with an empty Reply and SendTransaction with isOk true, at once and
// without looking at the request; every other method is unimplemented.
class QuickService final : public types::grpcservice::CallbackService {
  grpc::ServerUnaryReactor* QueryChain(grpc::CallbackServerContext* context,
                                       const types::Query* /*request*/,
                                       types::Reply* /*response*/) override {
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
  grpc::ServerUnaryReactor* SendTransaction(grpc::CallbackServerContext* context,
                                            const types::Transaction* /*request*/,
                                            types::Reply* response) override {
    response->set_isok(true);
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

// Serves on kServerIp:8802, writes one byte to `ready_fd` once serving (0 when the address
// cannot be bound), and serves until the parent ends. Runs in the child; never returns.
[[noreturn]] void ServeInChild(int ready_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  QuickService service;
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort(std::string(kServerIp) + ":8802", grpc::InsecureServerCredentials(),
                           &port);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  char ok = port != 0;
  if (write(ready_fd, &ok, 1) != 1 || !ok) _exit(1);
  close(ready_fd);
  server->Wait();
  _exit(0);
}

void BM_EmptyUnaryCall(benchmark::State& state) {
  types::Query request;
  for (auto _ : state) {
    grpc::ClientContext context;
    types::Reply reply;
    grpc::Status status = tool::c->QueryChain(&context, request, &reply);
    if (!status.ok()) state.SkipWithError(status.error_message().c_str());
  }
}
BENCHMARK(BM_EmptyUnaryCall)->MeasureProcessCPUTime()->UseRealTime();

void BM_SignNormWrite(benchmark::State& state) {
  auto driver = common::crypto::New("secp256k1").value;
  auto priv = driver->PrivKeyFromBytes(common::FromHex(kKey).value).value;
  types::NormAction action;
  action.set_ty(types::NormActionPut);
  action.mutable_nput()->set_key("abcdefghijklmnopqrst");
  action.mutable_nput()->set_value("value");
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_payload(types::Encode(action));
  tx.set_fee(1000000);
  int64_t nonce = 0;
  for (auto _ : state) {
    tx.set_nonce(++nonce);
    types::Sign(&tx, 1, *priv);
    benchmark::DoNotOptimize(tx);
  }
}
BENCHMARK(BM_SignNormWrite)->MeasureProcessCPUTime()->UseRealTime();

// A signed write sent as it is, again and again: the call's share of a write.
void BM_SendSignedWrite(benchmark::State& state) {
  auto driver = common::crypto::New("secp256k1").value;
  auto priv = driver->PrivKeyFromBytes(common::FromHex(kKey).value).value;
  types::NormAction action;
  action.set_ty(types::NormActionPut);
  action.mutable_nput()->set_key("abcdefghijklmnopqrst");
  action.mutable_nput()->set_value("abcdefghijklmnopqrst");
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_payload(types::Encode(action));
  tx.set_fee(1000000);
  tx.set_nonce(1);
  types::Sign(&tx, 1, *priv);
  for (auto _ : state) {
    grpc::ClientContext context;
    types::Reply reply;
    grpc::Status status = tool::c->SendTransaction(&context, tx, &reply);
    if (!status.ok()) state.SkipWithError(status.error_message().c_str());
  }
}
BENCHMARK(BM_SendSignedWrite)->MeasureProcessCPUTime()->UseRealTime();

// Random keys and values as normperf makes them; the output is dropped (see main).
void BM_NormPut(benchmark::State& state) {
  for (auto _ : state) {
    std::string key = tool::RandStringBytes(20);
    std::string value = tool::RandStringBytes(20);
    tool::NormPut(kKey, key, value);
  }
}
BENCHMARK(BM_NormPut)->MeasureProcessCPUTime()->UseRealTime()->Threads(1)->Threads(10);

}  // namespace

int main(int argc, char** argv) {
  // Fork before anything of gRPC exists in this process.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(fds[0]);
    ServeInChild(fds[1]);
  }
  close(fds[1]);
  char ok = 0;
  if (read(fds[0], &ok, 1) != 1 || !ok) {
    std::fprintf(stderr, "grpc_call_benchmark: cannot serve on %s:8802\n", kServerIp);
    return 1;
  }
  close(fds[0]);

  // The tool's own connection, client and generator; its printing goes nowhere.
  common::SetOutputSink([](common::Stream, std::string_view) {});
  tool::createConn(kServerIp);
  {
    grpc::ClientContext context;  // the first call connects; keep that out of the figures
    types::Reply reply;
    tool::c->QueryChain(&context, types::Query(), &reply);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::_Exit(0);  // gRPC's threads may still hold the channel
}
