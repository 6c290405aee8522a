// Overloaded{f, g, ...}: one callable overloaded by its parts' parameters, for std::visit over a
// variant (the tables of fields of report/model/run.h hold member pointers of several types).
#ifndef CHAINPERF_COMMON_OVERLOADED_H_
#define CHAINPERF_COMMON_OVERLOADED_H_

namespace common {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace common

#endif  // CHAINPERF_COMMON_OVERLOADED_H_
