#include "devnode/kv_state.h"

#include <cstring>

#include "common/sha256.h"
#include "types/wire.h"

namespace devnode {
namespace {

using Sum = std::array<uint64_t, 4>;

Sum Contribution(std::string_view key, std::string_view value) {
  char length[10];
  std::string bytes(length, types::wire::WriteVarint(key.size(), length));
  bytes.append(key);
  bytes.append(value);
  common::Digest256 d = common::Sha256Digest(bytes);
  Sum out{};
  for (size_t limb = 0; limb < out.size(); ++limb) {
    for (size_t b = 0; b < 8; ++b) out[limb] |= uint64_t{d[limb * 8 + b]} << (8 * b);
  }
  return out;
}

void Add(Sum* sum, const Sum& x) {
  unsigned carry = 0;
  for (size_t i = 0; i < sum->size(); ++i) {
    uint64_t a = (*sum)[i];
    uint64_t r = a + x[i];
    unsigned c1 = r < a;
    uint64_t r2 = r + carry;
    unsigned c2 = r2 < r;
    (*sum)[i] = r2;
    carry = c1 | c2;
  }
}

void Subtract(Sum* sum, const Sum& x) {
  unsigned borrow = 0;
  for (size_t i = 0; i < sum->size(); ++i) {
    uint64_t a = (*sum)[i];
    uint64_t r = a - x[i];
    unsigned b1 = a < x[i];
    uint64_t r2 = r - borrow;
    unsigned b2 = r < borrow;
    (*sum)[i] = r2;
    borrow = b1 | b2;
  }
}

}  // namespace

void KvState::Put(std::string_view key, std::string_view value) {
  auto [stored, inserted] = pairs_.TryEmplace(std::string(key));
  if (!inserted) Subtract(&sum_, Contribution(key, *stored));
  stored->assign(value);
  Add(&sum_, Contribution(key, value));
}

std::optional<std::string> KvState::Get(std::string_view key) const {
  const std::string* value = pairs_.Find(std::string(key));
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::string KvState::Digest() const {
  std::string bytes(32, '\0');
  for (size_t limb = 0; limb < sum_.size(); ++limb) {
    for (size_t b = 0; b < 8; ++b) {
      bytes[limb * 8 + b] = static_cast<char>((sum_[limb] >> (8 * b)) & 0xff);
    }
  }
  return common::Sha256(bytes);
}

}  // namespace devnode
