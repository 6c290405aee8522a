// The one way the tool turns a JSON document into text, for every output (reports, standard
// output, the figures of a run, a pool's summary, receipts).
//
// Texts come from the command line, paths and the node's answers, none of which need be UTF-8.
// A byte that is not part of valid UTF-8 becomes U+FFFD in the text, so the output is always
// valid JSON and writing it never ends the process (nlohmann's default dump throws). Other
// characters are written as they are (no \u escapes for non-ASCII).
//
// Header-only; pure and thread-safe.
#ifndef CHAINPERF_COMMON_JSON_TEXT_H_
#define CHAINPERF_COMMON_JSON_TEXT_H_

#include <nlohmann/json.hpp>
#include <string>

namespace common {

// `j` on one line (indent < 0) or laid out with `indent` spaces a level; no line feed at the end.
template <typename Json>
std::string JsonText(const Json& j, int indent = -1) {
  return j.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace common

#endif  // CHAINPERF_COMMON_JSON_TEXT_H_
