// The process-wide driver registry: Register and New.
#include <openssl/crypto.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/abort.h"
#include "common/crypto/crypto.h"
#include "common/crypto/ed25519/ed25519.h"
#include "common/crypto/random.h"
#include "common/crypto/secp256k1/secp256k1.h"
#include "common/quote.h"

namespace common::crypto {
namespace {

// OpenSSL stays usable until the process is gone. Batch verification returns at the first
// failure without waiting for the checks still running on its workers, so a program may exit
// while a worker is inside OpenSSL; OpenSSL's own exit handler would free its locks and
// providers under that worker. OpenSSL is therefore set up here, before main, without that
// handler (the system reclaims its memory at exit), like every singleton of this library,
// which is never destroyed either.
[[maybe_unused]] const bool kOpenSslKeptUntilExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct Registry {
  // Guards `drivers` for registration and lookup; held only for the map access.
  std::mutex driverMutex;
  std::map<std::string, CryptoPtr, std::less<>> drivers;
};

void registerLocked(Registry& registry, std::string_view name, CryptoPtr driver) {
  if (driver == nullptr) Abort("crypto: Register driver is nil");
  if (registry.drivers.contains(name)) {
    Abort(std::string("crypto: Register called twice for driver ").append(name));
  }
  registry.drivers.emplace(std::string(name), std::move(driver));
}

// Created on first use, so no caller can see the registry before the built-in drivers are in
// it, whatever the static initialisation order, and static linking cannot drop them.
Registry& registry() {
  static Registry* const instance = [] {
    auto* r = new Registry;  // never destroyed: drivers outlive every static user
    // The random source is seeded before any driver exists that could draw from it.
    internal::gRandInfo();
    registerLocked(*r, "ed25519", ed25519::NewDriver());
    registerLocked(*r, "secp256k1", secp256k1::NewDriver());
    return r;
  }();
  return *instance;
}

}  // namespace

void Register(std::string_view name, CryptoPtr driver) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.driverMutex);
  registerLocked(r, name, std::move(driver));
}

Result<CryptoPtr> New(std::string_view name) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.driverMutex);
    if (auto it = r.drivers.find(name); it != r.drivers.end()) return {it->second, Error()};
  }
  return {nullptr, Error::New("unknown driver " + common::Quote(name))};
}

}  // namespace common::crypto
