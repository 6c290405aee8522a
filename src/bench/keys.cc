/*
 * Reads one hex private key from a file or an environment value and derives a run's further
 * signing keys from it. LoadKeys trims and decodes the text, then calls DeriveKey for each key
 * number above 0. Text and key bytes are wiped after use, and a failure comes back as an error
 * string with no keys.
 */
#include "bench/keys.h"

#include <fstream>

#include "client/privkey.h"
#include "common/sha256.h"

namespace bench {
namespace {

// Takes its argument by value so that it has a copy of its own to wipe. Text of blanks alone gives
// "".
std::string Trimmed(std::string s) {
  const char* kBlank = " \t\r\n";
  const size_t from = s.find_first_not_of(kBlank);
  if (from == std::string::npos) return "";
  const size_t to = s.find_last_not_of(kBlank);
  std::string out = s.substr(from, to - from + 1);
  common::crypto::Wipe(&s);
  return out;
}

}  // namespace

std::string DeriveKey(std::string_view base, uint64_t j) {
  std::string input = "chainperf bench key";
  input.append(base);
  // Eight bytes whatever the number, so its width is fixed: j = 258 appends six zero bytes, then 1
  // and 2.
  for (int shift = 56; shift >= 0; shift -= 8) input.push_back(static_cast<char>(j >> shift));
  std::string key = common::Sha256(input);
  while (!client::IsUsablePrivKey(key)) key = common::Sha256(key);
  common::crypto::Wipe(&input);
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
      out.error = "cannot read the key file " + key_file;
      return out;
    }
    std::string line;
    while (std::getline(in, line)) {
      text = Trimmed(line);
      common::crypto::Wipe(&line);
      if (!text.empty()) break;
    }
  } else if (env_value != nullptr) {
    source = "CHAINPERF_PRIVKEY";
    text = Trimmed(env_value);
  } else {
    out.error = "no private key: give --key-file PATH or set CHAINPERF_PRIVKEY";
    return out;
  }
  auto [given, err] = client::DecodePrivKey(text);
  common::crypto::Wipe(&text);
  if (err) {
    out.error =
        "the private key of " + source + " is unusable: want 64 hex digits of a secp256k1 key";
    return out;
  }
  std::string bytes = given->Bytes();
  for (int i = 0; i < count; ++i) {
    // With count 4, shard 0 takes numbers 0 to 3 and shard 2 takes 8 to 11.
    const uint64_t j = static_cast<uint64_t>(shard.index) * count + i;
    if (j == 0) {
      out.keys.push_back(given);
      continue;
    }
    std::string key_bytes = DeriveKey(bytes, j);
    auto [key, key_err] = client::PrivKeyOfBytes(key_bytes);
    common::crypto::Wipe(&key_bytes);
    if (key_err) {
      out.error = std::string(key_err.message());
      // The keys made so far go too, so an error never comes with a partial list.
      out.keys.clear();
      break;
    }
    out.keys.push_back(std::move(key));
  }
  common::crypto::Wipe(&bytes);
  return out;
}

}  // namespace bench
