#include "metrics/family.h"

#include <utility>

#include "metrics/buckets.h"

namespace metrics {

prometheus::MetricFamily NewFamily(std::string name, std::string help,
                                   prometheus::MetricType type) {
  prometheus::MetricFamily f;
  f.name = std::move(name);
  f.help = std::move(help);
  f.type = type;
  return f;
}

void AddCounter(prometheus::MetricFamily& family, Labels labels, double value) {
  prometheus::ClientMetric m;
  m.label = std::move(labels);
  m.counter.value = value;
  family.metric.push_back(std::move(m));
}

void AddGauge(prometheus::MetricFamily& family, Labels labels, double value) {
  prometheus::ClientMetric m;
  m.label = std::move(labels);
  m.gauge.value = value;
  family.metric.push_back(std::move(m));
}

void AddHistogram(prometheus::MetricFamily& family, Labels labels, const report::Histogram& h) {
  prometheus::ClientMetric m;
  m.label = std::move(labels);
  m.histogram = ToPrometheus(h);
  family.metric.push_back(std::move(m));
}

}  // namespace metrics
