#include "bench/keys.h"

#include <openssl/crypto.h>
#include <secp256k1.h>

#include <fstream>

#include "common/hex.h"
#include "common/sha256.h"

namespace bench {
namespace {

bool UsableScalar(std::string_view bytes) {
  return bytes.size() == 32 &&
         secp256k1_ec_seckey_verify(secp256k1_context_static,
                                    reinterpret_cast<const unsigned char*>(bytes.data())) == 1;
}

std::string Trimmed(std::string s) {
  const char* kBlank = " \t\r\n";
  const size_t from = s.find_first_not_of(kBlank);
  if (from == std::string::npos) return "";
  const size_t to = s.find_last_not_of(kBlank);
  std::string out = s.substr(from, to - from + 1);
  OPENSSL_cleanse(s.data(), s.size());
  return out;
}

}  // namespace

std::string DeriveKey(std::string_view base, uint64_t j) {
  std::string input = "chainperf bench key";
  input.append(base);
  for (int shift = 56; shift >= 0; shift -= 8) input.push_back(static_cast<char>(j >> shift));
  std::string key = common::Sha256(input);
  while (!UsableScalar(key)) key = common::Sha256(key);
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

LoadedKeys LoadKeys(const std::string& key_file, const char* env_value, int count,
                    ShardSpec shard) {
  LoadedKeys out;
  std::string text;
  std::string source;
  if (!key_file.empty()) {
    source = "--key-file " + key_file;
    std::ifstream in(key_file);
    if (!in) {
      out.error = "bench: cannot read the key file " + key_file;
      return out;
    }
    std::string line;
    while (std::getline(in, line)) {
      text = Trimmed(line);
      OPENSSL_cleanse(line.data(), line.size());
      if (!text.empty()) break;
    }
  } else if (env_value != nullptr) {
    source = "CHAINPERF_PRIVKEY";
    text = Trimmed(env_value);
  } else {
    out.error = "bench: no private key: give --key-file PATH or set CHAINPERF_PRIVKEY";
    return out;
  }
  auto [bytes, hex_err] = common::FromHex(text);
  OPENSSL_cleanse(text.data(), text.size());
  if (hex_err || !UsableScalar(bytes)) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    out.error = "bench: the private key of " + source +
                " is unusable: want 64 hex digits of a secp256k1 key";
    return out;
  }
  auto [driver, err] = common::crypto::New("secp256k1");
  if (err) {
    out.error = "bench: " + std::string(err.message());
    return out;
  }
  for (int i = 0; i < count; ++i) {
    const uint64_t j = static_cast<uint64_t>(shard.index) * count + i;
    std::string key_bytes = j == 0 ? bytes : DeriveKey(bytes, j);
    auto [key, key_err] = driver->PrivKeyFromBytes(key_bytes);
    OPENSSL_cleanse(key_bytes.data(), key_bytes.size());
    if (key_err) {
      out.error = "bench: " + std::string(key_err.message());
      out.keys.clear();
      break;
    }
    out.keys.push_back(std::move(key));
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

}  // namespace bench
