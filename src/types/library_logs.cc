#include "types/library_logs.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

namespace types {
namespace {

void DropGrpcLog(gpr_log_func_args* /*args*/) {}

}  // namespace

void SilenceLibraryLogs() {
  gpr_set_log_function(DropGrpcLog);
  google::protobuf::SetLogHandler(nullptr);  // null installs protobuf's discarding handler
}

}  // namespace types
