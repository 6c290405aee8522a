#include "report/run.h"

#include <algorithm>
#include <utility>

#include "common/status_code.h"

namespace report {

std::string_view StatusCodeName(int code) {
  if (code < 0 || code >= kStatusCodes) return kOtherText;
  return common::StatusCodeName(code);
}

std::vector<FailureCount> Failures(const Totals& totals) {
  std::vector<FailureCount> out;
  for (int code = 0; code < kStatusSlots; ++code) {
    if (totals.failed_by_code[code] == 0) continue;
    out.push_back({code, StatusCodeName(code), totals.failed_by_code[code]});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FailureCount& a, const FailureCount& b) { return a.count > b.count; });
  return out;
}

std::vector<std::string> RedactPrivateKey(
    std::vector<std::string> args, size_t index,
    const std::function<std::optional<std::string>(std::string_view priv)>& public_key_of) {
  if (index >= args.size()) return args;
  std::optional<std::string> pub = public_key_of ? public_key_of(args[index]) : std::nullopt;
  args[index] = pub ? std::move(*pub) : std::string("(private key)");
  return args;
}

}  // namespace report
