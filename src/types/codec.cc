#include "types/codec.h"

#include <google/protobuf/descriptor.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "common/abort.h"
#include "types/wire.h"

namespace types::wire {
namespace gen {
// Defined by the files protoc-gen-canon writes, one per schema file.
using AddFn = void (*)(std::string_view, const TypedCodec*);
#define CHAINPERF_SCHEMA_FILE(stem) void Register_##stem(AddFn);
#include "schema_files.inc"
#undef CHAINPERF_SCHEMA_FILE
}  // namespace gen

namespace {

using TypedMap = std::unordered_map<std::string_view, const TypedCodec*>;

const TypedMap& Typed() {
  static const TypedMap* map = [] {
    static TypedMap* const target = new TypedMap;  // never destroyed: used until exit
    const gen::AddFn add = [](std::string_view name, const TypedCodec* codec) {
      target->emplace(name, codec);
    };
#define CHAINPERF_SCHEMA_FILE(stem) gen::Register_##stem(add);
#include "schema_files.inc"
#undef CHAINPERF_SCHEMA_FILE
    return target;
  }();
  return *map;
}

constexpr TypedCodec kReflection{ReflectSize, ReflectWrite, ReflectMerge};

}  // namespace

const TypedCodec& ReflectionCodec() { return kReflection; }

const TypedCodec& CodecFor(const google::protobuf::Descriptor* d) {
  // Each thread remembers its answers, so the hot path takes no lock.
  thread_local std::unordered_map<const google::protobuf::Descriptor*, const TypedCodec*> cache;
  auto it = cache.find(d);
  if (it != cache.end()) return *it->second;
  const TypedMap& typed = Typed();
  auto found = typed.find(d->full_name());
  // A message of another pool that merely shares a schema name must not take the typed path.
  const bool generated =
      found != typed.end() && d->file()->pool() == google::protobuf::DescriptorPool::generated_pool();
  const TypedCodec* codec = generated ? found->second : &kReflection;
  cache.emplace(d, codec);
  return *codec;
}

}  // namespace types::wire

namespace types {

void EncodeAppend(const google::protobuf::Message& msg, std::string* out) {
  const wire::TypedCodec& codec = wire::CodecFor(msg.GetDescriptor());
  thread_local wire::SizeList sizes;
  sizes.clear();
  const uint64_t n = codec.size(msg, &sizes);
  if (n >= static_cast<uint64_t>(kMaxMessageSize)) {
    common::Abort("proto: message " + msg.GetDescriptor()->full_name() + " is too large (" +
                  std::to_string(n) + " bytes)");
  }
  const size_t start = out->size();
  out->resize(start + n);
  const uint64_t* next = sizes.data();
  codec.write(msg, &next, out->data() + start);
}

std::string Encode(const google::protobuf::Message& msg) {
  std::string out;
  EncodeAppend(msg, &out);
  return out;
}

int64_t Size(const google::protobuf::Message& msg) {
  thread_local wire::SizeList sizes;
  sizes.clear();
  return static_cast<int64_t>(wire::CodecFor(msg.GetDescriptor()).size(msg, &sizes));
}

common::Error Decode(std::string_view data, google::protobuf::Message* msg) {
  msg->Clear();
  wire::Reader reader{data.data()};
  return wire::CodecFor(msg->GetDescriptor()).merge(msg, &reader, 0, data.data() + data.size());
}

}  // namespace types
