#include "common/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace common {
namespace {

// A text larger than a pipe's buffer arrives whole, in order, through several writes.
TEST(WriteAllTest, WritesEverythingAPipeTakesInParts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  });
  EXPECT_EQ(WriteAll(fds[1], text), 0);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got, text);
}

TEST(WriteAllTest, ReportsTheErrorOfAFailedWrite) {
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write, nothing attempted
}

}  // namespace
}  // namespace common
