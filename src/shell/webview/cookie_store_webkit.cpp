#include "shell/webview/cookie_store_webkit.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/webview/cookie_import.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::webview {

namespace {

// Where an import is built before it takes the database's place.
constexpr const char* kImportingDatabase = "cookies-import.sqlite";

std::vector<StoredCookie> cookies_of(SoupCookieJar* jar) {
  std::vector<StoredCookie> out;
  GSList* all = soup_cookie_jar_all_cookies(jar);
  for (GSList* item = all; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    GDateTime* expires = soup_cookie_get_expires(cookie);
    if (expires == nullptr) continue;  // a session cookie: neither store keeps it
    out.push_back({soup_cookie_get_domain(cookie), soup_cookie_get_path(cookie), soup_cookie_get_name(cookie),
                   soup_cookie_get_value(cookie), g_date_time_to_unix(expires), soup_cookie_get_secure(cookie) != FALSE,
                   soup_cookie_get_http_only(cookie) != FALSE,
                   static_cast<int>(soup_cookie_get_same_site_policy(cookie))});
  }
  soup_cookies_free(all);
  return out;
}

// The file's data on the disk, not only in the page cache: the store writes
// without syncing, and the jar is removed on the strength of it.
bool sync_path(const std::string& path, int flags) {
  const support::UniqueFd fd{::open(path.c_str(), flags | O_CLOEXEC)};
  return fd && ::fsync(fd.get()) == 0;
}

// A new empty file that only the user may read: SQLite gives its journal the
// same mode.
bool create_private_file(const std::string& path, bool exclusive) {
  const support::UniqueFd fd{
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0600)};
  return static_cast<bool>(fd);
}

void remove_import_leftovers(const std::string& importing) {
  (void)::unlink(importing.c_str());
  (void)::unlink((importing + "-journal").c_str());
}

// True when the text jar is gone into the database (or there was none).
bool import_text_jar(const std::string& directory) {
  const std::string jar_path = directory + "/" + kTextCookieJar;
  const std::string database = directory + "/" + kCookieDatabase;
  const std::string importing = directory + "/" + kImportingDatabase;
  {
    // A jar that cannot be read is left for a later start: libsoup (3.2)
    // reads it as empty and tells us nothing, and the import would then
    // remove it. The check can go once libsoup reports a jar it cannot read.
    const support::UniqueFd jar{::open(jar_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (!jar) return errno == ENOENT;
  }
  // An import cut short (the program killed, the disk full) starts again
  // from nothing: the jar is still there, and the half-made file is not the
  // database.
  remove_import_leftovers(importing);
  if (!create_private_file(importing, true)) return false;
  std::vector<StoredCookie> wanted;
  {
    const GObjectPtr<SoupCookieJar> text{soup_cookie_jar_text_new(jar_path.c_str(), TRUE)};
    wanted = cookies_of(text.get());
    const GObjectPtr<SoupCookieJar> into{soup_cookie_jar_db_new(importing.c_str(), FALSE)};
    GSList* all = soup_cookie_jar_all_cookies(text.get());
    for (GSList* item = all; item != nullptr; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      if (soup_cookie_get_expires(cookie) != nullptr) soup_cookie_jar_add_cookie(into.get(), soup_cookie_copy(cookie));
    }
    soup_cookies_free(all);
  }  // both closed: the new database is written out
  {
    // Read back from the file: libsoup (3.2) only warns when a write fails,
    // and tells its caller nothing; needed until it does.
    const GObjectPtr<SoupCookieJar> check{soup_cookie_jar_db_new(importing.c_str(), TRUE)};
    if (!missing_cookies(wanted, cookies_of(check.get())).empty()) return false;
  }
  if (!sync_path(importing, O_RDONLY) || ::rename(importing.c_str(), database.c_str()) != 0 ||
      !sync_path(directory, O_RDONLY | O_DIRECTORY)) {
    return false;
  }
  // Kept, the jar would keep a session the user may sign out of later, in
  // plain text; an earlier version that finds none starts signed out.
  if (::unlink(jar_path.c_str()) != 0) return false;
  (void)sync_path(directory, O_RDONLY | O_DIRECTORY);
  return true;
}

}  // namespace

std::string prepare_cookie_store(const std::string& directory) {
  const std::string database = directory + "/" + kCookieDatabase;
  if (!import_text_jar(directory)) remove_import_leftovers(directory + "/" + kImportingDatabase);
  // Made here rather than by SQLite, which would follow the umask.
  (void)create_private_file(database, false);
  return database;
}

}  // namespace orvanel::shell::webview
