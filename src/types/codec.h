// The canonical encoding of every schema message: the one way messages become bytes and back.
//
// Encoding: ordinary fields by ascending number; scalars left out at their default; a present
// sub-message written even when empty; the set oneof member after all ordinary fields (also
// when its sub-message is empty); repeated fields one tag per element; negative int32/int64 as
// ten-byte varints; unknown fields never written.
// Decoding: starts from a cleared message; fields in any order; the last scalar wins; repeated
// occurrences of a singular sub-message merge; each occurrence of a oneof member replaces it
// whole; unknown fields are skipped and dropped; a known field with the wrong wire type, a
// truncated or overlong input, the wire types 6 and 7 and nesting deeper than kMaxDepth fail.
// Text fields are not checked for UTF-8.
//
// Never hash or sign bytes from protobuf's own SerializeToString: it interleaves oneof members
// by number and keeps unknown fields.
//
// Thread-safe: the per-descriptor plans are built once and only read afterwards; each call
// only reads `msg` (Encode, Size) or writes the caller's message (Decode).
#ifndef CHAINPERF_TYPES_CODEC_H_
#define CHAINPERF_TYPES_CODEC_H_

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "types/wire.h"

namespace types {

// Nesting depth at which decoding stops with an error instead of recursing further.
using wire::kMaxDepth;

// Messages of 2^31 bytes or more cannot be encoded.
inline constexpr int64_t kMaxMessageSize = int64_t{1} << 31;

// The canonical bytes of `msg`. Aborts the process when the message is too large to encode
// (2^31 bytes or more), the one way encoding can fail.
std::string Encode(const google::protobuf::Message& msg);

// Appends the canonical bytes of `msg` to `*out`; same contract as Encode.
void EncodeAppend(const google::protobuf::Message& msg, std::string* out);

// The length of Encode(msg), computed without encoding.
int64_t Size(const google::protobuf::Message& msg);

// Clears `*msg` and decodes `data` into it. Returns an empty error on success. After a
// failure `*msg` holds nothing of its old content and possibly part of the new.
[[nodiscard]] common::Error Decode(std::string_view data, google::protobuf::Message* msg);

}  // namespace types

#endif  // CHAINPERF_TYPES_CODEC_H_
