#include "tool/node.h"

#include <gtest/gtest.h>

#include "client/node.h"

namespace tool {
namespace {

TEST(StatusTextTest, NamesEveryCodeInCamelCase) {
  const char* const names[] = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  for (int code = 0; code <= 16; ++code) {
    EXPECT_EQ(CodeName(static_cast<grpc::StatusCode>(code)), names[code]);
  }
  EXPECT_EQ(CodeName(static_cast<grpc::StatusCode>(17)), "Code(17)");
}

TEST(StatusTextTest, JoinsCodeAndDescription) {
  EXPECT_EQ(StatusText(grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection refused")),
            "rpc error: code = Unavailable desc = connection refused");
  EXPECT_EQ(StatusText(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "")),
            "rpc error: code = DeadlineExceeded desc = ");
}

// The limit transferperf checks itself, as gRPC's receive-size check words it (the same line as
// the full stack prints for an oversized reply).
TEST(ReceiveLimitStatusTest, RefusesRepliesOverTheLimitOnly) {
  EXPECT_TRUE(ReceiveLimitStatus(0).ok());
  EXPECT_TRUE(ReceiveLimitStatus(client::kMaxReceiveBytes).ok());
  EXPECT_EQ(StatusText(ReceiveLimitStatus(client::kMaxReceiveBytes + 1)),
            "rpc error: code = ResourceExhausted desc = Received message larger than max "
            "(4194305 vs. 4194304)");
}

}  // namespace
}  // namespace tool
