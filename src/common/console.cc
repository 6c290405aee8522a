#include "common/console.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>

#include "common/write_all.h"

namespace common {
namespace {

std::mutex output_mu;
OutputSink* output_sink = nullptr;  // guarded by output_mu; null means the real streams

}  // namespace

void Write(Stream stream, std::string_view text) {
  std::lock_guard<std::mutex> lock(output_mu);
  if (output_sink != nullptr) {
    (*output_sink)(stream, text);
    return;
  }
  // A closed or full stream leaves nothing sensible to do: the text is dropped.
  (void)WriteAll(stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO, text);
}

void PrintLine(Stream stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  Write(stream, text);
}

void SetOutputSink(OutputSink sink) {
  std::lock_guard<std::mutex> lock(output_mu);
  delete output_sink;
  output_sink = sink ? new OutputSink(std::move(sink)) : nullptr;
}

CapturedOutput::CapturedOutput() {
  SetOutputSink([this](Stream s, std::string_view text) {
    (s == Stream::kOut ? out : err).append(text);
  });
}

CapturedOutput::~CapturedOutput() { SetOutputSink(nullptr); }

}  // namespace common
