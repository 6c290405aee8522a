// common::crypto: the signature-scheme abstraction and the process-wide driver registry.
//
// A driver (`Crypto`) is one signature scheme. Users look a driver up by name with New() and
// then work only through the four abstract types below; they never name a scheme's classes.
// The built-in drivers "ed25519" and "secp256k1" are registered (in that order) on the first
// use of the registry, so they are present before any caller can look them up.
//
// Keys and signatures are immutable; every byte string they return is a fresh copy owned by
// the caller. Sameness of scheme is decided by the concrete class: objects of different
// schemes never compare equal and never verify under each other.
//
// Thread-safe: drivers, keys and signatures may be used by any number of threads at once;
// Register and New serialise on one mutex held only for the map access.
#ifndef CHAINPERF_COMMON_CRYPTO_CRYPTO_H_
#define CHAINPERF_COMMON_CRYPTO_CRYPTO_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/sha256.h"

namespace common::crypto {

class Signature {
 public:
  virtual ~Signature() = default;
  // The signature's byte form (copy).
  virtual std::string Bytes() const = 0;
  // True only when `other` is a signature of the same concrete class with identical bytes.
  virtual bool Equals(const Signature& other) const = 0;
  // Whether the signature counts as empty (meaning per scheme).
  virtual bool IsZero() const = 0;
  // A printable form (per scheme).
  virtual std::string String() const = 0;
};

class PubKey {
 public:
  virtual ~PubKey() = default;
  virtual std::string Bytes() const = 0;
  virtual bool Equals(const PubKey& other) const = 0;
  // The key bytes as uppercase hex, two digits a byte, no prefix.
  virtual std::string KeyString() const = 0;
  // True when `sig` is a valid signature of `msg` under this key. Every failure, a signature
  // of another scheme included, gives false.
  virtual bool VerifyBytes(std::string_view msg, const Signature& sig) const = 0;
};

class PrivKey {
 public:
  virtual ~PrivKey() = default;
  virtual std::string Bytes() const = 0;
  virtual bool Equals(const PrivKey& other) const = 0;
  // The matching public key.
  virtual std::shared_ptr<const crypto::PubKey> PubKey() const = 0;
  // The signature of `msg` under this key.
  virtual std::shared_ptr<const Signature> Sign(std::string_view msg) const = 0;
};

using PrivKeyPtr = std::shared_ptr<const PrivKey>;
using PubKeyPtr = std::shared_ptr<const PubKey>;
using SignaturePtr = std::shared_ptr<const Signature>;

// A driver: one signature scheme. Drivers hold no state.
class Crypto {
 public:
  virtual ~Crypto() = default;
  // A new random private key.
  virtual Result<PrivKeyPtr> GenKey() const = 0;
  // A private key rebuilt from its byte form; a null key and an error when `b` is unusable.
  virtual Result<PrivKeyPtr> PrivKeyFromBytes(std::string_view b) const = 0;
  // A public key rebuilt from its byte form; a null key and an error when `b` is unusable.
  virtual Result<PubKeyPtr> PubKeyFromBytes(std::string_view b) const = 0;
  // A signature rebuilt from its byte form.
  virtual Result<SignaturePtr> SignatureFromBytes(std::string_view b) const = 0;
};

using CryptoPtr = std::shared_ptr<const Crypto>;

// Adds `driver` under `name`. Aborts with "crypto: Register driver is nil" for a null driver
// and with "crypto: Register called twice for driver <name>" for a name already present.
void Register(std::string_view name, CryptoPtr driver);

// The driver registered under `name` (exact, case-sensitive), always the same shared object;
// otherwise a null driver and the error `unknown driver "<name>"` (name quoted with escapes).
[[nodiscard]] Result<CryptoPtr> New(std::string_view name);

// SHA-256 of `bytes` (32 bytes), for the drivers and the random source.
std::string Sha256(std::string_view bytes);

// The same digest written into a fixed array, without allocating (for the signing paths).
Digest256 Sha256Digest(std::string_view bytes);

// Overwrites the bytes of `secret` with zeros in a way the compiler keeps (for key material
// that passed through an ordinary string); the length is unchanged.
void Wipe(std::string* secret);

// `numBytes` bytes from the entropy-mixing random source. Aborts with "Panic on a Crisis"
// followed by the error text when the operating-system source fails.
std::string CRandBytes(size_t numBytes);

}  // namespace common::crypto

#endif  // CHAINPERF_COMMON_CRYPTO_CRYPTO_H_
