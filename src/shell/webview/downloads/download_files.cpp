#include "shell/webview/downloads/download_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "shell/webview/downloads/download_names.hpp"
#include "support/secure_random.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::webview {

namespace {

// Hidden and short: with the engine's suffix added it stays far within
// kMaxNameBytes, and a file manager does not show it as a download.
constexpr std::string_view kTemporaryPrefix = ".orvanel-download-";
constexpr std::size_t kTemporaryRandomChars = 8;
// A random name that is taken this often in a row is not bad luck.
constexpr int kTemporaryAttempts = 64;

std::string in_folder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// A file created here and now, never one that was there before: nothing is
// followed, nothing is opened that exists.
struct Created {
  dev_t device = 0;
  ino_t inode = 0;
};
std::optional<Created> create_exclusively(const std::string& path, int& error_number) {
  const support::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666)};
  if (!fd) {
    error_number = errno;
    return std::nullopt;
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) {
    error_number = errno;
    (void)::unlink(path.c_str());
    return std::nullopt;
  }
  return Created{info.st_dev, info.st_ino};
}

// Whether `path` is still the empty file a claim created.
bool still_ours(const std::string& path, dev_t device, ino_t inode) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode && info.st_size == 0;
}

// The first free name of `name`, `name (first)` ... from number `first` on
// (0 is the name itself), claimed as an empty file.
struct Claimed {
  unsigned number = 0;
  std::string name;
  Created file;
};
Result<Claimed> claim_free_name(const std::string& folder, const std::string& name, unsigned first) {
  for (unsigned n = first; n <= kMaxNumberedNames; ++n) {
    std::string candidate = n == 0 ? name : numbered_name(name, n);
    int error_number = 0;
    if (const auto made = create_exclusively(in_folder(folder, candidate), error_number)) {
      return Claimed{n, std::move(candidate), *made};
    }
    if (error_number != EEXIST) return Error{failure_reason(error_number)};
  }
  return Error{"the folder has too many files of that name"};
}

Result<std::pair<std::string, Created>> create_temporary(const std::string& folder) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::array<std::uint8_t, kTemporaryRandomChars> random{};
    if (Status filled = support::secure_random(random); !filled) return filled.error();
    std::string name{kTemporaryPrefix};
    for (const std::uint8_t byte : random) name += kAlphabet[byte % kAlphabet.size()];
    int error_number = 0;
    if (const auto made = create_exclusively(in_folder(folder, name), error_number)) {
      return std::pair{std::move(name), *made};
    }
    if (error_number != EEXIST) return Error{failure_reason(error_number)};
  }
  return Error{"no temporary file could be made in the folder"};
}

// Makes `folder` when it is missing: its missing parents as `mkdir -p`
// would, the folder itself for this user alone. Follows links, as a
// download folder on another disk is often one.
Status ensure_folder(const std::string& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? ok_status() : Status{Error{failure_reason(ENOTDIR)}};
  }
  if (errno != ENOENT) return Error{failure_reason(errno)};
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) == 0) {
      // As `mkdir -p`: whatever the umask, the owner can go on inside.
      if (::stat(parent.c_str(), &info) == 0 && (info.st_mode & 0300) != 0300) {
        (void)::chmod(parent.c_str(), (info.st_mode & 07777) | 0300);
      }
      continue;
    }
    if (errno != EEXIST) return Error{failure_reason(errno)};
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error_number = errno;
    // Made by someone else meanwhile: fine when it is a folder.
    if (error_number == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ok_status();
    return Error{failure_reason(error_number == EEXIST ? ENOTDIR : error_number)};
  }
  // A umask may have taken the owner's own bits: set them through the
  // folder just made, not again by its path.
  const support::UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (fd && ::fstat(fd.get(), &info) == 0 && (info.st_mode & 07777) != 0700) (void)::fchmod(fd.get(), 0700);
  return ok_status();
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

Result<ClaimedDownload> ClaimedDownload::claim(const std::string& folder, const std::string& name,
                                               std::string engine_suffix) {
  // One component, whatever a caller passes: nothing is made elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Error{"the name is not a file name"};
  }
  std::string tidy = folder;
  while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  if (Status ready = ensure_folder(tidy); !ready) return ready.error();
  auto claimed = claim_free_name(tidy, name, 0);
  if (!claimed) return claimed.error();

  ClaimedDownload download;
  download.folder_ = std::move(tidy);
  download.requested_ = name;
  download.number_ = claimed.value().number;
  download.name_ = std::move(claimed.value().name);
  download.device_ = claimed.value().file.device;
  download.inode_ = claimed.value().file.inode;
  download.engine_suffix_ = std::move(engine_suffix);
  download.open_ = true;
  auto temporary = create_temporary(download.folder_);
  if (!temporary) return temporary.error();  // the destructor gives the claimed name back
  download.temporary_ = std::move(temporary.value().first);
  return download;
}

ClaimedDownload::ClaimedDownload(ClaimedDownload&& other) noexcept
    : folder_{std::move(other.folder_)},
      name_{std::move(other.name_)},
      temporary_{std::move(other.temporary_)},
      engine_suffix_{std::move(other.engine_suffix_)},
      device_{other.device_},
      inode_{other.inode_},
      open_{std::exchange(other.open_, false)},
      requested_{std::move(other.requested_)},
      number_{other.number_} {}

ClaimedDownload& ClaimedDownload::operator=(ClaimedDownload&& other) noexcept {
  if (this != &other) {
    abandon();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    temporary_ = std::move(other.temporary_);
    engine_suffix_ = std::move(other.engine_suffix_);
    device_ = other.device_;
    inode_ = other.inode_;
    open_ = std::exchange(other.open_, false);
    requested_ = std::move(other.requested_);
    number_ = other.number_;
  }
  return *this;
}

ClaimedDownload::~ClaimedDownload() { abandon(); }

std::string ClaimedDownload::path() const { return in_folder(folder_, name_); }

std::string ClaimedDownload::temporary_path() const { return in_folder(folder_, temporary_); }

Result<std::string> ClaimedDownload::commit() {
  if (!open_) return Error{"the download was already saved or given up"};
  if (!still_ours(path(), device_, inode_)) {
    // The user removed our empty file or put one of theirs there: the
    // download goes beside, from the same number on, never over it.
    auto claimed = claim_free_name(folder_, requested_, number_);
    if (!claimed) return claimed.error();
    number_ = claimed.value().number;
    name_ = std::move(claimed.value().name);
    device_ = claimed.value().file.device;
    inode_ = claimed.value().file.inode;
  }
  const std::string destination = path();
  if (::rename(temporary_path().c_str(), destination.c_str()) != 0) return Error{failure_reason(errno)};
  open_ = false;
  if (!engine_suffix_.empty()) (void)::unlink((temporary_path() + engine_suffix_).c_str());
  return destination;
}

void ClaimedDownload::abandon() noexcept {
  if (!open_) return;
  open_ = false;
  if (!temporary_.empty()) {
    (void)::unlink(temporary_path().c_str());
    if (!engine_suffix_.empty()) (void)::unlink((temporary_path() + engine_suffix_).c_str());
  }
  const std::string claimed = path();
  if (still_ours(claimed, device_, inode_)) (void)::unlink(claimed.c_str());
}

}  // namespace orvanel::shell::webview
