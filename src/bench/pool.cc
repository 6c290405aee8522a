#include "bench/pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "common/sha256.h"

namespace bench {
namespace {

void Put(std::string* out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*out)[at + i] = static_cast<char>(v >> (8 * i));
}

uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// a * b + c, or nothing when it does not fit in 64 bits.
std::optional<uint64_t> MulAdd(uint64_t a, uint64_t b, uint64_t c) {
  if (b != 0 && a > (kMax - c) / b) return std::nullopt;
  return a * b + c;
}

// The header of the first `bytes` of a file of `file_size` bytes, or what is wrong with it,
// to follow "the pool P ".
common::Result<PoolHeader> ParseHeader(std::string_view bytes, uint64_t file_size) {
  const auto fail = [](std::string why) {
    return common::Result<PoolHeader>{{}, common::Error::New(std::move(why))};
  };
  const auto damaged = [&](const std::string& what) {
    return fail("is damaged: its header " + what);
  };
  const uint32_t version = static_cast<uint32_t>(Get(bytes, 8, 4));
  if (version != kPoolVersion && version != 1) {
    return fail("has format version " + std::to_string(version) +
                "; this chainperf reads versions 1 to " + std::to_string(kPoolVersion));
  }
  const size_t fixed = version == 1 ? kFixedHeaderBytesV1 : kFixedHeaderBytes;
  if (file_size < fixed) {
    return fail("is truncated: " + std::to_string(file_size) + " bytes, shorter than a header");
  }
  PoolHeader h;
  h.version = version;
  if (version >= 2) {
    h.seed = Get(bytes, 88, 8);
    const std::string_view text = bytes.substr(96, kKeyChoiceBytes);
    const std::string_view choice = text.substr(0, text.find('\0'));
    std::optional<KeyChoice> c = ParseKeyChoiceText(choice);
    if (!c || text.find_first_not_of('\0', choice.size()) != text.npos) {
      return damaged("names no key choice");
    }
    h.key_choice = std::move(*c);
  }
  const uint64_t header_bytes = Get(bytes, 12, 4);
  const std::string_view workload = bytes.substr(16, kWorkloadBytes);
  h.workload = std::string(workload.substr(0, workload.find('\0')));
  h.count = Get(bytes, 32, 8);
  h.stride = Get(bytes, 40, 8);
  h.created_unix_ns = static_cast<int64_t>(Get(bytes, 48, 8));
  h.expire = static_cast<int64_t>(Get(bytes, 56, 8));
  h.value_size = Get(bytes, 64, 8);
  h.shard_index = static_cast<uint32_t>(Get(bytes, 72, 4));
  h.shard_count = static_cast<uint32_t>(Get(bytes, 76, 4));
  const uint64_t key_count = Get(bytes, 80, 4);
  const uint64_t key_bytes = Get(bytes, 84, 4);
  if (h.workload.empty() || workload.find_first_not_of('\0', h.workload.size()) != workload.npos) {
    return damaged("names no workload");
  }
  for (char ch : h.workload) {
    if (ch < 'a' || ch > 'z') return damaged("names no workload");
  }
  if (h.shard_count == 0 || h.shard_index >= h.shard_count) {
    return damaged("has shard " + std::to_string(h.shard_index) + "/" +
                   std::to_string(h.shard_count));
  }
  if (h.stride < kRecordHeadBytes + 1 || h.stride % 8 != 0) {
    return damaged("has a record size of " + std::to_string(h.stride));
  }
  if (key_count == 0 || key_bytes == 0 || key_bytes > 1024 || key_count > (1u << 20)) {
    return damaged("has " + std::to_string(key_count) + " keys of " + std::to_string(key_bytes) +
                   " bytes");
  }
  const uint64_t keys_end = fixed + key_count * key_bytes;
  if (header_bytes != (keys_end + 7) / 8 * 8) {
    return damaged("has a length of " + std::to_string(header_bytes));
  }
  if (file_size < header_bytes) {
    return fail("is truncated: " + std::to_string(file_size) + " bytes, shorter than its header");
  }
  for (uint64_t i = 0; i < key_count; ++i) {
    h.pubkeys.emplace_back(bytes.substr(fixed + i * key_bytes, key_bytes));
  }
  const std::optional<uint64_t> records = MulAdd(h.count, h.stride, header_bytes);
  if (!records || *records > kMax - kChecksumBytes) {
    return damaged("promises more than a file can hold");
  }
  const uint64_t want = *records + kChecksumBytes;
  if (file_size < want) {
    return fail("is truncated: " + std::to_string(file_size) + " bytes of the " +
                std::to_string(want) + " its header promises");
  }
  if (file_size > want) {
    return fail("is damaged: " + std::to_string(file_size) + " bytes where its header promises " +
                std::to_string(want));
  }
  return {std::move(h), {}};
}

}  // namespace

size_t PoolHeader::fixed_bytes() const {
  return version == 1 ? kFixedHeaderBytesV1 : kFixedHeaderBytes;
}

size_t PoolHeader::header_bytes() const {
  const size_t key_bytes = pubkeys.empty() ? 0 : pubkeys[0].size();
  return (fixed_bytes() + pubkeys.size() * key_bytes + 7) / 8 * 8;
}

std::string PoolHeader::Encode() const {
  std::string out(header_bytes(), '\0');
  out.replace(0, kPoolMagic.size(), kPoolMagic);
  Put(&out, 8, version, 4);
  Put(&out, 12, header_bytes(), 4);
  out.replace(16, workload.size(), workload);
  Put(&out, 32, count, 8);
  Put(&out, 40, stride, 8);
  Put(&out, 48, static_cast<uint64_t>(created_unix_ns), 8);
  Put(&out, 56, static_cast<uint64_t>(expire), 8);
  Put(&out, 64, value_size, 8);
  Put(&out, 72, shard_index, 4);
  Put(&out, 76, shard_count, 4);
  Put(&out, 80, pubkeys.size(), 4);
  Put(&out, 84, pubkeys.empty() ? 0 : pubkeys[0].size(), 4);
  if (version >= 2) {
    Put(&out, 88, seed, 8);
    const std::string choice = KeyChoiceText(key_choice);
    out.replace(96, std::min(choice.size(), kKeyChoiceBytes), choice, 0, kKeyChoiceBytes);
  }
  size_t at = fixed_bytes();
  for (const std::string& key : pubkeys) {
    out.replace(at, key.size(), key);
    at += key.size();
  }
  return out;
}

uint64_t PoolStride(size_t max_encoded) { return (kRecordHeadBytes + max_encoded + 7) / 8 * 8; }

common::Result<std::shared_ptr<const Pool>> Pool::Open(const std::string& path) {
  using R = common::Result<std::shared_ptr<const Pool>>;
  const auto fail = [&](const std::string& why) {
    return R{nullptr, common::Error::New("the pool " + path + " " + why)};
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return R{nullptr,
             common::Error::New("cannot read the pool " + path + ": " + std::strerror(errno))};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return R{nullptr, common::Error::New("cannot read the pool " + path + ": not a file")};
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // Read ahead whole: the checksum reads every page now, and the run then finds them mapped.
  void* map =
      size == 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  const int map_errno = errno;
  close(fd);
  if (size == 0) return R{nullptr, common::Error::New(path + " is not a chainperf pool")};
  if (map == MAP_FAILED) {
    return R{nullptr,
             common::Error::New("cannot read the pool " + path + ": " + std::strerror(map_errno))};
  }
  std::shared_ptr<Pool> pool(new Pool(path, static_cast<const char*>(map), size));
  const std::string_view all(pool->map_, size);
  if (size < 12 || all.substr(0, kPoolMagic.size()) != kPoolMagic) {
    return R{nullptr, common::Error::New(path + " is not a chainperf pool")};
  }
  common::Result<PoolHeader> header = ParseHeader(all, size);
  if (header.err) return fail(header.err.str());
  pool->header_ = std::move(header.value);
  pool->records_ = pool->header_.header_bytes();
  const size_t body = size - kChecksumBytes;
  if (common::Sha256(all.substr(0, body)) != all.substr(body)) {
    return fail("is damaged: its checksum does not match its contents");
  }
  const uint64_t longest = pool->header_.stride - kRecordHeadBytes;
  const size_t records = pool->records_;
  for (uint64_t i = 0; i < pool->header_.count; ++i) {
    const uint64_t length = Get(all, records + i * pool->header_.stride + 32, 4);
    if (length == 0 || length > longest) {
      return fail("is damaged: record " + std::to_string(i) + " has a length of " +
                  std::to_string(length));
    }
  }
  return R{std::move(pool), {}};
}

Pool::~Pool() { munmap(const_cast<char*>(map_), size_); }

std::string_view Pool::Transaction(uint64_t i) const {
  const char* record = map_ + records_ + i * header_.stride;
  return {record + kRecordHeadBytes, static_cast<size_t>(Get({record + 32, 4}, 0, 4))};
}

std::string_view Pool::Hash(uint64_t i) const { return {map_ + records_ + i * header_.stride, 32}; }

}  // namespace bench
