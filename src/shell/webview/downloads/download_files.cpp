#include "shell/webview/downloads/download_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/webview/downloads/download_names.hpp"
#include "support/secure_random.hpp"

namespace orvanel::shell::webview {

namespace {

// The download's own folder: hidden, and short, so that the paths inside
// stay far from any limit.
constexpr std::string_view kOwnPrefix = ".orvanel-download-";
constexpr std::size_t kOwnRandomChars = 8;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A random name that is taken this often in a row is not bad luck.
constexpr int kOwnAttempts = 64;

// What the engine writes in the download's own folder: the file it is
// given, and its partial file beside it (WebKitGTK names it so, and moves
// it onto the file once complete). Short fixed names: the engine's suffix
// never meets the file system's limit on a name.
constexpr const char* kEngineFile = "download";
constexpr std::string_view kEnginePartialSuffix = ".wkdownload";
constexpr const char* kEnginePartial = "download.wkdownload";

std::string in_folder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` is one a download of ours gives its own folder, and an
// earlier version gave its temporary file.
bool is_own_name(std::string_view name) {
  return name.size() == kOwnPrefix.size() + kOwnRandomChars && name.starts_with(kOwnPrefix) &&
         std::ranges::all_of(name.substr(kOwnPrefix.size()),
                             [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

Result<std::string> random_own_name() {
  std::array<std::uint8_t, kOwnRandomChars> random{};
  if (Status filled = support::secure_random(random); !filled) return filled.error();
  std::string name{kOwnPrefix};
  for (const std::uint8_t byte : random) name += kAlphabet[byte % kAlphabet.size()];
  return name;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The names in the folder `folder_fd`, without "." and ".."; nothing when
// it cannot be read.
std::optional<std::vector<std::string>> entries_of(int folder_fd) {
  const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  const std::unique_ptr<DIR, DirCloser> dir{::fdopendir(copy)};
  if (!dir) {
    ::close(copy);
    return std::nullopt;
  }
  // The copy shares its position with `folder_fd`, which may have been read.
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

// Opens the folder just made at `name` (in `at`) and makes it this user's
// alone, whatever the umask took from it.
support::UniqueFd open_made_folder(int at, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  support::UniqueFd fd{::openat(at, name, kFlags)};
  if (!fd && errno == EACCES) {
    // A umask without the owner's read bit: only the name can give it back,
    // a moment after the folder was made under it.
    (void)::fchmodat(at, name, 0700, 0);
    fd = support::UniqueFd{::openat(at, name, kFlags)};
  }
  struct stat info{};
  if (fd && ::fstat(fd.get(), &info) == 0 && (info.st_mode & 07777) != 0700) (void)::fchmod(fd.get(), 0700);
  return fd;
}

// The download folder, opened; made first when it is missing and its
// parent is a folder of the user's. Its parents are never made: a path
// whose parent is missing is most often on a disk that is not there.
Result<support::UniqueFd> open_download_folder(const std::string& folder) {
  support::UniqueFd fd{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (fd) return fd;
  if (errno != ENOENT) return Error{failure_reason(errno)};
  struct stat info{};
  // A dangling link: nothing is made where it leads.
  if (::lstat(folder.c_str(), &info) == 0) return Error{failure_reason(ENOTDIR)};
  const std::string parent = parent_of(folder);
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return Error{"the download folder does not exist"};
  }
  if (::mkdir(folder.c_str(), 0700) == 0) {
    fd = open_made_folder(AT_FDCWD, folder.c_str());
    if (fd) return fd;
  } else if (errno != EEXIST) {
    return Error{failure_reason(errno)};
  }
  // Made by someone else meanwhile: fine when it is a folder.
  fd = support::UniqueFd{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (!fd) return Error{failure_reason(errno == ENOENT ? ENOTDIR : errno)};
  return fd;
}

int rename_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
}

// Takes away a download folder of ours that a session left at `name` in
// `folder_fd` (`seen` is what stands there), with what it holds, when it is
// plainly ours: not in use, and holding only the engine's files.
void remove_left_folder(int folder_fd, const std::string& name, const struct stat& seen) {
  const support::UniqueFd fd{::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat opened{};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !same_object(opened, seen)) return;
  // Locked: a download of a running process (this one's or another's).
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return;
  const auto inside = entries_of(fd.get());
  if (!inside) return;
  for (const std::string& entry : *inside) {
    struct stat info{};
    if (entry != kEngineFile && entry != kEnginePartial) return;
    if (::fstatat(fd.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
  }
  for (const std::string& entry : *inside) (void)::unlinkat(fd.get(), entry.c_str(), 0);
  struct stat now{};
  if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_object(now, opened)) {
    (void)::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
  }
}

std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    const std::size_t word_end = std::min(text.find(' '), text.size());
    // "I/O error" and the like keep their capitals.
    bool acronym = false;
    for (std::size_t i = 1; i < word_end; ++i) acronym = acronym || (text[i] >= 'A' && text[i] <= 'Z');
    if (!acronym && word_end > 1) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string failure_reason(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return "there is no space left on the disk";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file is too large for the disk";
    case EROFS:
      return "the disk is read-only";
    case EACCES:
    case EPERM:
      return "the folder is read-only";
    case ENOTDIR:
    case EEXIST:
      return "the download folder is not a folder";
    case ELOOP:
      return "the download folder leads through too many links";
    case ENAMETOOLONG:
      return "the path of the file is too long";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case EIO:
      return "the disk reported an error";
    default:
      return lower_first(std::strerror(error_number));
  }
}

namespace detail {

Result<std::string> move_to_free_name(int from_fd, const char* from, int to_fd, const std::string& name,
                                      RenameStep rename_step) {
  for (unsigned n = 0; n <= kMaxNumberedNames; ++n) {
    std::string candidate = n == 0 ? name : numbered_name(name, n);
    if (rename_step(from_fd, from, to_fd, candidate.c_str()) == 0) return candidate;
    int error_number = errno;
    if (error_number == EINVAL || error_number == ENOSYS) {
      // A file system that cannot rename without replacing (NFS, some FUSE
      // ones): a new link fails just the same on a name that is taken.
      if (::linkat(from_fd, from, to_fd, candidate.c_str(), 0) == 0) {
        (void)::unlinkat(from_fd, from, 0);
        return candidate;
      }
      error_number = errno;
      if (error_number == EPERM || error_number == EOPNOTSUPP) {
        return Error{"the disk cannot take the file without the risk of replacing another"};
      }
    }
    if (error_number != EEXIST) return Error{failure_reason(error_number)};
  }
  return Error{"the folder has too many files of that name"};
}

}  // namespace detail

Result<PartialDownload> PartialDownload::begin(const std::string& folder) {
  std::string tidy = folder;
  while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  auto folder_fd = open_download_folder(tidy);
  if (!folder_fd) return folder_fd.error();

  for (int attempt = 0; attempt < kOwnAttempts; ++attempt) {
    auto name = random_own_name();
    if (!name) return name.error();
    if (::mkdirat(folder_fd.value().get(), name.value().c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return Error{errno == ENOENT ? "the download folder does not exist" : failure_reason(errno)};
    }
    support::UniqueFd own = open_made_folder(folder_fd.value().get(), name.value().c_str());
    if (!own) {
      const int error_number = errno;
      // Taken away or replaced at once: not ours to use, nor to remove.
      if (error_number == ENOENT || error_number == ELOOP || error_number == ENOTDIR) continue;
      (void)::unlinkat(folder_fd.value().get(), name.value().c_str(), AT_REMOVEDIR);
      return Error{failure_reason(error_number)};
    }
    struct stat opened{};
    if (::fstat(own.get(), &opened) != 0 || !S_ISDIR(opened.st_mode) || opened.st_uid != ::geteuid()) continue;
    // The lock tells remove_download_leftovers that this one is in use; one
    // that is held already is that cleanup taking the new folder away.
    if (::flock(own.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    // Still at its name, and empty: the folder made here, not one put in
    // its place.
    struct stat named{};
    if (::fstatat(folder_fd.value().get(), name.value().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_object(named, opened)) {
      continue;
    }
    const auto inside = entries_of(own.get());
    if (!inside || !inside->empty()) continue;

    PartialDownload download;
    download.folder_ = std::move(tidy);
    download.own_name_ = std::move(name.value());
    download.folder_fd_ = std::move(folder_fd.value());
    download.own_fd_ = std::move(own);
    download.own_device_ = opened.st_dev;
    download.own_inode_ = opened.st_ino;
    download.open_ = true;
    return download;
  }
  return Error{"no hidden folder for the download could be made in the folder"};
}

PartialDownload::PartialDownload(PartialDownload&& other) noexcept
    : folder_{std::move(other.folder_)},
      own_name_{std::move(other.own_name_)},
      folder_fd_{std::move(other.folder_fd_)},
      own_fd_{std::move(other.own_fd_)},
      own_device_{other.own_device_},
      own_inode_{other.own_inode_},
      open_{std::exchange(other.open_, false)} {}

PartialDownload& PartialDownload::operator=(PartialDownload&& other) noexcept {
  if (this != &other) {
    abandon();
    folder_ = std::move(other.folder_);
    own_name_ = std::move(other.own_name_);
    folder_fd_ = std::move(other.folder_fd_);
    own_fd_ = std::move(other.own_fd_);
    own_device_ = other.own_device_;
    own_inode_ = other.own_inode_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

PartialDownload::~PartialDownload() { abandon(); }

std::string PartialDownload::engine_path() const { return in_folder(in_folder(folder_, own_name_), kEngineFile); }

Result<std::string> PartialDownload::commit(const std::string& name) {
  if (!open_) return Error{"the download was already saved or given up"};
  // One component, whatever a caller passes: nothing goes elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Error{"the name is not a file name"};
  }
  struct stat info{};
  if (::fstatat(own_fd_.get(), kEngineFile, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return Error{"the downloaded file is missing"};
  }
  auto moved = detail::move_to_free_name(own_fd_.get(), kEngineFile, folder_fd_.get(), name, rename_without_replacing);
  if (!moved) return moved.error();
  open_ = false;

  // The path the user is given leads to the file: by the folder's own path
  // while that is still the folder, else by where the folder is now.
  std::string where = folder_;
  struct stat now{};
  struct stat held{};
  if (::stat(folder_.c_str(), &now) != 0 || ::fstat(folder_fd_.get(), &held) != 0 || !same_object(now, held)) {
    std::array<char, 4096> link{};
    const std::string fd_link = "/proc/self/fd/" + std::to_string(folder_fd_.get());
    const ssize_t length = ::readlink(fd_link.c_str(), link.data(), link.size());
    if (length > 0 && static_cast<std::size_t>(length) < link.size() && link[0] == '/') {
      where.assign(link.data(), static_cast<std::size_t>(length));
    }
  }
  (void)::unlinkat(own_fd_.get(), kEnginePartial, 0);
  remove_own_folder();
  return in_folder(where, moved.value());
}

void PartialDownload::abandon() noexcept {
  if (!open_) return;
  open_ = false;
  // Through the folder's descriptor: only what is in the download's own
  // folder, wherever that is now.
  (void)::unlinkat(own_fd_.get(), kEngineFile, 0);
  (void)::unlinkat(own_fd_.get(), kEnginePartial, 0);
  remove_own_folder();
}

void PartialDownload::remove_own_folder() noexcept {
  // Only while its name still leads to it; and rmdir takes nothing that is
  // not empty. The lock goes last, with the descriptor.
  struct stat named{};
  if (::fstatat(folder_fd_.get(), own_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == own_device_ &&
      named.st_ino == own_inode_) {
    (void)::unlinkat(folder_fd_.get(), own_name_.c_str(), AT_REMOVEDIR);
  }
  own_fd_.reset();
  folder_fd_.reset();
}

void remove_download_leftovers(const std::string& folder) noexcept {
  try {
    const support::UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd) return;
    const auto names = entries_of(fd.get());
    if (!names) return;
    for (const std::string& name : *names) {
      std::string_view own = name;
      const bool partial = own.ends_with(kEnginePartialSuffix);
      if (partial) own.remove_suffix(kEnginePartialSuffix.size());
      if (!is_own_name(own)) continue;
      struct stat info{};
      if (::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid()) continue;
      if (S_ISREG(info.st_mode)) {
        // An earlier version's temporary file, or its engine's partial file.
        (void)::unlinkat(fd.get(), name.c_str(), 0);
      } else if (!partial && S_ISDIR(info.st_mode) && (info.st_mode & 07777) == 0700) {
        remove_left_folder(fd.get(), name, info);
      }
    }
  } catch (...) {
    // Out of memory: what is left stays until the next start.
  }
}

}  // namespace orvanel::shell::webview
