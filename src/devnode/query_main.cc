// chainperf-devnode-query: prints what the development node's chain queries answer, one line
// per answer, for demos and shell scripts.
//
//   chainperf-devnode-query ADDR tip          the tip: height, hash, txCount, blockTime
//   chainperf-devnode-query ADDR block H      block H: height, hash, txCount, its tx hashes
//   chainperf-devnode-query ADDR tx HEX       where transaction HEX was committed
//
// ADDR is a loopback IP literal with a port (127.0.0.1:8802). Hashes are lower-case hex. A
// failed call prints the status on standard error and exits 1; a bad command line exits 2.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.pb.h"
#include "common/console.h"
#include "common/hex.h"
#include "common/values.h"
#include "devnode/flags.h"
#include "devnode/server.h"
#include "rpc.grpc.pb.h"
#include "types/library_logs.h"

namespace {

constexpr std::string_view kUsage =
    "usage: chainperf-devnode-query ADDR tip | ADDR block HEIGHT | ADDR tx HASH\n";

int Failed(std::string_view what, const grpc::Status& st) {
  common::Write(common::Stream::kErr, std::string(what) + ": " + st.error_message() + "\n");
  return 1;
}

std::string HeaderLine(const types::Header& h) {
  return "height " + std::to_string(h.height()) + " hash " + common::Bytes2Hex(h.hash()) +
         " txCount " + std::to_string(h.txcount()) + " blockTime " + std::to_string(h.blocktime());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool shape_ok = (args.size() == 2 && args[1] == "tip") ||
                        (args.size() == 3 && (args[1] == "block" || args[1] == "tx"));
  if (!shape_ok || !devnode::ParseListenAddress(args[0])) {
    common::Write(common::Stream::kErr, kUsage);
    return 2;
  }
  types::SilenceLibraryLogs();
  // gRPC's default channel, made here and not by client::NewChannel: devnode's layer may not use
  // src/client (docs/architecture.md).
  auto stub = types::grpcservice::NewStub(
      grpc::CreateChannel(std::string(args[0]), grpc::InsecureChannelCredentials()));
  grpc::ClientContext c1, c2;
  if (args[1] == "tip") {
    types::Header header;
    grpc::Status st = stub->GetLastHeader(&c1, types::ReqNil(), &header);
    if (!st.ok()) return Failed("GetLastHeader", st);
    common::PrintLine(common::Stream::kOut, HeaderLine(header));
    return 0;
  }
  if (args[1] == "block") {
    types::ReqInt height;
    const std::optional<int64_t> h = common::ParseCount(args[2], 0, INT64_MAX);
    if (!h) {
      common::Write(common::Stream::kErr, kUsage);
      return 2;
    }
    height.set_height(*h);
    types::ReplyHash hash;
    grpc::Status st = stub->GetBlockHash(&c1, height, &hash);
    if (!st.ok()) return Failed("GetBlockHash", st);
    types::ReqHash req;
    req.set_hash(hash.hash());
    types::BlockOverview block;
    st = stub->GetBlockOverview(&c2, req, &block);
    if (!st.ok()) return Failed("GetBlockOverview", st);
    std::string out = HeaderLine(block.head()) + "\n";
    for (const std::string& tx : block.txhashes()) out += "tx " + common::Bytes2Hex(tx) + "\n";
    common::Write(common::Stream::kOut, out);
    return 0;
  }
  auto hash = common::FromHex(args[2]);
  if (hash.err) {
    common::Write(common::Stream::kErr, kUsage);
    return 2;
  }
  types::ReqHash req;
  req.set_hash(hash.value);
  types::TransactionDetail detail;
  grpc::Status st = stub->QueryTransaction(&c1, req, &detail);
  if (!st.ok()) return Failed("QueryTransaction", st);
  common::PrintLine(common::Stream::kOut, "transaction " + common::Bytes2Hex(hash.value) +
                                              " height " + std::to_string(detail.height()) +
                                              " index " + std::to_string(detail.index()) +
                                              " actionName " + detail.actionname());
  return 0;
}
