// Wire-format primitives shared by the reflection codec (codec_reflect.cc), the typed codec
// that protoc-gen-canon generates for every schema message, and protoc-gen-canon itself. A
// target of its own (types_wire) under the generated code. Internal to the codec: use codec.h.
#ifndef CHAINPERF_TYPES_WIRE_H_
#define CHAINPERF_TYPES_WIRE_H_

#include <google/protobuf/message.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace types::wire {

// Nesting depth at which decoding stops with an error instead of recursing further (the
// public name is types::kMaxDepth in codec.h).
inline constexpr int kMaxDepth = 100;
inline constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;

enum WireType : uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

inline constexpr common::Error::Rep kTruncatedRep{"proto: unexpected end of input"};
inline constexpr common::Error::Rep kBadVarintRep{"proto: integer overflow in varint"};
inline constexpr common::Error::Rep kBadWireTypeRep{"proto: cannot parse invalid wire-format data"};
inline constexpr common::Error::Rep kWrongWireTypeRep{"proto: field has the wrong wire type"};
inline constexpr common::Error::Rep kBadFieldNumberRep{"proto: invalid field number"};
inline constexpr common::Error::Rep kBadLengthRep{"proto: invalid length"};
inline constexpr common::Error::Rep kTooDeepRep{"proto: exceeded maximum recursion depth"};
inline constexpr common::Error::Rep kBadGroupRep{"proto: mismatched end group"};
inline constinit const common::Error ErrTruncated{kTruncatedRep};
inline constinit const common::Error ErrBadVarint{kBadVarintRep};
inline constinit const common::Error ErrBadWireType{kBadWireTypeRep};
inline constinit const common::Error ErrWrongWireType{kWrongWireTypeRep};
inline constinit const common::Error ErrBadFieldNumber{kBadFieldNumberRep};
inline constinit const common::Error ErrBadLength{kBadLengthRep};
inline constinit const common::Error ErrTooDeep{kTooDeepRep};
inline constinit const common::Error ErrBadGroup{kBadGroupRep};

inline uint32_t VarintSize(uint64_t v) {
  return static_cast<uint32_t>((std::bit_width(v | 1) + 6) / 7);
}

// The size of a length-delimited value of `n` bytes without its tag.
inline uint64_t LengthDelimitedSize(uint64_t n) { return VarintSize(n) + n; }

inline char* WriteVarint(uint64_t v, char* p) {
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

inline char* WriteBytes(std::string_view s, char* p) {
  p = WriteVarint(s.size(), p);
  if (!s.empty()) __builtin_memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Sizes of the present sub-messages of one message tree, in pre-order: the sizing pass
// appends them and the writing pass consumes them for the length prefixes.
using SizeList = std::vector<uint64_t>;

// Reads the wire format from a byte range; every method fails instead of reading past `end`.
struct Reader {
  const char* p;

  [[nodiscard]] common::Error ReadVarint(const char* end, uint64_t* out) {
    // Fast path: one byte.
    if (p < end && static_cast<uint8_t>(*p) < 0x80) {
      *out = static_cast<uint8_t>(*p++);
      return {};
    }
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p >= end) return ErrTruncated;
      const auto b = static_cast<uint8_t>(*p++);
      if (shift == 63 && b > 1) return ErrBadVarint;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (b < 0x80) {
        *out = v;
        return {};
      }
    }
    return ErrBadVarint;
  }

  // Reads a length prefix and checks the body lies within `end`.
  [[nodiscard]] common::Error ReadLength(const char* end, const char** body_end) {
    uint64_t len = 0;
    if (auto err = ReadVarint(end, &len)) return err;
    if (len > static_cast<uint64_t>(end - p)) return len > INT32_MAX ? ErrBadLength : ErrTruncated;
    *body_end = p + len;
    return {};
  }

  [[nodiscard]] common::Error ReadBytes(const char* end, std::string_view* out) {
    const char* body_end = nullptr;
    if (auto err = ReadLength(end, &body_end)) return err;
    *out = std::string_view(p, static_cast<size_t>(body_end - p));
    p = body_end;
    return {};
  }

  [[nodiscard]] common::Error ReadFixed(const char* end, int bytes, uint64_t* out) {
    if (end - p < bytes) return ErrTruncated;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    }
    p += bytes;
    *out = v;
    return {};
  }

  // Reads a tag; fails on field number 0 or above the maximum and on wire types 6 and 7.
  [[nodiscard]] common::Error ReadTag(const char* end, uint32_t* number, uint32_t* wire) {
    uint64_t key = 0;
    if (auto err = ReadVarint(end, &key)) return err;
    *wire = static_cast<uint32_t>(key & 7);
    const uint64_t n = key >> 3;
    if (n == 0 || n > kMaxFieldNumber) return ErrBadFieldNumber;
    if (*wire == 6 || *wire == 7) return ErrBadWireType;
    *number = static_cast<uint32_t>(n);
    return {};
  }

  // Skips the value of an unknown field. Groups count towards the depth limit.
  [[nodiscard]] common::Error Skip(uint32_t wire, uint32_t number, int depth, const char* end) {
    uint64_t ignored = 0;
    switch (wire) {
      case kVarint:
        return ReadVarint(end, &ignored);
      case kFixed64:
        return ReadFixed(end, 8, &ignored);
      case kFixed32:
        return ReadFixed(end, 4, &ignored);
      case kLengthDelimited: {
        const char* body_end = nullptr;
        if (auto err = ReadLength(end, &body_end)) return err;
        p = body_end;
        return {};
      }
      case kStartGroup: {
        if (depth + 1 > kMaxDepth) return ErrTooDeep;
        while (true) {
          uint32_t n = 0, w = 0;
          if (auto err = ReadTag(end, &n, &w)) return err;
          if (w == kEndGroup) return n == number ? common::Error() : ErrBadGroup;
          if (auto err = Skip(w, n, depth + 1, end)) return err;
        }
      }
      default:  // an end group without a start
        return ErrBadGroup;
    }
  }
};

// The typed codec of one schema message, generated by protoc-gen-canon.
struct TypedCodec {
  uint64_t (*size)(const google::protobuf::Message& m, SizeList* sizes);
  char* (*write)(const google::protobuf::Message& m, const uint64_t** sizes, char* p);
  common::Error (*merge)(google::protobuf::Message* m, Reader* r, int depth, const char* end);
};

// The reflection codec (codec_reflect.cc), usable for any message.
uint64_t ReflectSize(const google::protobuf::Message& m, SizeList* sizes);
char* ReflectWrite(const google::protobuf::Message& m, const uint64_t** sizes, char* p);
common::Error ReflectMerge(google::protobuf::Message* m, Reader* r, int depth, const char* end);

// The codec used for a message type: the typed one of a schema message, otherwise reflection.
const TypedCodec& CodecFor(const google::protobuf::Descriptor* d);

// The reflection codec as a TypedCodec, for tests that compare the two.
const TypedCodec& ReflectionCodec();

}  // namespace types::wire

#endif  // CHAINPERF_TYPES_WIRE_H_
