#include "metrics/call_interceptor.h"

namespace metrics {
namespace {

class CallInterceptor : public grpc::experimental::Interceptor {
 public:
  CallInterceptor(NodeMetrics* metrics, const char* method) : metrics_(metrics), method_(method) {}

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(
            grpc::experimental::InterceptionHookPoints::PRE_SEND_STATUS)) {
      metrics_->RecordCall(method_, methods->GetSendStatus().error_code());
    }
    methods->Proceed();
  }

 private:
  NodeMetrics* const metrics_;
  const char* const method_;  // owned by the server's method table
};

class Factory : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  explicit Factory(NodeMetrics* metrics) : metrics_(metrics) {}

  grpc::experimental::Interceptor* CreateServerInterceptor(
      grpc::experimental::ServerRpcInfo* info) override {
    return new CallInterceptor(metrics_, info->method());
  }

 private:
  NodeMetrics* const metrics_;
};

}  // namespace

std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> NewCallInterceptor(
    NodeMetrics* metrics) {
  return std::make_unique<Factory>(metrics);
}

}  // namespace metrics
