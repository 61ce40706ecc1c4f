#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/storage/data_directory.hpp"

namespace orvanel::shell::storage {
namespace {

constexpr const char* kId = "com.kestrandllc.orvanel";

struct DirCase {
  const char* why;
  DataDirectoryEnv env;
  const char* expected;  // nullptr: no directory can be found
};

TEST(AppDataDirectory, FollowsXdgThenHomeThenPasswordDatabase) {
  const DirCase cases[] = {
      {"absolute XDG_DATA_HOME wins", {"/tmp/x", "/home/u", "/pw"}, "/tmp/x/com.kestrandllc.orvanel"},
      {"relative XDG_DATA_HOME is ignored",
       {"rel/data", "/home/u", "/pw"},
       "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"empty XDG_DATA_HOME is ignored", {"", "/home/u", std::nullopt}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"unset XDG_DATA_HOME", {std::nullopt, "/home/u", std::nullopt}, "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"HOME with a trailing slash",
       {std::nullopt, "/home/u/", std::nullopt},
       "/home/u/.local/share/com.kestrandllc.orvanel"},
      {"empty HOME falls to the password database",
       {std::nullopt, "", "/pw"},
       "/pw/.local/share/com.kestrandllc.orvanel"},
      {"unset HOME falls to the password database",
       {"./x", std::nullopt, "/pw"},
       "/pw/.local/share/com.kestrandllc.orvanel"},
      {"no home anywhere", {std::nullopt, std::nullopt, std::nullopt}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto dir = app_data_directory(c.env, kId);
    if (c.expected == nullptr) {
      EXPECT_FALSE(dir.ok());
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error().message;
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

TEST(TightenedMode, TakesGroupAndOtherAwayFromTheUsersOwnDirectoryOnly) {
  constexpr unsigned kUser = 1000;
  struct Case {
    const char* why;
    DirectoryFacts facts;
    std::optional<unsigned> expected;
  };
  const Case cases[] = {
      {"an earlier version's 0755", {true, kUser, 0755}, 0700},
      {"wide open", {true, kUser, 0777}, 0700},
      {"group only", {true, kUser, 0750}, 0700},
      {"other only", {true, kUser, 0701}, 0700},
      {"already owner-only", {true, kUser, 0700}, std::nullopt},
      {"narrower than owner-only: nothing is added", {true, kUser, 0500}, std::nullopt},
      {"set-group-id stays", {true, kUser, 02775}, 02700},
      {"another user's directory", {true, kUser + 1, 0755}, std::nullopt},
      {"root's directory, run as a user", {true, 0, 0777}, std::nullopt},
      {"not a directory", {false, kUser, 0644}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(tightened_mode(c.facts, kUser), c.expected);
  }
}

class EnsurePrivateDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvanel-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  static unsigned mode_of(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return 01000000;  // no such thing
    return info.st_mode & 07777;
  }
  std::string root_;
};

TEST_F(EnsurePrivateDirectory, CreatesItOwnerOnlyAndItsParentsWithTheUmask) {
  const mode_t old_mask = umask(022);
  const std::string path = root_ + "/a/b/com.kestrandllc.orvanel";
  const auto made = open_private_directory(path);
  umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(mode_of(path), 0700u);
  EXPECT_EQ(mode_of(root_ + "/a"), 0755u);
  EXPECT_EQ(mode_of(root_ + "/a/b"), 0755u);
  EXPECT_TRUE(open_private_directory(path).ok()) << "an existing directory is accepted";
  EXPECT_EQ(mode_of(path), 0700u);
}

TEST_F(EnsurePrivateDirectory, OwnerOnlyWhateverTheUmask) {
  for (const mode_t mask : {00, 022, 002, 077, 0277}) {
    SCOPED_TRACE(mask);
    const std::string path = root_ + "/umask-" + std::to_string(mask) + "/";
    const mode_t old_mask = umask(mask);
    const auto made = open_private_directory(path);
    umask(old_mask);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(mode_of(path), 0700u);
  }
}

TEST_F(EnsurePrivateDirectory, TightensTheUsersExistingDirectoryAndKeepsItsFiles) {
  const std::string path = root_ + "/com.kestrandllc.orvanel";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  std::ofstream{path + "/cookies"} << "kept";
  const unsigned file_mode = mode_of(path + "/cookies");
  for (const auto& [before, after] : {std::pair{0755u, 0700u}, {0777u, 0700u}, {0700u, 0700u}, {0500u, 0500u}}) {
    SCOPED_TRACE(before);
    ASSERT_EQ(chmod(path.c_str(), before), 0);
    EXPECT_TRUE(open_private_directory(path).ok());
    EXPECT_EQ(mode_of(path), after);
  }
  chmod(path.c_str(), 0700);
  std::ifstream in{path + "/cookies"};
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
  EXPECT_EQ(mode_of(path + "/cookies"), file_mode) << "files inside are not touched";
}

TEST(JudgeDataDirectory, OnlyTheUsersOwnDirectoryOrOwnLinkToItServes) {
  constexpr unsigned kUser = 1000;
  constexpr unsigned kOther = 1001;
  struct Case {
    const char* why;
    std::optional<unsigned> link_owner;
    DirectoryFacts target;
    Refusal expected;
  };
  const Case cases[] = {
      {"the user's directory", std::nullopt, {true, kUser, 0700}, Refusal::None},
      {"the user's link to the user's directory (data on another disk)", kUser, {true, kUser, 0755}, Refusal::None},
      {"another account's directory", std::nullopt, {true, kOther, 0700}, Refusal::DirectoryOfAnotherAccount},
      {"root's directory, run as a user", std::nullopt, {true, 0, 0777}, Refusal::DirectoryOfAnotherAccount},
      {"another account's link to the user's directory", kOther, {true, kUser, 0700}, Refusal::LinkOfAnotherAccount},
      {"another account's link to its own directory", kOther, {true, kOther, 0755}, Refusal::LinkOfAnotherAccount},
      {"the user's link to another account's directory",
       kUser,
       {true, kOther, 0755},
       Refusal::DirectoryOfAnotherAccount},
      {"a file", std::nullopt, {false, kUser, 0600}, Refusal::NotADirectory},
      {"the user's link to a file", kUser, {false, kUser, 0600}, Refusal::NotADirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(judge_data_directory(c.link_owner, c.target, kUser), c.expected);
  }
}

TEST_F(EnsurePrivateDirectory, UsesTheUsersOwnLinkAndTightensWhatItLeadsTo) {
  const std::string elsewhere = root_ + "/other-disk/orvanel";
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  const std::string path = root_ + "/com.kestrandllc.orvanel";
  std::filesystem::create_directory_symlink(elsewhere, path);
  const auto opened = open_private_directory(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link stays";
  EXPECT_EQ(mode_of(elsewhere), 0700u);
  struct stat held{}, there{};
  ASSERT_EQ(fstat(opened.value().get(), &held), 0);
  ASSERT_EQ(stat(elsewhere.c_str(), &there), 0);
  EXPECT_EQ(held.st_ino, there.st_ino) << "the descriptor is the directory the link leads to";
}

TEST_F(EnsurePrivateDirectory, RefusesWhatAFileOrADanglingLinkMakesOfIt) {
  const std::string file = root_ + "/file";
  std::ofstream{file} << "x";
  const std::string dangling = root_ + "/dangling";
  std::filesystem::create_directory_symlink(root_ + "/nowhere", dangling);
  for (const auto& [path, text] : {std::pair{file, "is not a directory"}, {dangling, "No such file or directory"}}) {
    SCOPED_TRACE(path);
    const auto opened = open_private_directory(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find(text), std::string::npos) << opened.error().message;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/nowhere")) << "nothing is made where a dangling link points";
}

// Whoever owns the directory, or the link standing in its place, can read the
// session or point the program at a directory of their choice: neither is
// used, and neither is changed.
TEST_F(EnsurePrivateDirectory, RefusesAnotherAccountsDirectoryOrLinkAndLeavesThemAsTheyAre) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory or link to another user";
  constexpr uid_t kNobody = 65534;
  // Stands for a directory of root's own that a link leads to, like /etc.
  const std::string roots = root_ + "/roots";
  ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
  ASSERT_EQ(chmod(roots.c_str(), 0755), 0);
  const std::string nobodys = root_ + "/nobodys";
  ASSERT_EQ(mkdir(nobodys.c_str(), 0755), 0);
  ASSERT_EQ(chmod(nobodys.c_str(), 0755), 0);
  ASSERT_EQ(chown(nobodys.c_str(), kNobody, kNobody), 0);

  struct Case {
    const char* why;
    std::string link_to;  // empty: nobody's directory itself stands at the path
    bool link_is_nobodys;
    std::string untouched;  // the directory that must stay 0755 and empty
    const char* says;
  };
  const Case cases[] = {
      {"nobody's directory", "", false, nobodys, "belongs to another account, nobody (uid 65534)"},
      {"nobody's link to a directory of root's", roots, true, roots,
       "is a symbolic link that belongs to another account, nobody (uid 65534)"},
      {"root's link to nobody's directory", nobodys, false, nobodys, "belongs to another account, nobody (uid 65534)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = root_ + "/data-" + std::to_string(&c - cases);
    if (c.link_to.empty()) {
      std::filesystem::rename(nobodys, path);
    } else {
      std::filesystem::create_directory_symlink(c.link_to, path);
      if (c.link_is_nobodys) {
        ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
      }
    }
    const std::string untouched = c.link_to.empty() ? path : c.untouched;
    const auto opened = open_private_directory(path);
    ASSERT_FALSE(opened.ok()) << "used";
    EXPECT_NE(opened.error().message.find(c.says), std::string::npos) << opened.error().message;
    EXPECT_NE(opened.error().message.find(path), std::string::npos) << opened.error().message;
    EXPECT_EQ(mode_of(untouched), 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(untouched));
    if (c.link_to.empty()) std::filesystem::rename(path, nobodys);
  }
}

TEST_F(EnsurePrivateDirectory, AFailureToTightenIsNotAnError) {
  // An immutable directory refuses every mode change, even to root.
  const std::string path = root_ + "/com.kestrandllc.orvanel";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
    close(fd);
    GTEST_SKIP() << "cannot make a directory immutable here (needs root and a file system that supports it)";
  }
  const auto made = open_private_directory(path);
  const unsigned mode = mode_of(path);
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(mode, 0755u) << "the change really was refused";
}

TEST_F(EnsurePrivateDirectory, FailsWhenAParentIsAFile) {
  std::ofstream{root_ + "/file"} << "x";
  const auto made = open_private_directory(root_ + "/file/sub/dir");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("Not a directory"), std::string::npos) << made.error().message;
}

}  // namespace
}  // namespace orvanel::shell::storage
