// The data directory holds the user's session (a plain-text cookie jar among
// it): other accounts on the machine must not reach it.
#include <gtest/gtest.h>

#include <grp.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

struct Entry {
  uid_t owner = 0;
  unsigned mode = 0;
};

Entry entry_of(const std::filesystem::path& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), 01000000};
  return {info.st_uid, info.st_mode & 07777};
}

// Starts the program as a new user's desktop would, with the usual umask.
std::optional<App> start_with_umask_022(const TempDir& home) {
  const mode_t old_mask = umask(022);
  std::optional<App> app;
  app.emplace(home);
  umask(old_mask);
  return app;
}

// Which of `paths` another account (nobody) can open. Root only: a child
// process drops to that account and tries each path; a byte per path comes back.
std::vector<bool> openable_by_other_user(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(p.string());
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) _exit(2);
    for (const auto& name : names) {
      const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      const char answer = fd >= 0 ? '1' : '0';
      if (fd >= 0) close(fd);
      if (write(channel[1], &answer, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string answers;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    answers.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!exited_with(status, 0) || answers.size() != names.size())
    throw std::runtime_error("probe as another user failed");
  std::vector<bool> out;
  for (char c : answers) out.push_back(c == '1');
  return out;
}

TEST(PrivateStorage, UnderUmask022TheSessionIsTheUsersAloneAndSurvivesARestart) {
  TestServer server;
  server.page("/app/", R"(<script>
    const state = { cookie: document.cookie, note: localStorage.getItem("note") };
    document.cookie = "session=s3cret; max-age=86400; path=/";
    localStorage.setItem("note", "kept");
    report("state", JSON.stringify(state));
  </script>)");
  TempDir home;
  // A home made before Debian's owner-only default: others may walk into it.
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  const auto data = home.path() / "data" / kDataDir;
  XConnection x;
  {
    auto app = start_with_umask_022(home);
    const auto first = server.wait_report("state", kReport);
    ASSERT_TRUE(first) << describe(app->process().wait(0ms));
    EXPECT_EQ(nlohmann::json::parse(*first), nlohmann::json::parse(R"({"cookie": "", "note": null})"));
    const auto status = app->close(x);
    ASSERT_TRUE(exited_with(status, 0)) << describe(status);
  }

  EXPECT_EQ(entry_of(data).mode, 0700u);
  EXPECT_EQ(entry_of(data).owner, geteuid());
  EXPECT_EQ(entry_of(home.path() / "data").mode, 0755u) << "a missing parent keeps the umask's mode";
  std::vector<std::filesystem::path> inside;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data)) inside.push_back(e.path());
  ASSERT_TRUE(std::filesystem::exists(data / "cookies.sqlite"));
  EXPECT_EQ(entry_of(data / "cookies.sqlite").mode, 0600u) << "the session's own file, whatever the umask";
  std::ostringstream listing;
  for (const auto& p : inside) listing << "  " << std::oct << entry_of(p).mode << " " << p.string() << "\n";
  std::cout << "data directory after the first run:\n" << listing.str();

  if (geteuid() == 0) {
    // The parent is the control: the other account does get that far.
    std::vector<std::filesystem::path> probe{home.path() / "data", data};
    probe.insert(probe.end(), inside.begin(), inside.end());
    const auto openable = openable_by_other_user(probe);
    EXPECT_TRUE(openable[0]) << "the probe cannot even reach the parent";
    for (std::size_t i = 1; i < probe.size(); ++i) EXPECT_FALSE(openable[i]) << probe[i] << " is open to another user";
  }

  auto again = start_with_umask_022(home);
  const auto second = server.wait_report("state", kReport);
  ASSERT_TRUE(second) << describe(again->process().wait(0ms));
  EXPECT_EQ(nlohmann::json::parse(*second), nlohmann::json::parse(R"({"cookie": "session=s3cret", "note": "kept"})"));
  const auto loads = server.requests("/app/");
  ASSERT_GE(loads.size(), 2u);
  ASSERT_TRUE(loads.back().headers.contains("cookie"));
  EXPECT_EQ(loads.back().headers.at("cookie"), "session=s3cret");
  EXPECT_EQ(entry_of(data).mode, 0700u);
}

TEST(PrivateStorage, AnEarlierVersionsOpenDirectoryIsTightenedOnceAndKeepsItsData) {
  TestServer server;
  server.page("/app/", R"(<script>report("cookie", document.cookie);</script>)");
  TempDir home;
  const auto data = home.path() / "data" / kDataDir;
  std::filesystem::create_directories(data);
  // As an earlier version left it under umask 022: the directory 0755, the
  // text cookie jar 0644.
  ASSERT_EQ(chmod(data.c_str(), 0755), 0);
  std::ofstream{data / "cookies"} << "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tvisits\t7\n";
  std::ofstream{data / "earlier-file"} << "left as it is";
  ASSERT_EQ(chmod((data / "cookies").c_str(), 0644), 0);

  App app{home};
  ASSERT_EQ(server.wait_report("cookie", kReport), "visits=7")
      << "the earlier cookie jar is still read; " << describe(app.process().wait(0ms));
  EXPECT_EQ(entry_of(data).mode, 0700u);
  std::ifstream earlier{data / "earlier-file"};
  std::string text;
  std::getline(earlier, text);
  EXPECT_EQ(text, "left as it is");
  // The jar went into the SQLite store, owner-only, before the first request.
  EXPECT_EQ(server.requests("/app/").front().headers["cookie"], "visits=7");
  EXPECT_FALSE(std::filesystem::exists(data / "cookies"));
  EXPECT_EQ(stored_cookies(data / "cookies.sqlite"),
            (std::map<std::string, std::string>{{"127.0.0.1 / visits", "visits=7"}}));
  EXPECT_EQ(entry_of(data / "cookies.sqlite").mode, 0600u);
}

// Puts `name`=`value` for 127.0.0.1 into a SQLite cookie store, as the engine would.
void store_cookie(const std::filesystem::path& database, const char* name, const char* value) {
  g_autoptr(SoupCookieJar) jar = soup_cookie_jar_db_new(database.c_str(), FALSE);
  soup_cookie_jar_add_cookie(jar, soup_cookie_new(name, value, "127.0.0.1", "/", 86400));
}

// An import cut short (the program killed, the disk full) leaves the jar and
// a half-made store; the next start imports the jar again from the start.
// The jar, while it is there, is the newest the user has: an older store
// beside it (kept from before a downgrade) gives way to it.
TEST(PrivateStorage, AnImportCutShortIsMadeAgainFromTheJar) {
  TestServer server;
  server.page("/app/", R"(<script>report("cookie", document.cookie);</script>)");
  TempDir home;
  const auto data = home.path() / "data" / kDataDir;
  std::filesystem::create_directories(data);
  std::ofstream{data / "cookies"} << "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tsession\tnew\n"
                                  << "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\ttheme\tdark\n";
  store_cookie(data / "cookies-import.sqlite", "session", "half-made");
  store_cookie(data / "cookies.sqlite", "session", "before-the-downgrade");
  store_cookie(data / "cookies.sqlite", "left", "behind");

  App app{home};
  const auto cookie = server.wait_report("cookie", kReport);
  ASSERT_TRUE(cookie) << describe(app.process().wait(0ms));
  const std::string sent = server.requests("/app/").front().headers["cookie"];
  EXPECT_TRUE(sent == "session=new; theme=dark" || sent == "theme=dark; session=new") << sent;
  EXPECT_FALSE(std::filesystem::exists(data / "cookies"));
  EXPECT_FALSE(std::filesystem::exists(data / "cookies-import.sqlite"));
  EXPECT_EQ(stored_cookies(data / "cookies.sqlite"),
            (std::map<std::string, std::string>{{"127.0.0.1 / session", "session=new"},
                                                {"127.0.0.1 / theme", "theme=dark"}}));
}

// A data directory that another account owns, or a link of another account's
// standing in its place, would hand the session to that account or let it
// point the program anywhere: the program stops as for any unusable data
// directory, says whose it is, and changes nothing.
TEST(PrivateStorage, AnotherAccountsDirectoryOrLinkStopsTheProgramAndIsLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  struct Case {
    const char* why;
    bool link;  // nobody's link to a directory of root's, else nobody's directory
    const char* says;
  };
  const Case cases[] = {
      {"nobody's directory", false, "belongs to another account, nobody (uid 65534)"},
      {"nobody's link to root's directory", true,
       "is a symbolic link that belongs to another account, nobody (uid 65534)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TestServer server;
    server.page("/app/", R"(<script>report("loaded", location.href);</script>)");
    TempDir home;
    const auto data = home.path() / "data" / kDataDir;
    const auto roots = home.path() / "roots";  // stands for /etc or the like
    std::filesystem::create_directories(home.path() / "data");
    std::filesystem::create_directories(roots);
    ASSERT_EQ(chmod(roots.c_str(), 0755), 0);
    if (c.link) {
      std::filesystem::create_directory_symlink(roots, data);
      ASSERT_EQ(lchown(data.c_str(), kOtherUser, kOtherGroup), 0);
    } else {
      std::filesystem::create_directories(data);
      ASSERT_EQ(chmod(data.c_str(), 0755), 0);
      ASSERT_EQ(chown(data.c_str(), kOtherUser, kOtherGroup), 0);
    }

    App app{home, {}, true};
    const auto status = app.process().wait(30s);
    ASSERT_TRUE(status) << "the program ran on";
    EXPECT_TRUE(exited_with(*status, 101)) << describe(status);
    const std::string err = app.process().read_all_stderr(2s);
    EXPECT_NE(err.find("Failed to setup app: the data directory " + data.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(server.wait_report("loaded", 0ms)) << "the page was shown";
    const auto kept = c.link ? roots : data;
    EXPECT_EQ(entry_of(kept).mode, 0755u);
    EXPECT_EQ(entry_of(kept).owner, c.link ? 0u : kOtherUser);
    EXPECT_TRUE(std::filesystem::is_empty(kept)) << "the program stored something there";
  }
}

}  // namespace
