// The secp256k1 signature scheme: ECDSA over secp256k1 with SHA-256 of the message, RFC 6979
// deterministic nonces, low-S DER signatures and 33-byte compressed public keys.
//
// Private keys are 32 bytes used as given: neither reduced modulo the group order n nor
// checked. A key the curve arithmetic cannot use (0, or n and above) stays a valid object:
// its PubKey is 33 zero bytes, which no verification accepts, and its Sign aborts with
// "Error signing secp256k1invalid private key" (an unusable signing key is a programming or
// input error the caller must not go on with; a random key is unusable with probability
// about 2^-128).
//
// Thread-safe: the driver is stateless and all keys and signatures are immutable.
#ifndef CHAINPERF_COMMON_CRYPTO_SECP256K1_SECP256K1_H_
#define CHAINPERF_COMMON_CRYPTO_SECP256K1_SECP256K1_H_

#include <secp256k1.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/crypto/crypto.h"
#include "common/crypto/secp256k1/signature.h"
#include "common/error.h"

namespace common::crypto::secp256k1 {

inline constexpr size_t kPrivKeySize = 32;
inline constexpr size_t kPubKeySize = 33;

// "invalid priv key byte": PrivKeyFromBytes of other than 32 bytes.
extern const Error ErrInvalidPrivKeyByte;
// "invalid pub key byte": PubKeyFromBytes of other than 33 bytes.
extern const Error ErrInvalidPubKeyByte;

// The driver registered as "secp256k1".
CryptoPtr NewDriver();

// True when `b` is 32 bytes holding a scalar the curve arithmetic can use as a private key:
// not zero and below the group order n. PrivKeyFromBytes takes any 32 bytes; a key that fails
// here has the zero public key and aborts when it signs, so callers that take a key from
// outside check it first.
bool IsUsablePrivKey(std::string_view b);

class Secp256k1Driver final : public Crypto {
 public:
  // A key of CRandBytes(32), as the bytes come; never an error.
  Result<PrivKeyPtr> GenKey() const override;
  // A copy of `b` when it has 32 bytes, else ErrInvalidPrivKeyByte.
  Result<PrivKeyPtr> PrivKeyFromBytes(std::string_view b) const override;
  // A copy of `b` when it has 33 bytes (the point is checked only when verifying), else
  // ErrInvalidPubKeyByte.
  Result<PubKeyPtr> PubKeyFromBytes(std::string_view b) const override;
  // A SignatureSecp256k1 of `b`, any bytes; never an error.
  Result<SignaturePtr> SignatureFromBytes(std::string_view b) const override;
};

class PrivKeySecp256k1 final : public PrivKey {
 public:
  explicit PrivKeySecp256k1(std::span<const uint8_t, kPrivKeySize> key);
  ~PrivKeySecp256k1() override;  // wipes the key

  std::string Bytes() const override;
  // True when `other` is a PrivKeySecp256k1 with the same bytes (compared in constant time).
  bool Equals(const PrivKey& other) const override;
  // The compressed point d·G; 33 zero bytes for an unusable key.
  PubKeyPtr PubKey() const override;
  // The DER signature of SHA-256(msg), deterministic and low-S, at most 71 bytes. Aborts with
  // "Error signing secp256k1" and a reason for an unusable key.
  SignaturePtr Sign(std::string_view msg) const override;
  // Always "PrivKeySecp256k1{*****}": the key never reaches a log.
  std::string String() const { return "PrivKeySecp256k1{*****}"; }

 private:
  std::array<uint8_t, kPrivKeySize> key_;
};

class PubKeySecp256k1 final : public crypto::PubKey {
 public:
  // Keeps the bytes as given; whether they decode to a curve point is decided here, once.
  explicit PubKeySecp256k1(std::span<const uint8_t, kPubKeySize> bytes);
  // A key whose point is already known (from a private key).
  PubKeySecp256k1(std::span<const uint8_t, kPubKeySize> bytes, const secp256k1_pubkey& point);

  std::string Bytes() const override;
  // True when `other` is a PubKeySecp256k1 with the same 33 bytes.
  bool Equals(const crypto::PubKey& other) const override;
  // The 33 bytes as 66 uppercase hex digits.
  std::string KeyString() const override;
  // True when `sig` (or the signature a SignatureS holds) is a SignatureSecp256k1 whose bytes
  // follow the DER rules of der.h and verify, high S included, for SHA-256(msg) under this
  // key; false when the key bytes are not a compressed point (prefix 02 or 03, X below the
  // field prime, X on the curve).
  bool VerifyBytes(std::string_view msg, const Signature& sig) const override;
  // "PubKeySecp256k1{" + KeyString() + "}".
  std::string String() const;

 private:
  std::array<uint8_t, kPubKeySize> bytes_;
  bool valid_ = false;      // whether bytes_ decode to a curve point
  secp256k1_pubkey point_;  // the decoded point when valid_
};

}  // namespace common::crypto::secp256k1

#endif  // CHAINPERF_COMMON_CRYPTO_SECP256K1_SECP256K1_H_
