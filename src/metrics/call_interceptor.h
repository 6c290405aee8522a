// A gRPC server interceptor that counts every call a server answers into NodeMetrics, by
// method and status, without touching the service's handlers.
#ifndef CHAINPERF_METRICS_CALL_INTERCEPTOR_H_
#define CHAINPERF_METRICS_CALL_INTERCEPTOR_H_

#include <grpcpp/support/server_interceptor.h>

#include <memory>

#include "metrics/node_metrics.h"

namespace metrics {

// For ServerBuilder::experimental().SetInterceptorCreators. `metrics` must outlive the server.
std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> NewCallInterceptor(
    NodeMetrics* metrics);

}  // namespace metrics

#endif  // CHAINPERF_METRICS_CALL_INTERCEPTOR_H_
