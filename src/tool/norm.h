// The key-value commands of the "norm" executor: normput, normget and normperf.
//
// Writes are transactions signed here with a secp256k1 key from the command line. REQUIRES
// for the commands: createConn succeeded (`c` and `r` are set).
#ifndef CHAINPERF_TOOL_NORM_H_
#define CHAINPERF_TOOL_NORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/norm_write.h"

namespace tool {

// The largest request the node takes: gRPC's default receive limit, 4 MiB of encoded message.
inline constexpr uint64_t kNodeMaxRequestBytes = 4 * 1024 * 1024;

// The letters of random keys and values, in draw order.
inline constexpr std::string_view kLetters = types::kNormLetters;

// Prints "key = value", then builds, signs and sends one write and prints the node's refusal
// or the call's error on standard error. The key is decoded anew for every write; an unusable
// key aborts the process (status 2) before anything is sent. Blocks until the node answers.
void NormPut(std::string_view privkey, std::string_view key, std::string_view value);

// Reads `key` back with the query "NormGet" and prints "GetValue = " and NormGetValue of the
// reply, or the node's error or the call's error on standard error.
void NormGet(std::string_view key);

// The value in the `msg` of a NormGet reply. The node answers the value as one length-delimited
// field 1 (the byte 0x0a, the length as a varint in its shortest form, the bytes); when `msg` is
// exactly that, the value is the field's bytes. Any other `msg` is read as `msg` without its
// first two bytes (nothing when it is shorter). Both readings agree for values under 128 bytes,
// whose length takes one byte; a longer value has a longer length, which two bytes would cut.
std::string_view NormGetValue(std::string_view msg);

// The largest encoded size of a write whose value has `letters` letters: with the largest
// nonce and the longest signature. REQUIRES: letters below 2^60.
uint64_t MaxNormWriteBytes(uint64_t letters);

// The largest normperf size whose every write fits in the node's limit on a request
// (kNodeMaxRequestBytes): a larger value could never be delivered.
uint64_t MaxNormPerfSize();

// Writes random keys (20 letters) and values (`size` letters) at about `num` writes a second
// from W = 1 to 10 worker threads of num / W writes per one-second cycle, for `duration`
// cycles (0: without end); returns when every worker is done. A size, num or duration that
// does not parse, a negative size, or a size above MaxNormPerfSize prints one error line and
// starts nothing.
void NormPerf(std::string_view privkey, std::string_view size, std::string_view num,
              std::string_view duration);

// n letters of kLetters drawn from `r` under one lock.
std::string RandStringBytes(size_t n);

}  // namespace tool

#endif  // CHAINPERF_TOOL_NORM_H_
