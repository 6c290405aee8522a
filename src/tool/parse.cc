#include "tool/parse.h"

#include <cmath>
#include <limits>

#include "common/number.h"
#include "common/quote.h"

namespace tool {
namespace {

common::Error NumError(std::string_view fn, std::string_view text, common::NumberError kind) {
  std::string msg = "strconv.";
  msg.append(fn).append(": parsing ").append(common::Quote(text)).append(": ");
  msg.append(kind == common::NumberError::kRange ? "value out of range" : "invalid syntax");
  return common::Error::New(std::move(msg));
}

}  // namespace

common::Result<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  if (auto kind = common::ParseInt64(text, &value); kind != common::NumberError::kNone) {
    return {0, NumError("ParseInt", text, kind)};
  }
  return {value, {}};
}

common::Error ParseInts(std::initializer_list<std::pair<std::string_view, int64_t*>> words) {
  for (const auto& [text, out] : words) {
    auto [value, err] = ParseInt(text);
    if (err) return err;
    *out = value;
  }
  return {};
}

common::Result<double> ParseFloat(std::string_view text) {
  double value = 0;
  if (auto kind = common::ParseDecimal(text, &value); kind != common::NumberError::kNone) {
    return {0, NumError("ParseFloat", text, kind)};
  }
  return {value, {}};
}

common::Result<int64_t> ParseAmount(std::string_view text) {
  auto [coins, err] = ParseFloat(text);
  if (err) return {0, err};
  // The largest step count whose units still fit: floor((2^63 - 1) / 10000).
  constexpr int64_t kMaxSteps = std::numeric_limits<int64_t>::max() / 10000;
  double steps = coins * 10000.0;
  if (!(std::fabs(steps) < static_cast<double>(kMaxSteps) + 1.0)) {
    return {0, common::Error::New("amount " + common::Quote(text) +
                                  " out of range: at most 92233720368.5477 coins either way")};
  }
  return {static_cast<int64_t>(steps) * 10000, {}};
}

}  // namespace tool
