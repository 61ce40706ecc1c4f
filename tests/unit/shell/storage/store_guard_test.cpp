#include "shell/storage/store_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace orvanel::shell::storage {
namespace {

TEST(InsideDirectory, TheDirectoryAndWhatLiesBelowItOnly) {
  const struct {
    const char* path;
    const char* directory;
    bool inside;
  } cases[] = {
      {"/data/store", "/data/store", true},
      {"/data/store/cookies.sqlite", "/data/store", true},
      {"/data/store/a/b/c", "/data/store", true},
      {"/data/store/cookies.sqlite-journal (deleted)", "/data/store", true},
      {"/data/store-old/cookies", "/data/store", false},
      {"/data/stor", "/data/store", false},
      {"/data", "/data/store", false},
      {"socket:[1234]", "/data/store", false},
      {"", "/data/store", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(inside_directory(c.path, c.directory), c.inside);
  }
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvanel-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Resolved, as the kernel names open files.
    root_ = std::filesystem::canonical(root_).string();
  }
  void TearDown() override {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(root_);
  }
  // A child that holds `path` open until it is killed; its pid once it does.
  pid_t holding(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      // Only what it opens itself: not the files this process holds.
      close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
      close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
      const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
      (void)!write(ready[1], fd >= 0 ? "1" : "0", 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = '0';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    children_.push_back(child);
    return answer == '1' ? child : -1;
  }
  std::string root_;
  std::vector<pid_t> children_;
};

TEST_F(Store, ProcessesWithAFileOfTheStoreOpenAreFoundAndOthersAreNot) {
  const std::string store = root_ + "/store";
  std::filesystem::create_directories(store + "/deep");
  EXPECT_TRUE(processes_using(store).empty());

  // This process holding one of them does not count: it is the one asking.
  std::ofstream own{store + "/own"};
  const pid_t beside = holding(root_ + "/store-beside");
  ASSERT_GT(beside, 0);
  EXPECT_TRUE(processes_using(store).empty()) << "a file beside the store, with a name that starts the same";

  const pid_t inside = holding(store + "/deep/writing");
  ASSERT_GT(inside, 0);
  const auto users = processes_using(store);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].pid, inside);
  EXPECT_FALSE(users[0].name.empty());

  kill(inside, SIGKILL);
  waitpid(inside, nullptr, 0);
  children_.pop_back();
  EXPECT_TRUE(processes_using(store).empty());
}

TEST_F(Store, IsLockedForAsLongAsItStaysOpenAndInUseWhileAnotherHoldsIt) {
  const std::string path = root_ + "/data/com.kestrandllc.orvanel";
  auto first = prepare_store(path);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_FALSE(first.value().in_use);
  EXPECT_EQ(first.value().directory, path);

  // Through a link of the user's own: the same directory, the same lock.
  const std::string link = root_ + "/link";
  std::filesystem::create_directory_symlink(path, link);
  auto second = prepare_store(link);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_TRUE(second.value().in_use);
  EXPECT_EQ(second.value().directory, path) << "the engine is given the directory, not the link";

  first = Error{"closed"};  // the first process's descriptor goes with it
  auto third = prepare_store(link);
  ASSERT_TRUE(third.ok()) << third.error().message;
  EXPECT_FALSE(third.value().in_use);
}

}  // namespace
}  // namespace orvanel::shell::storage
