// The value of the `code` label: the name of a gRPC status code.
#ifndef CHAINPERF_METRICS_STATUS_LABEL_H_
#define CHAINPERF_METRICS_STATUS_LABEL_H_

#include <string_view>

#include "report/run.h"

namespace metrics {

// The project's one name of status `code` (0 to 16; one shared name beyond).
inline std::string_view StatusLabel(int code) { return report::StatusCodeName(code); }

}  // namespace metrics

#endif  // CHAINPERF_METRICS_STATUS_LABEL_H_
