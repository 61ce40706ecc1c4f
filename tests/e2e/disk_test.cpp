// The data directory on a disk that is full, or read-only: the program
// starts and shows the application all the same, with the sign-in (cookies
// are read as ever), the page's writes fail as the engine reports them,
// nothing stored before is lost, and once space returns new writes are
// kept. Needs root (a small tmpfs is mounted for the data); skipped without.
// A close leaves the engine's databases closed, their logs folded back, so
// that each test starts from the same store. What the engine shows the page
// of its localStorage and IndexedDB on such a disk is printed, not checked:
// that is the engine's.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

// Reports what it finds of the data an earlier run kept, then writes a
// cookie, a localStorage entry and an IndexedDB record named after the
// phase the test puts it in, each time the phase changes, and reports how
// each write went.
constexpr const char* kStorePage = R"(<script>
const openDb = () => new Promise((done) => {
  const opening = indexedDB.open("disk", 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore("records");
  opening.onsuccess = () => done(opening.result);
  opening.onerror = () => done(null);
});
const read = (db, key) => new Promise((done) => {
  if (!db) return done("no database");
  const got = db.transaction("records").objectStore("records").get(key);
  got.onsuccess = () => done(got.result === undefined ? null : got.result);
  got.onerror = () => done("error " + got.error.name);
});
const put = (db, key) => new Promise((done) => {
  if (!db) return done("no database");
  const tx = db.transaction("records", "readwrite");
  tx.objectStore("records").put("x".repeat(4096), key);
  tx.oncomplete = () => done("complete");
  tx.onerror = () => done("error " + (tx.error ? tx.error.name : "?"));
  tx.onabort = () => done("abort " + (tx.error ? tx.error.name : "?"));
});
(async () => {
  let db = await openDb();
  const names = ["kept", "full", "freed"];
  const seen = { cookie: document.cookie, ls: {}, idb: {} };
  for (const name of names) {
    seen.ls[name] = localStorage.getItem(name);
    const value = await read(db, name);
    seen.idb[name] = typeof value === "string" && value.length === 4096 ? "there" : value;
  }
  await report("seen", seen);
  let done = "";
  for (;;) {
    const phase = await (await fetch("/phase")).text();
    if (phase !== done && phase !== "wait") {
      const outcome = {};
      if (!db) db = await openDb();
      document.cookie = phase + "=1; max-age=86400; path=/";
      try { localStorage.setItem(phase, "y".repeat(4096)); outcome.ls = "stored"; }
      catch (e) { outcome.ls = "threw " + e.name; }
      outcome.idb = await put(db, phase);
      await report("wrote", { phase, outcome });
      done = phase;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
})();
</script>)";

// A tmpfs of `megabytes` over `at`, taken away at the end.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, int megabytes) : at_{at} {
    std::filesystem::create_directories(at);
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    mounted_ = mount("orvanel-e2e", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Busy while a process has files on it open for writing: the engine's
  // network process, should it outlive the program (it has a moment to end).
  bool read_only(bool on) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
    for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for(50ms)) {
      if (mount("orvanel-e2e", at_.c_str(), "tmpfs", flags, nullptr) == 0) return true;
      if (errno != EBUSY || Clock::now() >= deadline) return false;
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The write-ahead logs (-wal, -shm) found beside databases under `store`.
std::vector<std::string> database_logs(const std::filesystem::path& store) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("-wal") || name.ends_with("-shm")) {
      found.push_back(std::filesystem::relative(entry.path(), store).string());
    }
  }
  return found;
}

// Writes into `path` until the disk has no room left.
void fill(const std::filesystem::path& path) {
  std::ofstream out{path, std::ios::binary};
  const std::string block(64 * 1024, 'z');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
}

class Disk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system for the data";
    disk_.emplace(home_.path() / "data", 16);
    if (!disk_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    server_.page("/app/", kStorePage);
    server_.handle("/phase", [this](const HttpExchange&) {
      std::lock_guard lock{phase_mutex_};
      return HttpReply{200, "text/plain", phase_, {}};
    });
  }
  void set_phase(const std::string& phase) {
    std::lock_guard lock{phase_mutex_};
    phase_ = phase;
  }
  // Starts the program, gives what its page found, and, when `phase` is
  // given, how the page's writes of that phase went.
  json seen(App& app) {
    const auto report = server_.wait_report("seen", kReport);
    EXPECT_TRUE(report) << describe(app.process().wait(0ms));
    return report ? json::parse(*report) : json{};
  }
  json wrote(const std::string& phase) {
    set_phase(phase);
    const auto report = server_.wait_report("wrote", kReport);
    EXPECT_TRUE(report) << "the page did not write in phase " << phase;
    return report ? json::parse(*report)["outcome"] : json{};
  }
  // A first run that stores "kept" everywhere, closed as a user closes it.
  void keep_something() {
    set_phase("kept");
    App app{home_};
    seen(app);
    const auto outcome = wrote("kept");
    EXPECT_EQ(outcome, json::parse(R"({"ls": "stored", "idb": "complete"})"));
    set_phase("wait");
    const auto status = app.close(x_);
    ASSERT_TRUE(exited_with(status, 0)) << describe(status);
    // Left in the middle of its log, a database reads differently on a full
    // or read-only disk than a closed one does.
    EXPECT_EQ(database_logs(home_.path() / "data" / kDataDir), std::vector<std::string>{})
        << "the engine's databases were not closed";
  }
  static void expect_kept(const json& found) {
    EXPECT_NE(found["cookie"].get<std::string>().find("kept=1"), std::string::npos) << found;
    EXPECT_EQ(found["ls"]["kept"], std::string(4096, 'y'));
    EXPECT_EQ(found["idb"]["kept"], "there");
  }
  static std::string shown(const json& found) {
    return "cookies \"" + found["cookie"].get<std::string>() + "\", localStorage entry " +
           (found["ls"]["kept"].is_string() ? "there" : "missing") + ", IndexedDB record " +
           found["idb"]["kept"].dump();
  }

  TempDir home_;
  XConnection x_;
  TestServer server_;
  std::optional<SmallDisk> disk_;
  std::mutex phase_mutex_;
  std::string phase_ = "wait";
};

TEST_F(Disk, FullTheApplicationRunsWritesFailAndOnceSpaceReturnsTheyAreKept) {
  keep_something();
  const auto filler = home_.path() / "data" / "filler";
  fill(filler);

  App app{home_};
  const auto found = seen(app);
  EXPECT_NE(found["cookie"].get<std::string>().find("kept=1"), std::string::npos) << "the sign-in is there";
  std::cout << "[ disk     ] a full disk shows the page: " << shown(found) << std::endl;
  const auto full = wrote("full");
  std::cout << "[ disk     ] writes on a full disk: " << full.dump() << std::endl;
  EXPECT_NE(full["idb"], "complete") << "a transaction on a full disk";
  EXPECT_TRUE(app.process().running());

  std::filesystem::remove(filler);
  const auto freed = wrote("freed");
  EXPECT_EQ(freed, json::parse(R"({"ls": "stored", "idb": "complete"})"));
  const auto status = app.close(x_);
  ASSERT_TRUE(exited_with(status, 0)) << describe(status);

  App again{home_};
  const auto after = seen(again);
  expect_kept(after);
  EXPECT_NE(after["cookie"].get<std::string>().find("freed=1"), std::string::npos) << after;
  EXPECT_EQ(after["ls"]["freed"], std::string(4096, 'y'));
  EXPECT_EQ(after["idb"]["freed"], "there");
  std::cout << "[ disk     ] kept of the full disk's writes: cookie "
            << (after["cookie"].get<std::string>().find("full=1") != std::string::npos) << ", localStorage "
            << after["ls"]["full"].is_string() << ", IndexedDB " << after["idb"]["full"].dump() << std::endl;
}

TEST_F(Disk, ReadOnlyTheApplicationRunsOnWhatWasKeptAndTheStoreIsStillGuarded) {
  keep_something();
  ASSERT_TRUE(disk_->read_only(true));

  App app{home_};
  const auto found = seen(app);
  EXPECT_NE(found["cookie"].get<std::string>().find("kept=1"), std::string::npos) << "the sign-in is there";
  std::cout << "[ disk     ] a read-only disk shows the page: " << shown(found) << std::endl;
  const auto outcome = wrote("full");
  std::cout << "[ disk     ] writes on a read-only disk: " << outcome.dump() << std::endl;
  EXPECT_NE(outcome["idb"], "complete") << "a transaction on a read-only disk";
  EXPECT_TRUE(app.process().running());

  // A second process that does not share the first one's session bus.
  SessionBus another;
  LaunchOptions options;
  options.env = private_home(home_);
  options.env["DBUS_SESSION_BUS_ADDRESS"] = another.address();
  options.capture_stderr = true;
  Process second = Process::launch(ORVANEL_BINARY, options);
  EXPECT_TRUE(second.wait_for_stderr("is in use by another Orvanel", kReport)) << second.stderr_seen();
  const auto window = x_.wait_for_window(second.pid(), kReport);
  ASSERT_TRUE(window);
  x_.send_delete(*window);
  EXPECT_TRUE(exited_with(second.wait(kExit), 0));

  const auto status = app.close(x_);
  ASSERT_TRUE(exited_with(status, 0)) << describe(status);

  // Writable again: everything kept before is there.
  ASSERT_TRUE(disk_->read_only(false));
  App again{home_};
  expect_kept(seen(again));
}

}  // namespace
