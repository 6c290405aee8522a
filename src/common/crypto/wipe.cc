#include <openssl/crypto.h>

#include "common/crypto/crypto.h"

namespace common::crypto {

void Wipe(std::string* secret) { OPENSSL_cleanse(secret->data(), secret->size()); }

}  // namespace common::crypto
