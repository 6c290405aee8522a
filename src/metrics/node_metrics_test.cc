#include "metrics/node_metrics.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <sstream>

namespace metrics {
namespace {

TEST(NodeMetrics, Exposition) {
  NodeState state{.mempool = 12, .height = 7, .committed = 3000};
  NodeMetrics m([&] { return state; });
  m.RecordCall("/types.grpcservice/SendTransaction", 0);
  m.RecordCall("/types.grpcservice/SendTransaction", 0);
  m.RecordCall("/types.grpcservice/SendTransaction", 14);
  m.RecordCall("/types.grpcservice/GetLastHeader", 12);
  m.RecordCall("Version", 99);  // a code past 16 shares one name
  m.RecordBlock(300'000);
  m.RecordBlock(5'000'000'000);

  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, m.Collect());
  std::string text = out.str();
  // The block histogram's middle buckets say nothing the two ends do not.
  const std::string first = "chainperf_devnode_block_production_seconds_bucket{le=\"0.000512\"}";
  const std::string last = "chainperf_devnode_block_production_seconds_bucket{le=\"4.194304\"}";
  ASSERT_NE(text.find(first), std::string::npos);
  ASSERT_NE(text.find(last), std::string::npos);
  text.erase(text.find(first), text.find(last) - text.find(first));
  EXPECT_EQ(text,
            R"txt(# HELP chainperf_devnode_calls_total Calls answered, by method and gRPC status.
# TYPE chainperf_devnode_calls_total counter
chainperf_devnode_calls_total{method="GetLastHeader",code="Unimplemented"} 1
chainperf_devnode_calls_total{method="SendTransaction",code="OK"} 2
chainperf_devnode_calls_total{method="SendTransaction",code="Unavailable"} 1
chainperf_devnode_calls_total{method="Version",code="(other)"} 1
# HELP chainperf_devnode_mempool_transactions Transactions waiting for a block.
# TYPE chainperf_devnode_mempool_transactions gauge
chainperf_devnode_mempool_transactions 12
# HELP chainperf_devnode_height Height of the last block.
# TYPE chainperf_devnode_height gauge
chainperf_devnode_height 7
# HELP chainperf_devnode_committed_transactions_total Transactions in blocks.
# TYPE chainperf_devnode_committed_transactions_total counter
chainperf_devnode_committed_transactions_total 3000
# HELP chainperf_devnode_block_production_seconds Time taken to make one block.
# TYPE chainperf_devnode_block_production_seconds histogram
chainperf_devnode_block_production_seconds_count 2
chainperf_devnode_block_production_seconds_sum 5.0003
chainperf_devnode_block_production_seconds_bucket{le="0.000128"} 0
chainperf_devnode_block_production_seconds_bucket{le="0.000256"} 0
chainperf_devnode_block_production_seconds_bucket{le="4.194304"} 1
chainperf_devnode_block_production_seconds_bucket{le="8.388608"} 2
chainperf_devnode_block_production_seconds_bucket{le="16.777216"} 2
chainperf_devnode_block_production_seconds_bucket{le="33.554432"} 2
chainperf_devnode_block_production_seconds_bucket{le="67.108864"} 2
chainperf_devnode_block_production_seconds_bucket{le="134.217728"} 2
chainperf_devnode_block_production_seconds_bucket{le="268.435456"} 2
chainperf_devnode_block_production_seconds_bucket{le="536.870912"} 2
chainperf_devnode_block_production_seconds_bucket{le="+Inf"} 2
)txt");
}

}  // namespace
}  // namespace metrics
