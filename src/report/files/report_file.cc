/*
 * Picks the report format from the path's extension, probes before a run whether the path can be
 * written, and writes the finished text. CheckReportPath and WriteReport both go through
 * ReportKindOf, so they accept the same paths.
 */
#include "report/files/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/quote.h"
#include "report/files/run_json.h"
#include "report/pages/run_page.h"

namespace report {
namespace {

// Only s is lowered, so suffix must be given in lower case: "A.JSON" matches ".json", but nothing
// with capitals matches ".JSON".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s.remove_prefix(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

common::Error CannotWrite(const std::string& path, int err) {
  return common::Error::New("report: cannot write " + common::Quote(path) + ": " +
                            std::strerror(err));
}

}  // namespace

common::Result<ReportKind> ReportKindOf(std::string_view path) {
  if (EndsWithNoCase(path, ".json")) return {ReportKind::kJson, {}};
  if (EndsWithNoCase(path, ".html")) return {ReportKind::kHtml, {}};
  // The kind here is only a filler; look at err first.
  return {ReportKind::kJson, common::Error::New("report: " + common::Quote(path) +
                                                " is neither a .json nor an .html file")};
}

common::Error CheckReportPath(const std::string& path) {
  if (common::Result<ReportKind> kind = ReportKindOf(path); kind.err) return kind.err;
  // O_APPEND and no O_TRUNC: an existing report stays as it is until the run's end.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // Only a missing file leads on to the trial creation; a directory or a denied permission is
  // reported at once.
  if (errno != ENOENT) return CannotWrite(path, errno);
  // With O_EXCL this fails if the file has appeared meanwhile, so the unlink below is not reached
  // for a file that another process made.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return CannotWrite(path, errno);
  ::close(fd);
  ::unlink(path.c_str());
  return {};
}

common::Error WriteReport(const Run& run, const std::string& path,
                          const nlohmann::ordered_json& extra) {
  common::Result<ReportKind> kind = ReportKindOf(path);
  if (kind.err) return kind.err;
  return WriteTextFile(path, kind.value == ReportKind::kJson ? RunJson(run, true, extra)
                                                             : HtmlReport(run));
}

common::Error WriteTextFile(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return CannotWrite(path, errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Saved now because fclose may overwrite errno.
  const int write_errno = errno;
  // fclose flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(f) != 0) return CannotWrite(path, errno);
  if (!written) return CannotWrite(path, write_errno);
  return {};
}

}  // namespace report
