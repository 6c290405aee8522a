#include "common/crypto/secp256k1/secp256k1.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/abort.h"
#include "common/crypto/secp256k1/context.h"
#include "common/crypto/secp256k1/der.h"
#include "common/hex.h"

namespace common::crypto::secp256k1 {
namespace {

constexpr Error::Rep kInvalidPrivKeyByte{"invalid priv key byte"};
constexpr Error::Rep kInvalidPubKeyByte{"invalid pub key byte"};

// Longest DER form of (r, s): two 33-byte integers with their headers.
constexpr size_t kMaxDerSize = 72;

const uint8_t* asBytes(std::string_view b) { return reinterpret_cast<const uint8_t*>(b.data()); }

std::string asString(const uint8_t* b, size_t len) {
  return std::string(reinterpret_cast<const char*>(b), len);
}

}  // namespace

constinit const Error ErrInvalidPrivKeyByte{kInvalidPrivKeyByte};
constinit const Error ErrInvalidPubKeyByte{kInvalidPubKeyByte};

CryptoPtr NewDriver() { return std::make_shared<const Secp256k1Driver>(); }

bool IsUsablePrivKey(std::string_view b) {
  return b.size() == kPrivKeySize && secp256k1_ec_seckey_verify(Context(), asBytes(b)) == 1;
}

Result<PrivKeyPtr> Secp256k1Driver::GenKey() const {
  std::string b = CRandBytes(kPrivKeySize);
  auto key = std::make_shared<const PrivKeySecp256k1>(
      std::span<const uint8_t, kPrivKeySize>(asBytes(b), kPrivKeySize));
  OPENSSL_cleanse(b.data(), b.size());
  return {std::move(key), Error()};
}

Result<PrivKeyPtr> Secp256k1Driver::PrivKeyFromBytes(std::string_view b) const {
  if (b.size() != kPrivKeySize) return {nullptr, ErrInvalidPrivKeyByte};
  return {std::make_shared<const PrivKeySecp256k1>(
              std::span<const uint8_t, kPrivKeySize>(asBytes(b), kPrivKeySize)),
          Error()};
}

Result<PubKeyPtr> Secp256k1Driver::PubKeyFromBytes(std::string_view b) const {
  if (b.size() != kPubKeySize) return {nullptr, ErrInvalidPubKeyByte};
  return {std::make_shared<const PubKeySecp256k1>(
              std::span<const uint8_t, kPubKeySize>(asBytes(b), kPubKeySize)),
          Error()};
}

Result<SignaturePtr> Secp256k1Driver::SignatureFromBytes(std::string_view b) const {
  return {std::make_shared<const SignatureSecp256k1>(std::string(b)), Error()};
}

PrivKeySecp256k1::PrivKeySecp256k1(std::span<const uint8_t, kPrivKeySize> key) {
  std::copy(key.begin(), key.end(), key_.begin());
}

PrivKeySecp256k1::~PrivKeySecp256k1() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::string PrivKeySecp256k1::Bytes() const { return asString(key_.data(), key_.size()); }

bool PrivKeySecp256k1::Equals(const PrivKey& other) const {
  const auto* o = dynamic_cast<const PrivKeySecp256k1*>(&other);
  return o != nullptr && CRYPTO_memcmp(o->key_.data(), key_.data(), key_.size()) == 0;
}

PubKeyPtr PrivKeySecp256k1::PubKey() const {
  const secp256k1_context* ctx = Context();
  std::array<uint8_t, kPubKeySize> bytes{};
  secp256k1_pubkey point;
  if (!secp256k1_ec_pubkey_create(ctx, &point, key_.data())) {
    // 0 or n and above has no point d·G; 33 zero bytes never decode, so nothing verifies.
    return std::make_shared<const PubKeySecp256k1>(bytes);
  }
  size_t len = bytes.size();
  secp256k1_ec_pubkey_serialize(ctx, bytes.data(), &len, &point, SECP256K1_EC_COMPRESSED);
  return std::make_shared<const PubKeySecp256k1>(bytes, point);
}

SignaturePtr PrivKeySecp256k1::Sign(std::string_view msg) const {
  const secp256k1_context* ctx = Context();
  const Digest256 digest = Sha256Digest(msg);
  secp256k1_ecdsa_signature sig;
  // RFC 6979 with HMAC-SHA-256; the library yields low S and draws the next RFC 6979 nonce
  // itself when r or s would be zero, so a zero r or s never comes back from it.
  if (!secp256k1_ecdsa_sign(ctx, &sig, digest.data(), key_.data(), secp256k1_nonce_function_rfc6979,
                            nullptr)) {
    const bool key_ok = secp256k1_ec_seckey_verify(ctx, key_.data()) == 1;
    Abort(std::string("Error signing secp256k1") +
          (key_ok ? "nonce generation failed" : "invalid private key"));
  }
  uint8_t der[kMaxDerSize];
  size_t len = sizeof(der);
  secp256k1_ecdsa_signature_serialize_der(ctx, der, &len, &sig);
  return std::make_shared<const SignatureSecp256k1>(asString(der, len));
}

PubKeySecp256k1::PubKeySecp256k1(std::span<const uint8_t, kPubKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  // At 33 bytes the library takes only the compressed form: prefix 02 or 03, X below p, X on
  // the curve (the tests hold it to that).
  valid_ = secp256k1_ec_pubkey_parse(Context(), &point_, bytes_.data(), bytes_.size()) == 1;
  if (!valid_) std::memset(&point_, 0, sizeof(point_));
}

PubKeySecp256k1::PubKeySecp256k1(std::span<const uint8_t, kPubKeySize> bytes,
                                 const secp256k1_pubkey& point)
    : valid_(true), point_(point) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

std::string PubKeySecp256k1::Bytes() const { return asString(bytes_.data(), bytes_.size()); }

bool PubKeySecp256k1::Equals(const crypto::PubKey& other) const {
  const auto* o = dynamic_cast<const PubKeySecp256k1*>(&other);
  return o != nullptr && o->bytes_ == bytes_;
}

std::string PubKeySecp256k1::KeyString() const {
  return Bytes2HexUpper(
      std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

std::string PubKeySecp256k1::String() const { return "PubKeySecp256k1{" + KeyString() + "}"; }

bool PubKeySecp256k1::VerifyBytes(std::string_view msg, const Signature& sig) const {
  const Signature* s = &sig;
  if (const auto* wrapper = dynamic_cast<const SignatureS*>(s)) s = &wrapper->inner();
  const auto* ours = dynamic_cast<const SignatureSecp256k1*>(s);
  if (ours == nullptr || !valid_) return false;

  CompactSignature rs;
  if (!ParseDer(ours->bytes(), &rs)) return false;
  const secp256k1_context* ctx = Context();
  secp256k1_ecdsa_signature parsed;
  // Cannot fail: ParseDer guarantees 1 <= r, s < n.
  if (!secp256k1_ecdsa_signature_parse_compact(ctx, &parsed, rs.data())) return false;
  // The library verifies low S only; a high S is as valid a signature here.
  secp256k1_ecdsa_signature_normalize(ctx, &parsed, &parsed);
  const Digest256 digest = Sha256Digest(msg);
  return secp256k1_ecdsa_verify(ctx, &parsed, digest.data(), &point_) == 1;
}

}  // namespace common::crypto::secp256k1
