#include "metrics/address.h"

#include <gtest/gtest.h>

namespace metrics {
namespace {

TEST(ParseAddress, LoopbackLiteralsWithAPort) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  for (const Case& c :
       {Case{"127.0.0.1:9464", "127.0.0.1", 9464}, Case{"127.0.0.230:0", "127.0.0.230", 0},
        Case{"127.255.255.254:65535", "127.255.255.254", 65535}}) {
    SCOPED_TRACE(c.text);
    auto addr = ParseAddress(c.text);
    ASSERT_TRUE(addr);
    EXPECT_EQ(addr->host, c.host);
    EXPECT_EQ(addr->port, c.port);
    EXPECT_EQ(addr->ToString(), c.text);
  }
}

TEST(ParseAddress, RefusesAnythingElse) {
  for (const char* text :
       {"", "127.0.0.1", "127.0.0.1:", ":9464",
        "localhost:9464",  // no name lookups
        "0.0.0.0:9464", "169.254.0.1:9464",
        "100.64.0.1:9464",  // not loopback
        "[::1]:9464",       // no IPv6
        "::1:9464", "[127.0.0.1]:9464", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:+80",
        "127.0.0.1:80x", "127.0.0.1:0x50", "127.1:9464", " 127.0.0.1:9464", "127.0.0.1:9464 "}) {
    EXPECT_FALSE(ParseAddress(text)) << text;
  }
}

}  // namespace
}  // namespace metrics
