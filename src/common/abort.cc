#include "common/abort.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/write_all.h"

namespace common {

void Abort(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  (void)WriteAll(STDERR_FILENO, line);  // nothing is left to do about a failed write
  std::_Exit(2);
}

}  // namespace common
