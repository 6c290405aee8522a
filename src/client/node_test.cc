#include "client/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client {
namespace {

// Only a bare IPv6 literal changes: it goes in brackets so that its colons are not a port.
TEST(DialTargetTest, BracketsBareIpv6Literals) {
  const struct {
    const char* ip;
    const char* target;
  } cases[] = {
      {"::1", "[::1]:8802"},
      {"::", "[::]:8802"},
      {"fe80::1", "[fe80::1]:8802"},
      {"2001:db8:0:0:0:0:0:1", "[2001:db8:0:0:0:0:0:1]:8802"},
      {"::ffff:127.0.0.1", "[::ffff:127.0.0.1]:8802"},
      {"::1:9000", "[::1:9000]:8802"},  // an address, not ::1 with a port
      {"fe80::1%lo", "[fe80::1%lo]:8802"},
      {"fe80::1%2", "[fe80::1%2]:8802"},
      // Everything else as it was: the text and ":8802".
      {"127.0.0.1", "127.0.0.1:8802"},
      {"127.0.0.5:9000", "127.0.0.5:9000:8802"},
      {"[::1]", "[::1]:8802"},
      {"[::1]:9000", "[::1]:9000:8802"},
      {"localhost", "localhost:8802"},
      {"1::2::3", "1::2::3:8802"},
      {"fe80::1%lo:9000", "fe80::1%lo:9000:8802"},
      {"::1%", "::1%:8802"},
      {"127.0.0.1%lo", "127.0.0.1%lo:8802"},
      {" ::1", " ::1:8802"},
      {"", ":8802"},
  };
  for (const auto& c : cases) EXPECT_EQ(DialTarget(c.ip), c.target) << c.ip;
  const std::string long_host(100000, 'a');
  EXPECT_EQ(DialTarget(long_host), long_host + ":8802");
}

// A list is split at its commas only; each address keeps DialTarget's rule, and two spellings
// of one target are one node.
TEST(SplitNodeListTest, SplitsAtCommasAndRefusesEmptyOrRepeatedAddresses) {
  const struct {
    const char* list;
    std::vector<std::string> nodes;
    const char* error;
  } cases[] = {
      {"127.0.0.1", {"127.0.0.1"}, ""},
      {"::1", {"::1"}, ""},
      {"127.0.0.1,127.0.0.2,127.0.0.3", {"127.0.0.1", "127.0.0.2", "127.0.0.3"}, ""},
      {"::1,[::2],127.0.0.1", {"::1", "[::2]", "127.0.0.1"}, ""},
      {"", {}, "an empty address in the list \"\""},
      {"127.0.0.1,", {}, "an empty address in the list \"127.0.0.1,\""},
      {",127.0.0.1", {}, "an empty address"},
      {"127.0.0.1,,127.0.0.2", {}, "an empty address"},
      {"127.0.0.1,127.0.0.1", {}, "the address \"127.0.0.1\" is listed twice"},
      {"::1,[::1]", {}, "the address \"[::1]\" is listed twice"},
  };
  for (const auto& c : cases) {
    NodeListResult got = SplitNodeList(c.list);
    EXPECT_EQ(got.nodes, c.nodes) << c.list;
    EXPECT_EQ(got.error.substr(0, std::string(c.error).size()), c.error) << c.list;
    EXPECT_EQ(got.error.empty(), std::string(c.error).empty()) << c.list;
  }
}

// The limit a caller on the minimal stack checks itself, as gRPC's receive-size check words it
// (the same text as the full stack gives an oversized reply).
TEST(ReceiveLimitStatusTest, RefusesRepliesOverTheLimitOnly) {
  EXPECT_TRUE(ReceiveLimitStatus(0).ok());
  EXPECT_TRUE(ReceiveLimitStatus(kMaxReceiveBytes).ok());
  const grpc::Status over = ReceiveLimitStatus(kMaxReceiveBytes + 1);
  EXPECT_EQ(over.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(over.error_message(), "Received message larger than max (4194305 vs. 4194304)");
}

}  // namespace
}  // namespace client
