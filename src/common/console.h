// The console of the tool, its bench command and the development node: every text they print
// goes through here.
//
// Each Write is one write(2) call (repeated only for what a pipe did not take) under one
// process-wide mutex, with no buffer in between: lines of concurrent workers never mix, and
// nothing is waiting in a buffer when the process is ended by a signal or an abort.
//
// Thread-safe.
#ifndef CHAINPERF_COMMON_CONSOLE_H_
#define CHAINPERF_COMMON_CONSOLE_H_

#include <functional>
#include <string>
#include <string_view>

namespace common {

enum class Stream { kOut, kErr };

// Writes `text` exactly as given (no line end is added) to the stream.
void Write(Stream stream, std::string_view text);

// Writes `line` followed by a line feed, together in one write.
void PrintLine(Stream stream, std::string_view line);

// Receives what would have been written. For tests: SetOutputSink captures the output of
// in-process commands; an empty sink restores the standard streams. Called under the output
// mutex, so a sink needs no lock of its own and must not print.
using OutputSink = std::function<void(Stream stream, std::string_view text)>;
void SetOutputSink(OutputSink sink);

// For tests: while it lives, what is written is kept in `out` and `err` instead (through
// SetOutputSink); read them once nothing writes any more.
struct CapturedOutput {
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string out;
  std::string err;
};

}  // namespace common

#endif  // CHAINPERF_COMMON_CONSOLE_H_
