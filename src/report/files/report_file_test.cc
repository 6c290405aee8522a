/*
 * Checks that the kind of a report follows from the end of its path in either case, and that a
 * written file holds exactly the text RunJson or HtmlReport gives for the same record. The files
 * go to a fresh directory from mkdtemp. Each is removed after its comparison, since rmdir takes
 * away only an empty directory.
 */
#include "report/files/report_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "report/files/run_json.h"
#include "report/model/test_record.h"
#include "report/pages/run_page.h"

namespace report {
namespace {

TEST(ReportFileTest, KindsAndErrors) {
  EXPECT_EQ(ReportKindOf("run.json").value, ReportKind::kJson);
  EXPECT_EQ(ReportKindOf("/tmp/Run.HTML").value, ReportKind::kHtml);
  EXPECT_FALSE(ReportKindOf("run.html").err);
  // A bare "json" has no dot, and "run.json.gz" shows that an extension inside the name does not
  // count.
  for (const char* bad : {"run.txt", "run", "json", ".htm", "run.json.gz"}) {
    const common::Error err = ReportKindOf(bad).err;
    ASSERT_TRUE(err) << bad;
    EXPECT_NE(err.message().find(bad), std::string::npos) << err.message();
  }

  const report::Run r = FixedRecord();
  char dir_template[] = "/tmp/report_file_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  for (const std::string name : {"r.json", "r.html"}) {
    const std::string path = dir + "/" + name;
    ASSERT_FALSE(WriteReport(r, path)) << path;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), name == "r.json" ? RunJson(r, true) : HtmlReport(r));
    std::remove(path.c_str());
  }
  const common::Error err = WriteReport(r, dir + "/missing/r.json");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "report: cannot write \"" + dir + "/missing/r.json\": No such file or directory");
  EXPECT_TRUE(WriteReport(r, dir + "/r.csv"));
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace report
