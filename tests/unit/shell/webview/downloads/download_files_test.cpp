#include "shell/webview/downloads/download_files.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/webview/downloads/download_names.hpp"
#include "temp_dir.hpp"

namespace orvanel::shell::webview {
namespace {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out{path, std::ios::binary | std::ios::trunc};
  out << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// What stands at a path, as lstat sees it: never followed.
struct Entry {
  bool exists = false;
  ino_t inode = 0;
  mode_t type = 0;
  off_t size = 0;
};
Entry entry_at(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, info.st_ino, info.st_mode & S_IFMT, info.st_size};
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator{folder}) names.insert(entry.path().filename().string());
  return names;
}

unsigned mode_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return 01000000;  // no such thing
  return info.st_mode & 07777;
}

// Claims `name`, lets the engine "write" `content` and commits: the path saved.
std::string download(const std::string& folder, const std::string& name, const std::string& content) {
  auto claimed = ClaimedDownload::claim(folder, name);
  if (!claimed) return "claim failed: " + claimed.error().message;
  write_file(claimed.value().temporary_path(), content);
  auto saved = claimed.value().commit();
  return saved ? saved.value() : "commit failed: " + saved.error().message;
}

class DownloadFiles : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"orvanel-downloads-test"};
  std::string folder_ = dir_.path().string();
  std::string at(const std::string& name) const { return folder_ + "/" + name; }
};

TEST(FailureReason, PlainWordsForTheUsualCausesAndAClauseForTheRest) {
  EXPECT_EQ(failure_reason(ENOSPC), "there is no space left on the disk");
  EXPECT_EQ(failure_reason(EDQUOT), "the disk quota is used up");
  EXPECT_EQ(failure_reason(EROFS), "the disk is read-only");
  EXPECT_EQ(failure_reason(EACCES), "the folder is read-only");
  EXPECT_EQ(failure_reason(EPERM), "the folder is read-only");
  EXPECT_EQ(failure_reason(ENOTDIR), "the download folder is not a folder");
  EXPECT_EQ(failure_reason(EEXIST), "the download folder is not a folder");
  EXPECT_EQ(failure_reason(EBADF), "bad file descriptor") << "the system's text, to follow a colon";
  EXPECT_EQ(failure_reason(EIO), "the disk reported an error");
  // Each follows "Could not save report.csv: ": one lower-case clause.
  for (int code = 1; code < 140; ++code) {
    SCOPED_TRACE(code);
    const std::string reason = failure_reason(code);
    ASSERT_FALSE(reason.empty());
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(reason[0])) &&
                 !std::isupper(static_cast<unsigned char>(reason[1])))
        << reason;
    EXPECT_NE(reason.back(), '.') << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

TEST_F(DownloadFiles, TheEngineWritesAHiddenTemporaryThatTakesTheClaimedNameOnCommit) {
  auto claimed = ClaimedDownload::claim(folder_, "report.csv", ".wkdownload");
  ASSERT_TRUE(claimed.ok()) << claimed.error().message;
  ClaimedDownload& claim = claimed.value();
  EXPECT_EQ(claim.name(), "report.csv");
  EXPECT_EQ(claim.path(), at("report.csv"));
  EXPECT_EQ(entry_at(claim.path()).size, 0) << "claimed at once, empty";

  const fs::path temporary{claim.temporary_path()};
  EXPECT_EQ(temporary.parent_path(), dir_.path()) << "beside it, so that the rename stays on one disk";
  const std::string temporary_name = temporary.filename().string();
  EXPECT_EQ(temporary_name.front(), '.');
  EXPECT_LE(temporary_name.size() + std::string{".wkdownload"}.size(), kMaxNameBytes);
  EXPECT_TRUE(entry_at(claim.temporary_path()).exists);

  // As the engine does: its partial file, moved onto the temporary when complete.
  write_file(claim.temporary_path() + ".wkdownload", "a,b\n1,2\n");
  ASSERT_EQ(::rename((claim.temporary_path() + ".wkdownload").c_str(), claim.temporary_path().c_str()), 0);
  const auto saved = claim.commit();
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved.value(), at("report.csv"));
  EXPECT_EQ(read_file(at("report.csv")), "a,b\n1,2\n");
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"report.csv"});

  claim.abandon();
  EXPECT_EQ(read_file(at("report.csv")), "a,b\n1,2\n") << "a committed download is not taken back";
  EXPECT_FALSE(claim.commit().ok()) << "nothing is left to commit";
}

TEST_F(DownloadFiles, WhatHasTheNameIsLeftUntouchedAndTheDownloadGoesBeside) {
  const std::string elsewhere = at("target");
  write_file(elsewhere, "the target's own");
  struct Case {
    const char* why;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a file", [](const std::string& p) { write_file(p, "the user's own"); }},
      {"a folder",
       [](const std::string& p) {
         fs::create_directory(p);
         write_file(p + "/inside", "kept");
       }},
      {"a link to a file", [&](const std::string& p) { fs::create_symlink(elsewhere, p); }},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(folder_ + "/nowhere", p); }},
      {"an empty file", [](const std::string& p) { write_file(p, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = folder_ + "/" + c.why;
    fs::create_directory(folder);
    const std::string taken = folder + "/report.csv";
    c.make(taken);
    const Entry before = entry_at(taken);
    const std::set<std::string> names_before = names_in(folder);

    EXPECT_EQ(download(folder, "report.csv", "new"), folder + "/report (1).csv");
    EXPECT_EQ(read_file(folder + "/report (1).csv"), "new");

    const Entry after = entry_at(taken);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.size, before.size);
    std::set<std::string> expected = names_before;
    expected.insert("report (1).csv");
    EXPECT_EQ(names_in(folder), expected) << "nothing else made or removed";
  }
  EXPECT_EQ(read_file(elsewhere), "the target's own");
  EXPECT_FALSE(fs::exists(folder_ + "/nowhere")) << "a dangling link is not followed";
  EXPECT_EQ(read_file(folder_ + "/a folder/report.csv/inside"), "kept");
  EXPECT_EQ(read_file(folder_ + "/a file/report.csv"), "the user's own");

  write_file(at("notes"), "1");
  write_file(at("notes (1)"), "2");
  EXPECT_EQ(download(folder_, "notes", "3"), at("notes (2)")) << "numbers go on until one is free";
  EXPECT_EQ(read_file(at("notes")) + read_file(at("notes (1)")), "12");
}

TEST_F(DownloadFiles, ClaimsOfOneNameAtOnceGetDistinctNames) {
  constexpr int kClaims = 8;
  std::vector<Result<ClaimedDownload>> claims;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int i = 0; i < kClaims; ++i) {
    threads.emplace_back([&] {
      auto claimed = ClaimedDownload::claim(folder_, "report.csv");
      const std::scoped_lock held{lock};
      claims.push_back(std::move(claimed));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> names, temporaries;
  for (auto& claimed : claims) {
    ASSERT_TRUE(claimed.ok()) << claimed.error().message;
    names.insert(claimed.value().name());
    temporaries.insert(claimed.value().temporary_path());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kClaims));
  EXPECT_EQ(temporaries.size(), static_cast<std::size_t>(kClaims));
  EXPECT_TRUE(names.contains("report.csv"));
  EXPECT_TRUE(names.contains("report (7).csv"));

  // Committed in any order, each keeps its own name and content.
  for (auto it = claims.rbegin(); it != claims.rend(); ++it) {
    ClaimedDownload& claim = it->value();
    write_file(claim.temporary_path(), claim.name());
    const auto saved = claim.commit();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(read_file(saved.value()), claim.name());
  }
  EXPECT_EQ(names_in(folder_), names);
}

TEST_F(DownloadFiles, ACommitNeverReplacesWhatTookThePlaceOfTheClaim) {
  struct Case {
    const char* why;
    std::function<void(const std::string&)> meanwhile;
    const char* saved_as;
  };
  const Case cases[] = {
      {"the empty file removed: the name is free again", [](const std::string& p) { fs::remove(p); }, "report.csv"},
      {"replaced by a file of the user's",
       [](const std::string& p) {
         fs::remove(p);
         write_file(p, "the user's own");
       },
       "report (1).csv"},
      {"written into by the user", [](const std::string& p) { write_file(p, "the user's own"); }, "report (1).csv"},
      {"replaced by a folder",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "report (1).csv"},
      {"replaced by a link",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink("/nowhere", p);
       },
       "report (1).csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = folder_ + "/" + c.why;
    auto claimed = ClaimedDownload::claim(folder, "report.csv");
    ASSERT_TRUE(claimed.ok()) << claimed.error().message;
    c.meanwhile(claimed.value().path());
    const Entry theirs = entry_at(folder + "/report.csv");
    write_file(claimed.value().temporary_path(), "downloaded");

    const auto saved = claimed.value().commit();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved.value(), folder + "/" + c.saved_as);
    EXPECT_EQ(claimed.value().name(), c.saved_as);
    EXPECT_EQ(read_file(saved.value()), "downloaded");
    if (theirs.exists) {
      const Entry now = entry_at(folder + "/report.csv");
      EXPECT_EQ(now.inode, theirs.inode);
      EXPECT_EQ(now.type, theirs.type);
      EXPECT_EQ(now.size, theirs.size);
    }
    EXPECT_FALSE(fs::exists(claimed.value().temporary_path()));
  }
}

TEST_F(DownloadFiles, AbandonRemovesOnlyWhatTheClaimMade) {
  write_file(at("other.txt"), "the user's own");
  {
    auto claimed = ClaimedDownload::claim(folder_, "report.csv", ".wkdownload");
    ASSERT_TRUE(claimed.ok()) << claimed.error().message;
    ClaimedDownload& claim = claimed.value();
    write_file(claim.temporary_path() + ".wkdownload", "half");
    write_file(claim.temporary_path(), "half");
    claim.abandon();
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"other.txt"});
    claim.abandon();  // again: nothing to do, nothing touched
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"other.txt"});
  }
  {
    // The user took the name meanwhile: their file stays.
    auto claimed = ClaimedDownload::claim(folder_, "report.csv");
    ASSERT_TRUE(claimed.ok()) << claimed.error().message;
    write_file(claimed.value().path(), "the user's report");
    claimed.value().abandon();
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{"other.txt", "report.csv"}));
    EXPECT_EQ(read_file(at("report.csv")), "the user's report");
    fs::remove(at("report.csv"));
  }
  {
    // The destructor abandons an open claim; one moved from owns nothing.
    auto claimed = ClaimedDownload::claim(folder_, "report.csv");
    ASSERT_TRUE(claimed.ok()) << claimed.error().message;
    ClaimedDownload moved = std::move(claimed).value();
    EXPECT_EQ(names_in(folder_).size(), 3u);
  }
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"other.txt"});
  EXPECT_EQ(read_file(at("other.txt")), "the user's own");
}

TEST_F(DownloadFiles, AMissingFolderIsMadeForTheUserAlone) {
  for (const mode_t mask : {022, 077, 0277}) {
    SCOPED_TRACE(mask);
    const std::string parents = folder_ + "/umask" + std::to_string(mask);
    const std::string folder = parents + "/a/Downloads";
    const mode_t old_mask = ::umask(mask);
    const std::string saved = download(folder, "report.csv", "x");
    ::umask(old_mask);
    EXPECT_EQ(saved, folder + "/report.csv");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(parents + "/a"), (0755u & ~mask) | 0300u) << "as mkdir -p: the owner can go on";
  }
}

TEST_F(DownloadFiles, AFolderThatIsNotOneFailsWithItsReasonAndTouchesNothing) {
  write_file(at("file"), "the user's own");
  fs::create_symlink(at("nowhere"), at("dangling"));
  for (const std::string& folder : {at("file"), at("file/Downloads"), at("dangling")}) {
    SCOPED_TRACE(folder);
    const auto claimed = ClaimedDownload::claim(folder, "report.csv");
    ASSERT_FALSE(claimed.ok());
    EXPECT_EQ(claimed.error().message, "the download folder is not a folder");
  }
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"file", "dangling"}));
  EXPECT_EQ(read_file(at("file")), "the user's own");
}

TEST_F(DownloadFiles, ANameOfMoreOrLessThanOneComponentIsRefused) {
  for (const char* name : {"", ".", "..", "../report.csv", "sub/report.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ClaimedDownload::claim(folder_ + "/Downloads", name).ok());
  }
  EXPECT_TRUE(names_in(folder_).empty()) << "nothing made, not even the folder";
}

TEST_F(DownloadFiles, AReadOnlyFolderFailsWithItsReason) {
  // Permission bits do not stop root: the claims run in a child that has
  // given root up for an ordinary account, the folder being that account's.
  constexpr uid_t kNobody = 65534;
  const std::string folder = at("read-only");
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    const auto inside = ClaimedDownload::claim(folder, "report.csv");
    const auto below = ClaimedDownload::claim(folder + "/Downloads", "report.csv");
    const bool right = !inside.ok() && inside.error().message == "the folder is read-only" && !below.ok() &&
                       below.error().message == "the folder is read-only";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "could not give root up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a claim succeeded or failed with another reason";
  EXPECT_TRUE(names_in(folder).empty());
}

}  // namespace
}  // namespace orvanel::shell::webview
