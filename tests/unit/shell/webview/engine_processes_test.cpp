#include "shell/webview/engine_processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;

TEST(ProcessStat, ReadsTheFieldsUpToTheParentWhateverTheNameHolds) {
  const struct {
    const char* why;
    const char* line;
    std::optional<ProcessStat> expected;
  } cases[] = {
      {"the network process", "4242 (WebKitNetworkPr) S 4200 4200 4200 0 -1 4194560 1",
       ProcessStat{4242, "WebKitNetworkPr", 'S', 4200}},
      {"a name with spaces and parentheses of its own", "7 (a) S 1 (b) R 3 7 7", ProcessStat{7, "a) S 1 (b", 'R', 3}},
      {"an empty name", "9 () D 1 9", ProcessStat{9, "", 'D', 1}},
      {"ended, not yet reaped", "8 (x) Z 2 0", ProcessStat{8, "x", 'Z', 2}},
      {"nothing", "", std::nullopt},
      {"no name", "12 S 1", std::nullopt},
      {"cut after the name", "12 (x)", std::nullopt},
      {"cut after the state", "12 (x) S", std::nullopt},
      {"a pid that is no number", "x1 (y) S 1", std::nullopt},
      {"a parent that is no number", "12 (y) S z 1", std::nullopt},
      {"a state of two letters", "12 (y) SS 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto got = parse_process_stat(c.line);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->pid, c.expected->pid);
    EXPECT_EQ(got->name, c.expected->name);
    EXPECT_EQ(got->state, c.expected->state);
    EXPECT_EQ(got->parent, c.expected->parent);
  }
}

class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvanel-proc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void process(const std::string& entry, const std::string& stat) {
    std::filesystem::create_directories(root_ / entry);
    std::ofstream{root_ / entry / "stat"} << stat << "\n";
  }
  std::filesystem::path root_;
};

TEST_F(FakeProc, OnlyTheParentsRunningNetworkProcessesAreFound) {
  process("100", "100 (WebKitNetworkPr) S 10 100 100");  // ours
  process("101", "101 (WebKitNetworkPr) R 10 100 100");  // ours too
  process("102", "102 (WebKitNetworkPr) Z 10 0 0");      // ours, ended
  process("103", "103 (WebKitNetworkPr) X 10 0 0");      // ours, gone
  process("104", "104 (WebKitNetworkPr) S 11 104 104");  // another program's
  process("105", "105 (WebKitWebProces) S 10 105 105");  // not the network process
  process("106", "106 (bwrap) S 10 106 106");
  process("self", "10 (orvanel-desktop) S 1 10 10");  // not a pid
  process("107", "garbage");
  std::filesystem::create_directories(root_ / "108");  // gone while looked at: no stat
  auto found = running_network_processes(10, root_.string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int>{100, 101}));
  EXPECT_TRUE(running_network_processes(12, root_.string()).empty());
  EXPECT_TRUE(running_network_processes(10, (root_ / "missing").string()).empty());
}

bool eventually(const std::function<bool()>& done) {
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;; std::this_thread::sleep_for(10ms)) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// What the kernel shows: the name cut to 15 bytes, and a child that has
// ended but is not yet reaped.
TEST(NetworkProcess, AChildOfTheEnginesNameIsFoundUntilItEnds) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prctl(PR_SET_NAME, "WebKitNetworkProcess");
    for (;;) pause();
  }
  const auto found = [child] { return running_network_processes(getpid()) == std::vector<int>{child}; };
  EXPECT_TRUE(eventually(found));
  kill(child, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !found(); })) << "an ended child still counts";
  waitpid(child, nullptr, 0);
}

TEST(NetworkProcess, AFileOpenInsideAStoreIsHeld) {
  char pattern[] = "/tmp/orvanel-held-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = std::filesystem::canonical(pattern);
  const auto store = root / "store";
  std::filesystem::create_directories(store / "databases");
  std::filesystem::create_directories(root / "store-old");
  const std::vector<std::string> stores{store.string()};
  const int self = getpid();

  EXPECT_FALSE(holds_file_inside(self, stores));
  const int beside = open((root / "store-old" / "cookies").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  EXPECT_FALSE(holds_file_inside(self, stores)) << "a folder whose name starts the same";
  const int deep = open((store / "databases" / "a.sqlite3").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  EXPECT_TRUE(holds_file_inside(self, stores));
  EXPECT_FALSE(holds_file_inside(self, {}));
  std::filesystem::remove(store / "databases" / "a.sqlite3");
  EXPECT_TRUE(holds_file_inside(self, stores)) << "removed but still open";
  close(deep);
  EXPECT_FALSE(holds_file_inside(self, stores));
  close(beside);
  EXPECT_FALSE(holds_file_inside(-1, stores)) << "no such process";
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvanel::shell::webview
