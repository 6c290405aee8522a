#include "client/unary_call.h"

namespace client {

grpc::ByteBuffer RequestBuffer(std::string_view bytes) {
  grpc::Slice slice(bytes.data(), bytes.size());
  return grpc::ByteBuffer(&slice, 1);
}

void UnaryCall::Prepare(grpc::GenericStub* stub, const std::string& method,
                        const grpc::ByteBuffer& request, grpc::CompletionQueue* cq) {
  context_.emplace();
  reader_ = stub->PrepareUnaryCall(&*context_, method, request, cq);
}

void UnaryCall::Start(void* tag) {
  reader_->StartCall();
  reader_->Finish(&reply_, &status_, tag);
}

bool UnaryCall::Reply(std::string_view* bytes) {
  // An empty reply may have no slice at all: then it is read by the joining path.
  bool ok = reply_.TrySingleSlice(&reply_bytes_).ok();
  if (!ok) ok = reply_.DumpToSingleSlice(&reply_bytes_).ok();
  if (!ok) reply_bytes_ = grpc::Slice();
  *bytes =
      std::string_view(reinterpret_cast<const char*>(reply_bytes_.begin()), reply_bytes_.size());
  return ok;
}

void UnaryCall::Reset() {
  reader_.reset();
  context_.reset();
  reply_.Clear();
  reply_bytes_ = grpc::Slice();
  status_ = grpc::Status();
}

}  // namespace client
