// The coin transfer commands: sendtoaddress and transferperf.
//
// The node's own wallet signs the transfers; the tool only sends ReqWalletSendToAddress and
// prints the ReplyHash. REQUIRES for the commands: createConn succeeded (`c` is set).
#ifndef CHAINPERF_TOOL_TRANSFER_H_
#define CHAINPERF_TOOL_TRANSFER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common.pb.h"

namespace tool {

// Sends one transfer of `amount` coins (decimal text, four decimal places kept) and prints
// the reply as JSON on standard output; a parse or call error goes to standard error as one
// line. Blocks until the node answers; no deadline.
void SendToAddress(std::string_view from, std::string_view to, std::string_view amount,
                   std::string_view note);

// Runs txNum concurrent workers, each sending `duration` transfers with the note "test" and
// a one-second pause after every transfer but its last; returns when all are done. A
// duration of 0 or below never ends. Workers are not threads: one thread drives them all on a
// completion queue, each worker at rest being just its count of transfers, so a hundred
// thousand fit in one process. A txNum or duration that does not parse, a negative txNum, or
// a txNum whose workers would not fit in the memory available (WorkerMemoryError) prints one
// error line and starts nothing.
void TransferPerf(std::string_view from, std::string_view to, std::string_view amount,
                  std::string_view txNum, std::string_view duration);

// The most memory one transferperf worker takes: the state of its call while the call is in
// flight (gRPC's call arena and stream, the context, the reply). All workers start at once, so
// against a slow node all their calls are in flight together; measured with gRPC 1.51 against
// a node that answers after 4 s: 18.5 KiB a worker on gRPC's full stack, 12.3 KiB on the
// minimal stack transferperf's calls now use (MinimalStackConn). The bound keeps the first figure
// as its margin.
inline constexpr uint64_t kTransferWorkerBytes = 20 * 1024;

// The error line for `workers` transferperf workers (the txNum text `txnum`) when they do not
// all fit in `available` bytes at kTransferWorkerBytes each; empty when they fit.
std::string WorkerMemoryError(int64_t workers, std::string_view txnum, uint64_t available);

// The reply as indented JSON: "{}" without a hash, otherwise three lines, the hash in
// padded standard base64:  {\n    "hash": "...="\n}   (no final line feed).
std::string ReplyHashJson(const types::ReplyHash& reply);

}  // namespace tool

#endif  // CHAINPERF_TOOL_TRANSFER_H_
