/*
 * Checks which paths a scope lets through: an allowed file matches only itself, while an allowed
 * directory also covers what lies beneath it.
 */
#include "shell/bridge/file_access_scope.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

TEST(FileAccessScopeTest, FilesAloneDirectoriesWithTheirTree) {
  FileAccessScope scope;
  scope.allow_file("/data/report.pdf");
  scope.allow_directory("/home/u/drop/");
  EXPECT_TRUE(scope.allows("/data/report.pdf"));
  EXPECT_FALSE(scope.allows("/data/report.pdf/x"));
  EXPECT_FALSE(scope.allows("/data/other.pdf"));
  EXPECT_TRUE(scope.allows("/home/u/drop"));
  EXPECT_TRUE(scope.allows("/home/u/drop/a/b.txt"));
  // Sharing a name prefix is not enough: the directory must match as a whole path component.
  EXPECT_FALSE(scope.allows("/home/u/dropped"));
  EXPECT_FALSE(scope.allows("/home/u/drop/../secret"));
}

}  // namespace
}  // namespace orvanel::shell::bridge
