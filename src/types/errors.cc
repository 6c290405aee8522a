#include "types/errors.h"

namespace types {
namespace {

#define CHAINPERF_TYPES_ERROR(name, text) constexpr common::Error::Rep k##name{text};
#include "types/errors.inc"
#undef CHAINPERF_TYPES_ERROR

}  // namespace

#define CHAINPERF_TYPES_ERROR(name, text) constinit const common::Error name{k##name};
#include "types/errors.inc"
#undef CHAINPERF_TYPES_ERROR

std::span<const common::Error* const> AllErrors() {
  static const common::Error* const kAll[] = {
#define CHAINPERF_TYPES_ERROR(name, text) &name,
#include "types/errors.inc"
#undef CHAINPERF_TYPES_ERROR
  };
  return kAll;
}

}  // namespace types
