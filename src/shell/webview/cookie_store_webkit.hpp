#pragma once

// The persistent cookies of a data directory: WebKit's SQLite store
// "cookies.sqlite". An earlier version kept them in a text jar, "cookies",
// which is rewritten in full on every change (a kill in the middle of that
// empties it); it is imported once and then removed. Glue (libsoup).

#include <string>

namespace orvanel::shell::webview {

inline constexpr const char* kCookieDatabase = "cookies.sqlite";
inline constexpr const char* kTextCookieJar = "cookies";

// Makes the cookie store of `directory` ready for the engine and gives its
// path. A text jar found there is imported first, into a new database that
// replaces the old one only once it holds every cookie of the jar, read back
// from the disk; then the jar is removed. An import that cannot finish (a
// full or read-only disk) leaves the jar where it is, to be imported again
// from the start next time. Main thread, before the engine uses the store.
std::string prepare_cookie_store(const std::string& directory);

}  // namespace orvanel::shell::webview
