// The gRPC and protobuf libraries' own log output, which the programs of this system route
// nowhere: standard error carries only the programs' own lines.
#ifndef CHAINPERF_TYPES_LIBRARY_LOGS_H_
#define CHAINPERF_TYPES_LIBRARY_LOGS_H_

namespace types {

// Drops every message the gRPC and protobuf libraries would log from now on. Call once from
// the main thread before the first channel or server is made; not thread-safe against
// concurrent logging set-up.
void SilenceLibraryLogs();

}  // namespace types

#endif  // CHAINPERF_TYPES_LIBRARY_LOGS_H_
