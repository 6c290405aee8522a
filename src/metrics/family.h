// Building metric families by hand, for sources that read their figures when scraped.
#ifndef CHAINPERF_METRICS_FAMILY_H_
#define CHAINPERF_METRICS_FAMILY_H_

#include <prometheus/client_metric.h>
#include <prometheus/metric_family.h>

#include <string>
#include <vector>

#include "report/model/histogram.h"

namespace metrics {

using Labels = std::vector<prometheus::ClientMetric::Label>;

prometheus::MetricFamily NewFamily(std::string name, std::string help, prometheus::MetricType type);

// Appends one series to `family`, of the family's type.
void AddCounter(prometheus::MetricFamily& family, Labels labels, double value);
void AddGauge(prometheus::MetricFamily& family, Labels labels, double value);
// `h` holds nanoseconds; exported in seconds over the buckets of buckets.h.
void AddHistogram(prometheus::MetricFamily& family, Labels labels, const report::Histogram& h);

}  // namespace metrics

#endif  // CHAINPERF_METRICS_FAMILY_H_
