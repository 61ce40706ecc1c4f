#include "shell/webview/downloads/download_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvanel::shell::webview {
namespace {

namespace fs = std::filesystem;

// The account the tests give files to that are not the user's (root only).
constexpr uid_t kNobody = 65534;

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
  bool operator==(const Entry&) const = default;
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

std::set<std::string> visible_names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& name : names_in(folder)) {
    if (!name.starts_with('.')) names.insert(name);
  }
  return names;
}

// Everything under `folder`, links not followed: each entry's kind, mode,
// owner, inode and content (a file's bytes, a link's target).
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator{folder}) {
    const std::string path = entry.path().string();
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::string what =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " + std::to_string(info.st_ino) + " ";
    if (S_ISREG(info.st_mode)) what += read_file(path);
    if (S_ISLNK(info.st_mode)) what += fs::read_symlink(path).string();
    out[entry.path().lexically_relative(folder).string()] = what;
  }
  return out;
}

unsigned mode_of(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 01000000;  // no such thing
  return info.st_mode & 07777;
}

// The name of a download's own folder in the download folder.
std::string own_folder_name(const PartialDownload& download) {
  return fs::path{download.engine_path()}.parent_path().filename().string();
}

// As the engine does: its partial file beside the path it is given, moved
// onto that path when complete.
void engine_writes(const PartialDownload& download, const std::string& content) {
  const std::string partial = download.engine_path() + ".wkdownload";
  write_file(partial, content);
  ASSERT_EQ(::rename(partial.c_str(), download.engine_path().c_str()), 0);
}

// Begins, lets the engine write `content` and commits: the path saved to.
std::string download(const std::string& folder, const std::string& name, const std::string& content) {
  auto begun = PartialDownload::begin(folder);
  if (!begun) return "begin failed: " + begun.error().message;
  engine_writes(begun.value(), content);
  auto saved = begun.value().commit(name);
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

TEST_F(DownloadFiles, TheEngineWritesInAHiddenFolderOfItsOwnAndTheFileTakesItsNameOnlyOnCommit) {
  auto begun = PartialDownload::begin(folder_ + "/");
  ASSERT_TRUE(begun.ok()) << begun.error().message;
  PartialDownload& download = begun.value();
  EXPECT_EQ(download.folder(), folder_);

  const fs::path engine{download.engine_path()};
  EXPECT_EQ(engine.parent_path().parent_path(), dir_.path()) << "in a folder in the download folder";
  const std::string own = own_folder_name(download);
  EXPECT_EQ(own.front(), '.');
  EXPECT_EQ(mode_of(at(own)), 0700u) << "the download's alone";
  EXPECT_FALSE(entry_at(download.engine_path()).exists) << "nothing is there yet for the engine to find";
  EXPECT_EQ(names_in(folder_), std::set<std::string>{own}) << "nothing under a name a user sees";

  write_file(download.engine_path() + ".wkdownload", "a,b\n");
  EXPECT_TRUE(visible_names_in(folder_).empty()) << "not while the engine writes";
  engine_writes(download, "a,b\n1,2\n");
  EXPECT_TRUE(visible_names_in(folder_).empty()) << "not before the commit";

  const auto saved = download.commit("report.csv");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved.value(), at("report.csv"));
  EXPECT_EQ(read_file(at("report.csv")), "a,b\n1,2\n");
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"report.csv"}) << "nothing of the download left";

  download.abandon();
  EXPECT_EQ(read_file(at("report.csv")), "a,b\n1,2\n") << "a committed download is not taken back";
  EXPECT_FALSE(download.commit("report.csv").ok()) << "nothing is left to commit";
}

TEST_F(DownloadFiles, ACommitNeverReplacesWhatAppearedUnderTheNameMeanwhile) {
  const std::string elsewhere = at("target");
  write_file(elsewhere, "the target's own");
  struct Case {
    const char* why;
    std::function<void(const std::string& folder)> meanwhile;
    const char* saved_as;
  };
  const Case cases[] = {
      {"a file", [](const std::string& f) { write_file(f + "/report.csv", "the user's report"); }, "report (1).csv"},
      {"an empty file", [](const std::string& f) { write_file(f + "/report.csv", ""); }, "report (1).csv"},
      {"a folder",
       [](const std::string& f) {
         fs::create_directory(f + "/report.csv");
         write_file(f + "/report.csv/inside", "kept");
       },
       "report (1).csv"},
      {"a link to a file", [&](const std::string& f) { fs::create_symlink(elsewhere, f + "/report.csv"); },
       "report (1).csv"},
      {"a dangling link", [&](const std::string& f) { fs::create_symlink(folder_ + "/nowhere", f + "/report.csv"); },
       "report (1).csv"},
      {"the name and its first number",
       [](const std::string& f) {
         write_file(f + "/report.csv", "1");
         write_file(f + "/report (1).csv", "2");
       },
       "report (2).csv"},
      {"nothing: the name itself", [](const std::string&) {}, "report.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = at(c.why);
    fs::create_directory(folder);
    auto begun = PartialDownload::begin(folder);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    engine_writes(begun.value(), "downloaded");
    // Another program, between the start of the download and its end.
    c.meanwhile(folder);
    const auto before = snapshot(folder);

    const auto saved = begun.value().commit("report.csv");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved.value(), folder + "/" + c.saved_as);
    EXPECT_EQ(read_file(saved.value()), "downloaded");
    auto expected = before;
    expected.erase(own_folder_name(begun.value()) + "/download");
    expected.erase(own_folder_name(begun.value()));
    auto after = snapshot(folder);
    after.erase(c.saved_as);
    EXPECT_EQ(after, expected) << "what was there is untouched, and nothing of the download is left";
  }
  EXPECT_EQ(read_file(elsewhere), "the target's own");
  EXPECT_FALSE(fs::exists(folder_ + "/nowhere")) << "a dangling link is not followed";
}

TEST_F(DownloadFiles, DownloadsOfOneNameAtOnceGetANameEach) {
  constexpr int kDownloads = 8;
  std::vector<std::string> saved;
  std::mutex lock;
  std::latch start{kDownloads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      std::string path = download(folder_, "report.csv", std::to_string(i));
      const std::scoped_lock held{lock};
      saved.push_back(std::move(path));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> names, contents;
  for (const auto& path : saved) {
    ASSERT_EQ(path.rfind(folder_ + "/", 0), 0u) << path;
    names.insert(fs::path{path}.filename().string());
    contents.insert(read_file(path));
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kDownloads));
  EXPECT_TRUE(names.contains("report.csv"));
  EXPECT_TRUE(names.contains("report (7).csv"));
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kDownloads)) << "each whole, none over another";
  EXPECT_EQ(names_in(folder_), names);
}

TEST_F(DownloadFiles, AbandonRemovesOnlyWhatTheDownloadMade) {
  write_file(at("other.txt"), "the user's own");
  {
    // The user's files under the names the download would take or once
    // used beside its temporary file.
    auto begun = PartialDownload::begin(folder_);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    PartialDownload& download = begun.value();
    write_file(download.engine_path() + ".wkdownload", "half");
    write_file(at("report.csv"), "the user's report");
    write_file(at(own_folder_name(download) + ".wkdownload"), "the user's too");
    const auto before = snapshot(folder_);
    download.abandon();
    auto expected = before;
    expected.erase(own_folder_name(download) + "/download.wkdownload");
    expected.erase(own_folder_name(download));
    EXPECT_EQ(snapshot(folder_), expected);
    download.abandon();  // again: nothing to do, nothing touched
    EXPECT_EQ(snapshot(folder_), expected);
    fs::remove(at("report.csv"));
    fs::remove(at(own_folder_name(download) + ".wkdownload"));
  }
  for (const bool with_files : {true, false}) {
    // The user moved the download's folder away and put one of theirs under
    // its name: with files of the engine's names, or empty.
    SCOPED_TRACE(with_files);
    auto begun = PartialDownload::begin(folder_);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    PartialDownload& download = begun.value();
    engine_writes(download, "ours");
    const std::string own = own_folder_name(download);
    ASSERT_EQ(::rename(at(own).c_str(), at("moved").c_str()), 0);
    fs::create_directory(at(own));
    if (with_files) {
      write_file(at(own + "/download"), "the user's");
      write_file(at(own + "/download.wkdownload"), "the user's");
    }
    const auto theirs = snapshot(at(own));
    download.abandon();
    ASSERT_TRUE(fs::is_directory(at(own)));
    EXPECT_EQ(snapshot(at(own)), theirs);
    EXPECT_TRUE(fs::is_empty(at("moved"))) << "what the download wrote goes, wherever its folder is";
    fs::remove_all(at(own));
    fs::remove(at("moved"));
  }
  {
    // The destructor abandons an open download; one moved from owns nothing.
    auto begun = PartialDownload::begin(folder_);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    PartialDownload moved = std::move(begun).value();
    engine_writes(moved, "half");
    EXPECT_EQ(names_in(folder_).size(), 2u);
  }
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"other.txt"});
  EXPECT_EQ(read_file(at("other.txt")), "the user's own");
}

TEST_F(DownloadFiles, ADownloadEndsInTheFolderItBeganInWhateverItsPathLeadsToMeanwhile) {
  fs::create_directory(at("Downloads"));
  auto begun = PartialDownload::begin(at("Downloads"));
  ASSERT_TRUE(begun.ok()) << begun.error().message;
  const std::string own = own_folder_name(begun.value());
  // Another program moves the folder away and puts its own at the path.
  ASSERT_EQ(::rename(at("Downloads").c_str(), at("moved").c_str()), 0);
  fs::create_directory(at("Downloads"));
  write_file(at("moved/" + own + "/download"), "downloaded");

  const auto saved = begun.value().commit("report.csv");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved.value(), at("moved/report.csv")) << "the path given leads to the file";
  EXPECT_EQ(read_file(at("moved/report.csv")), "downloaded");
  EXPECT_TRUE(fs::is_empty(at("Downloads")));
  EXPECT_EQ(names_in(at("moved")), std::set<std::string>{"report.csv"});
}

TEST_F(DownloadFiles, ASessionKilledMidDownloadLeavesNothingVisibleAndTheNextStartTakesOnlyItsLeftovers) {
  // The user's own, and what only looks like ours: all of it stays.
  write_file(at("report.csv"), "the user's report");
  write_file(at("empty.csv"), "");  // an earlier version's claim cannot be told from the user's
  write_file(at(".notes"), "hidden, the user's");
  const auto make_folder = [&](const std::string& name, mode_t mode, const std::vector<std::string>& files) {
    fs::create_directory(at(name));
    for (const auto& file : files) write_file(at(name + "/" + file), "the user's");
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
  };
  make_folder(".orvanel-download-Us3rF0ld", 0700, {"notes.txt"});
  make_folder(".orvanel-download-W1thMore", 0700, {"download", "download.wkdownload", "more"});
  make_folder(".orvanel-download-Us3rDown", 0755, {"download"});
  make_folder(".orvanel-download-SubF0lde", 0700, {});
  fs::create_directory(at(".orvanel-download-SubF0lde/download"));
  make_folder(".orvanel-download-L1nkIns1", 0700, {});
  fs::create_symlink(at("report.csv"), at(".orvanel-download-L1nkIns1/download"));
  make_folder("target", 0700, {"download"});
  fs::create_directory_symlink(at("target"), at(".orvanel-download-L1nkD1r0"));
  fs::create_symlink(at("report.csv"), at(".orvanel-download-L1nkF1le"));
  fs::create_symlink(at("report.csv"), at(".orvanel-download-L1nkF1le.wkdownload"));
  for (const char* name :
       {".orvanel-download-short", ".orvanel-download-ABCDEFGHI", ".orvanel-download-ABCD-FGH",
        ".orvanel-download-ABCDEFGH.part", "orvanel-download-ABCDEFGH", ".orvanel-download-ABCDEFGH~",
        ".orvanel-download-ABCDEFGH.wkdownload.wkdownload", ".Orvanel-download-ABCDEFGH"}) {
    write_file(at(name), "someone else's");
  }
  if (::geteuid() == 0) {
    write_file(at(".orvanel-download-0therUsr"), "another user's");
    ASSERT_EQ(::chown(at(".orvanel-download-0therUsr").c_str(), kNobody, kNobody), 0);
    make_folder(".orvanel-download-0therDir", 0700, {"download"});
    ASSERT_EQ(::chown(at(".orvanel-download-0therDir").c_str(), kNobody, kNobody), 0);
  }
  // A download that runs on in this process meanwhile.
  auto running = PartialDownload::begin(folder_);
  ASSERT_TRUE(running.ok()) << running.error().message;
  write_file(running.value().engine_path() + ".wkdownload", "running");
  const auto before = snapshot(folder_);

  // Sessions killed just after a download began, while the engine wrote, and
  // once it had finished but before the commit.
  const std::function<void(const PartialDownload&)> stages[] = {
      [](const PartialDownload&) {},
      [](const PartialDownload& d) { write_file(d.engine_path() + ".wkdownload", "half"); },
      [](const PartialDownload& d) { engine_writes(d, "all"); },
  };
  for (const auto& stage : stages) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto begun = PartialDownload::begin(folder_);
      if (!begun) ::_exit(1);
      stage(begun.value());
      if (::write(ready[1], "!", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the child did not get as far";
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_EQ(visible_names_in(folder_),
            (std::set<std::string>{"empty.csv", "orvanel-download-ABCDEFGH", "report.csv", "target"}));
  std::set<std::string> left;
  for (const auto& name : names_in(folder_)) {
    if (!before.contains(name)) left.insert(name);
  }
  EXPECT_EQ(left.size(), std::size(stages)) << "a hidden folder for each killed download";
  for (const auto& name : left)
    EXPECT_TRUE(name.starts_with(".orvanel-download-") && fs::is_directory(at(name))) << name;

  // An earlier version's leftovers: flat temporary files and the engine's
  // partial files beside them.
  write_file(at(".orvanel-download-0ldTemp1"), "complete, never named");
  write_file(at(".orvanel-download-0ldTemp1.wkdownload"), "half");
  write_file(at(".orvanel-download-0ldTemp2.wkdownload"), "half");

  remove_download_leftovers(folder_);
  EXPECT_EQ(snapshot(folder_), before);

  engine_writes(running.value(), "running, complete");
  const auto saved = running.value().commit("report.csv");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(read_file(saved.value()), "running, complete") << "the running download was left alone";
}

// A file system without RENAME_NOREPLACE (NFS, some FUSE ones) is not at
// hand: the rename step stands in for it.
TEST_F(DownloadFiles, WhereRenamingWithoutReplacingIsRefusedALinkTakesAFreeName) {
  fs::create_directory(at("own"));
  const support::UniqueFd own{::open(at("own").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  const support::UniqueFd folder{::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(own && folder);
  write_file(at("report.csv"), "the user's report");
  const Entry theirs = entry_at(at("report.csv"));
  for (const int refusal : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(refusal);
    write_file(at("own/download"), "downloaded " + std::to_string(refusal));
    static int refused = 0;
    refused = refusal;
    const auto moved = detail::move_to_free_name(own.get(), "download", folder.get(), "report.csv",
                                                 [](int, const char*, int, const char*) {
                                                   errno = refused;
                                                   return -1;
                                                 });
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    const std::string expected = refusal == EINVAL ? "report (1).csv" : "report (2).csv";
    EXPECT_EQ(moved.value(), expected);
    EXPECT_EQ(read_file(at(expected)), "downloaded " + std::to_string(refusal));
    EXPECT_FALSE(fs::exists(at("own/download"))) << "moved, not copied";
    EXPECT_EQ(entry_at(at("report.csv")), theirs);
    EXPECT_EQ(read_file(at("report.csv")), "the user's report");
  }

  // Any other failure is the download's, and the file stays where it was.
  write_file(at("own/download"), "downloaded");
  const auto failed = detail::move_to_free_name(own.get(), "download", folder.get(), "notes.txt",
                                                [](int, const char*, int, const char*) {
                                                  errno = ENOSPC;
                                                  return -1;
                                                });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "there is no space left on the disk");
  EXPECT_EQ(read_file(at("own/download")), "downloaded");
  EXPECT_FALSE(fs::exists(at("notes.txt")));
}

TEST_F(DownloadFiles, AMissingFolderIsMadeForTheUserAloneButNeverItsParents) {
  for (const mode_t mask : {022, 077, 0277, 0477}) {
    SCOPED_TRACE(mask);
    const std::string folder = at("umask" + std::to_string(mask));
    const mode_t old_mask = ::umask(mask);
    auto begun = PartialDownload::begin(folder);
    ::umask(old_mask);
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder + "/" + own_folder_name(begun.value())), 0700u);
    engine_writes(begun.value(), "x");
    const auto saved = begun.value().commit("report.csv");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved.value(), folder + "/report.csv");
  }
  // A disk that is not mounted: its mount point is missing, or empty.
  fs::create_directories(at("media/empty"));
  for (const char* folder : {"media/USB/Downloads", "media/empty/USB/Downloads"}) {
    SCOPED_TRACE(folder);
    const auto begun = PartialDownload::begin(at(folder));
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error().message, "the download folder does not exist");
  }
  EXPECT_FALSE(fs::exists(at("media/USB")));
  EXPECT_TRUE(fs::is_empty(at("media/empty")));
}

TEST_F(DownloadFiles, AFolderThatIsNotOneFailsWithItsReasonAndTouchesNothing) {
  write_file(at("file"), "the user's own");
  fs::create_symlink(at("nowhere"), at("dangling"));
  for (const std::string& folder : {at("file"), at("file/Downloads"), at("dangling")}) {
    SCOPED_TRACE(folder);
    const auto begun = PartialDownload::begin(folder);
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error().message, "the download folder is not a folder");
  }
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"file", "dangling"}));
  EXPECT_EQ(read_file(at("file")), "the user's own");
}

TEST_F(DownloadFiles, ANameOfMoreOrLessThanOneComponentIsRefusedAndTheDownloadStays) {
  fs::create_directory(at("Downloads"));
  auto begun = PartialDownload::begin(at("Downloads"));
  ASSERT_TRUE(begun.ok()) << begun.error().message;
  engine_writes(begun.value(), "downloaded");
  for (const char* name : {"", ".", "..", "../report.csv", "sub/report.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(begun.value().commit(name).ok());
  }
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"Downloads"}) << "nothing beside the folder";
  EXPECT_TRUE(visible_names_in(at("Downloads")).empty());
  const auto saved = begun.value().commit("report.csv");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(read_file(at("Downloads/report.csv")), "downloaded");
}

TEST_F(DownloadFiles, AReadOnlyFolderFailsWithItsReason) {
  // Permission bits do not stop root: the downloads run in a child that has
  // given root up for an ordinary account, the folder being that account's.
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
    const auto inside = PartialDownload::begin(folder);
    const auto below = PartialDownload::begin(folder + "/Downloads");
    const bool right = !inside.ok() && inside.error().message == "the folder is read-only" && !below.ok() &&
                       below.error().message == "the folder is read-only";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "could not give root up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a download began or failed with another reason";
  EXPECT_TRUE(names_in(folder).empty());
}

}  // namespace
}  // namespace orvanel::shell::webview
