#include "types/norm_write.h"

#include <string>

#include "executor.pb.h"
#include "types/codec.h"
#include "types/executor.h"

namespace types {

Transaction NormWrite(std::string_view key, std::string_view value, int64_t nonce) {
  NormAction action;
  action.set_ty(NormActionPut);
  NormPut* put = action.mutable_nput();
  put->set_key(std::string(key));
  put->set_value(std::string(value));

  Transaction tx;
  tx.set_execer(std::string(kNormExecer));
  tx.set_payload(Encode(action));
  tx.set_fee(kNormWriteFee);
  tx.set_nonce(nonce);
  return tx;
}

}  // namespace types
