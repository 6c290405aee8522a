#include "tool/privkey.h"

#include "client/privkey.h"
#include "common/abort.h"

namespace tool {

common::crypto::PrivKeyPtr getprivkey(std::string_view privkey) {
  auto [key, err] = client::DecodePrivKey(privkey);
  if (err) common::Abort(err.message());
  return key;
}

}  // namespace tool
