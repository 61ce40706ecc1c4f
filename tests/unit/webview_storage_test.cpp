/*
 * Tests the choice of an application's data directory and, separately, its creation on disk. The
 * choice is table-driven: every case passes its own environment as a value and compares one
 * returned path. Creation works on the real file system, inside a new temporary directory that
 * each fixture test gets and deletes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/webview/data_directory.hpp"

namespace orvanel::shell::webview {
namespace {

constexpr const char* kId = "com.kestrandllc.orvanel";

struct DirCase {
  const char* why;
  // Order is XDG_DATA_HOME, HOME, password database home. An empty string means set but empty, and
  // nullopt means unset.
  DataDirectoryEnv env;
  const char* expected;  // nullptr: no directory can be found
};

TEST(AppDataDirectory, FollowsXdgThenHomeThenPasswordDatabase) {
  const DirCase cases[] = {
      {"absolute XDG_DATA_HOME wins", {"/tmp/x", "/home/u", "/pw"}, "/tmp/x/com.kestrandllc.orvanel"},
      {"relative XDG_DATA_HOME is ignored", {"rel/data", "/home/u", "/pw"}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"empty XDG_DATA_HOME is ignored", {"", "/home/u", std::nullopt}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"unset XDG_DATA_HOME", {std::nullopt, "/home/u", std::nullopt}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"HOME with a trailing slash", {std::nullopt, "/home/u/", std::nullopt}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"empty HOME falls to the password database", {std::nullopt, "", "/pw"}, "/pw/.local/share/com.kestrandllc.orvanel"},
      {"unset HOME falls to the password database", {"./x", std::nullopt, "/pw"}, "/pw/.local/share/com.kestrandllc.orvanel"},
      {"no home anywhere", {std::nullopt, std::nullopt, std::nullopt}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto dir = app_data_directory(c.env, kId);
    if (c.expected == nullptr) {
      EXPECT_FALSE(dir.ok());
    } else {
      // Ends the test before value() is read from a failed result, so later rows do not run.
      ASSERT_TRUE(dir.ok()) << dir.error().message;
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

class EnsureDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/orvanel-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(EnsureDirectory, CreatesMissingParentsWithUmaskedMode) {
  // The umask belongs to the whole process. Fixing it at 022 makes 0777 become 0755 on any
  // machine, and it is restored before the first assertion so that a failure cannot leak it into
  // later tests.
  const mode_t old_mask = umask(022);
  const std::string path = root_ + "/a/b/com.kestrandllc.orvanel";
  const auto made = ensure_directory(path);
  umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.error().message;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((root_ + "/a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Existing directories are accepted as they are.
  EXPECT_TRUE(ensure_directory(path).ok());
}

TEST_F(EnsureDirectory, FailsWhenAParentIsAFile) {
  // The temporary stream closes at the end of this statement, so the file exists before the call.
  std::ofstream{root_ + "/file"} << "x";
  const auto made = ensure_directory(root_ + "/file/sub/dir");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("Not a directory"), std::string::npos) << made.error().message;
}

}  // namespace
}  // namespace orvanel::shell::webview
