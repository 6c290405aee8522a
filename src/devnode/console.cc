#include "devnode/console.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "common/write_all.h"

namespace devnode {

void WriteAll(int fd, std::string_view text) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  (void)common::WriteAll(fd, text);  // nowhere left to report a broken stream
}

void WriteStdoutLine(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  WriteAll(STDOUT_FILENO, buf);
}

}  // namespace devnode
