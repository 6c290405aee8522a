// The error catalogue of the data model: 156 constant errors, each with a fixed message, listed
// once in errors.inc.
//
// Errors are compared by identity (`err == types::ErrTxFeeTooLow`); two of them may show the
// same text and still differ (ErrPrivKeyFromBytes and ErrFromHex). They are constant-initialised
// and may be used from any thread, also during the initialisation of other libraries.
#ifndef CHAINPERF_TYPES_ERRORS_H_
#define CHAINPERF_TYPES_ERRORS_H_

#include <span>

#include "common/error.h"

namespace types {

#define CHAINPERF_TYPES_ERROR(name, text) extern const common::Error name;
#include "types/errors.inc"
#undef CHAINPERF_TYPES_ERROR

// Every error of the catalogue, in declaration order.
std::span<const common::Error* const> AllErrors();

}  // namespace types

#endif  // CHAINPERF_TYPES_ERRORS_H_
