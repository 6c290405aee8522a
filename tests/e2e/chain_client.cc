#include "tests/e2e/chain_client.h"

#include <future>

#include "common.pb.h"
#include "types/codec.h"

namespace e2e {

ChainClient::ChainClient(const std::string& ip)
    : stub_(grpc::CreateChannel(ip + ":8802", grpc::InsecureChannelCredentials())) {}

grpc::Status ChainClient::Call(const std::string& method, const google::protobuf::Message& request,
                               google::protobuf::Message* reply) {
  const std::string bytes = types::Encode(request);
  grpc::Slice slice(bytes);
  grpc::ByteBuffer request_buffer(&slice, 1), reply_buffer;
  grpc::ClientContext ctx;
  std::promise<grpc::Status> done;
  stub_.UnaryCall(&ctx, "/types.grpcservice/" + method, grpc::StubOptions(), &request_buffer,
                  &reply_buffer, [&done](grpc::Status st) { done.set_value(std::move(st)); });
  grpc::Status status = done.get_future().get();
  if (!status.ok()) return status;
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!reply_buffer.Dump(&slices).ok()) return grpc::Status(grpc::StatusCode::INTERNAL, "dump");
  for (const grpc::Slice& s : slices)
    out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  if (common::Error err = types::Decode(out, reply)) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "reply does not decode: " + err.str());
  }
  return status;
}

types::Header ChainClient::LastHeader() {
  types::Header header;
  if (!Call("GetLastHeader", types::ReqNil(), &header).ok()) return {};
  return header;
}

std::vector<std::string> ChainClient::CommittedHashes() {
  std::vector<std::string> out;
  const int64_t tip = LastHeader().height();
  for (int64_t h = 1; h <= tip; ++h) {
    types::ReqInt height;
    height.set_height(h);
    types::ReplyHash hash;
    if (!Call("GetBlockHash", height, &hash).ok()) continue;
    types::ReqHash req;
    req.set_hash(hash.hash());
    types::BlockOverview block;
    if (!Call("GetBlockOverview", req, &block).ok()) continue;
    out.insert(out.end(), block.txhashes().begin(), block.txhashes().end());
  }
  return out;
}

grpc::Status ChainClient::QueryTransaction(const std::string& hash,
                                           types::TransactionDetail* detail) {
  types::ReqHash req;
  req.set_hash(hash);
  return Call("QueryTransaction", req, detail);
}

}  // namespace e2e
