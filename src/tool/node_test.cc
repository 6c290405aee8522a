#include "tool/node.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tool
