// Reading the development node's chain in the end-to-end tests: blocking calls of its block
// and transaction queries on 127.0.0.<host>:8802. Replies are read with the canonical decoder,
// which, like the node, does not check text fields for UTF-8 (the generated parser would
// refuse a transfer whose `to` is not UTF-8).
#ifndef CHAINPERF_TESTS_E2E_CHAIN_CLIENT_H_
#define CHAINPERF_TESTS_E2E_CHAIN_CLIENT_H_

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <string>
#include <vector>

#include "blockchain.pb.h"
#include "transaction.pb.h"

namespace e2e {

class ChainClient {
 public:
  explicit ChainClient(const std::string& ip);

  // The tip's header; a default header when the call fails.
  types::Header LastHeader();
  // The transaction hashes of every block from height 1 to the tip, in chain order.
  std::vector<std::string> CommittedHashes();
  // The committed transaction with hash `hash`, or the call's failure.
  grpc::Status QueryTransaction(const std::string& hash, types::TransactionDetail* detail);

 private:
  // Calls types.grpcservice/`method` with `request`, decoding the answer into `reply`.
  grpc::Status Call(const std::string& method, const google::protobuf::Message& request,
                    google::protobuf::Message* reply);

  grpc::GenericStub stub_;
};

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_CHAIN_CLIENT_H_
