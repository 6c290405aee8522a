// RunFromText, the reader of the bench reports `chainperf merge` takes from outside, on
// any bytes. Properties, against the contract in report/files/run_json.h:
//  - it gives a record or an error, and a syntax error says where: "not a JSON document: ...,
//    at byte N" with N within the text;
//  - a record it gives, written again with RunJson (laid out, and on one line), reads back to
//    an equal record, and that record is written as the same text: what the reader takes, the
//    writer can say, and nothing changes on the way round.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "report/files/run_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const common::Result<report::Run> run = report::RunFromText(text);
  if (run.err) {
    const std::string message = run.err.str();
    fuzz::Check(!message.empty(), "an error says what");
    if (message.starts_with("not a JSON document: ")) {
      const size_t at = message.rfind(", at byte ");
      fuzz::Check(at != std::string::npos, "a syntax error says where");
      fuzz::Check(std::stoull(message.substr(at + 10)) <= size, "where is within the text");
    }
    return 0;
  }
  for (const bool indent : {true, false}) {
    const std::string written = report::RunJson(run.value, indent);
    const common::Result<report::Run> back = report::RunFromText(written);
    fuzz::Check(!back.err, "a record written reads back");
    // The documents hold every field the reader fills.
    fuzz::Check(report::RunToJson(back.value) == report::RunToJson(run.value),
                "a record written reads back equal");
    fuzz::Check(report::RunJson(back.value, indent) == written, "and is written the same");
  }
  return 0;
}
