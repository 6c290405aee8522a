// UnaryCall: one generic unary call to the node, its request and reply as bytes (nothing encoded
// or decoded on the way) and its end as a tag on a completion queue that the caller polls. The
// one way the tool's hot paths call the node through gRPC C++: bench's gRPC transport (one
// call object per arrival) and transferperf's driver (call objects reused from a pool).
//
// The call's state is what gRPC needs and no more: a fresh context per call (no deadline, no
// metadata), the reader in the call's arena, the reply buffer and the status.
//
// Not thread-safe: a call is prepared and started by one thread and read, after its tag came
// out of the queue, by the thread that polled it.
#ifndef CHAINPERF_CLIENT_UNARY_CALL_H_
#define CHAINPERF_CLIENT_UNARY_CALL_H_

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// `bytes` as a gRPC buffer, copied once. One buffer may be the request of many calls: gRPC
// shares its bytes between them.
grpc::ByteBuffer RequestBuffer(std::string_view bytes);

class UnaryCall {
 public:
  // Makes the call of `method` (its path: "/types.grpcservice/SendToAddress") with `request` on
  // `stub`'s channel, ready to start; its end will come out of `cq`. REQUIRES: the object is
  // new or Reset since its last call; `stub`, `method` and `cq` outlive the call.
  void Prepare(grpc::GenericStub* stub, const std::string& method, const grpc::ByteBuffer& request,
               grpc::CompletionQueue* cq);
  // Starts the prepared call: `tag` comes out of the queue once it ended (with ok set). From the
  // moment the tag may come out, another thread polling the queue may own the object.
  void Start(void* tag);

  // After the tag came out: the call's status (Unavailable for a node that cannot be reached).
  const grpc::Status& status() const { return status_; }
  // The size of the reply received, in bytes.
  size_t reply_size() const { return reply_.Length(); }
  // After an OK status: sets `bytes` to the reply's bytes, read in place when gRPC holds them as
  // one slice (the usual case) and otherwise joined once. Valid until Reset or destruction.
  // False (and `bytes` empty) when gRPC holds no reply to read.
  bool Reply(std::string_view* bytes);

  // Frees what gRPC held for the last call (its arena, the context, the reply) so that the
  // object can carry another.
  void Reset();

 private:
  std::optional<grpc::ClientContext> context_;                      // a fresh one per call
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader_;  // lives in the call's arena
  grpc::ByteBuffer reply_;
  grpc::Slice reply_bytes_;  // what Reply's view points into
  grpc::Status status_;
};

}  // namespace client

#endif  // CHAINPERF_CLIENT_UNARY_CALL_H_
