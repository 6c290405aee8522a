// The metrics endpoint library against real clients: a scrape over HTTP, a real Prometheus
// server storing what it exposes, the final figures of a run reaching the server before the
// endpoint stops, and the errors of a bad or taken address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "metrics/endpoint.h"
#include "metrics/run_metrics.h"
#include "metrics/tool_metrics.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/http.h"
#include "tests/e2e/process.h"
#include "tests/e2e/prometheus.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

metrics::ToolState Accepted(uint64_t n) {
  metrics::ToolState s;
  s.run.counters.accepted = n;
  return s;
}

TEST(MetricsEndpoint, ScrapedByPrometheusUpToTheFinalFigures) {
  const std::string ip = Loopback(host::kMetricsEndpoint);
  auto [endpoint, err] = metrics::Endpoint::Start(ip + ":9464");
  ASSERT_TRUE(endpoint) << err;
  EXPECT_EQ(endpoint->port(), 9464);
  std::atomic<uint64_t> live{5};
  auto source = std::make_shared<metrics::ToolMetrics>("bench", [&] { return Accepted(live); });
  endpoint->Add(source);

  // Nothing scraped yet: no wait at the end of a run nobody watches.
  EXPECT_FALSE(endpoint->AwaitNextScrape());

  auto page = HttpGet(ip, 9464, "/metrics");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("chainperf_calls_total{command=\"bench\",outcome=\"accepted\","
                                    "code=\"OK\"} 5\n"));
  EXPECT_EQ(HttpGet(ip, 9464, "/other")->status, 404);

  Prometheus prom(ip, 9090, {ip + ":9464"});
  ASSERT_TRUE(prom.ready()) << prom.Log();
  ASSERT_TRUE(prom.AwaitTargets(std::chrono::seconds(10), /*up=*/true)) << prom.Log();
  const std::string accepted = "chainperf_calls_total{outcome=\"accepted\"}";
  EXPECT_EQ(prom.AwaitValue(accepted, 5, std::chrono::seconds(5)), 5);

  // The run ends: the final figures are frozen and the endpoint holds on until the server,
  // which scrapes every second, has taken them.
  live = 6;
  source->Freeze(Accepted(7));
  const uint64_t before = endpoint->scrapes();
  EXPECT_TRUE(endpoint->AwaitNextScrape());
  EXPECT_GT(endpoint->scrapes(), before);
  endpoint->Stop();
  EXPECT_FALSE(HttpGet(ip, 9464, "/metrics"));
  // Once the endpoint is gone its series go stale; the last stored value stays readable.
  EXPECT_EQ(prom.AwaitValue("last_over_time(" + accepted + "[1m])", 7, std::chrono::seconds(5)), 7);
}

TEST(MetricsEndpoint, BadOrTakenAddressIsOneLine) {
  const std::string ip = Loopback(host::kMetricsEndpointErrors);
  for (const std::string addr : {"localhost:9464", "0.0.0.0:9464", "169.254.1.2:9464", "127.0.0.1",
                                 "127.0.0.1:99999", "[::1]:9464"}) {
    auto [endpoint, err] = metrics::Endpoint::Start(addr);
    EXPECT_FALSE(endpoint) << addr;
    EXPECT_EQ(err, "metrics: not a 127.x.x.x address with a port (127.0.0.1:9464): " + addr);
  }
  auto [first, err] = metrics::Endpoint::Start(ip + ":9464");
  ASSERT_TRUE(first) << err;
  auto [second, taken] = metrics::Endpoint::Start(ip + ":9464");
  EXPECT_FALSE(second);
  EXPECT_EQ(taken, "metrics: cannot listen on " + ip + ":9464: address already in use");
  // A port the system picks.
  auto [any, any_err] = metrics::Endpoint::Start(ip + ":0");
  ASSERT_TRUE(any) << any_err;
  EXPECT_GT(any->port(), 0);
}

}  // namespace
}  // namespace e2e
