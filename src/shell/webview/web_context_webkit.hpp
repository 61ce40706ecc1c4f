#pragma once

// The web context store: one WebKit storage context per data directory.

#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::webview {

// `context` with the engine's sandbox on for its web processes: each runs
// in namespaces of its own, under a system call filter, and sees no more of
// the file system than it needs (nothing of the user's files). Called before
// the context starts any web process, which is when the engine reads it.
GObjectPtr<WebKitWebContext> confined(GObjectPtr<WebKitWebContext> context);

// What WebKit reports to an attached WebDriver client.
struct ApplicationInfo {
  std::string name;
  unsigned major = 0, minor = 0, micro = 0;
};

// One WebKit web context and what was done to it.
struct StorageContext {
  GObjectPtr<WebKitWebContext> context;
  std::set<std::string> labels;   // views using it
  std::set<std::string> schemes;  // registered scheme names: WebKit takes each once
  bool automation = false;
  ApplicationInfo app_info;
};

// Owned by the desktop shell for the life of the process. The lock is held
// by view creation from the context lookup until the view is built.
class WebContextStore {
 public:
  explicit WebContextStore(ApplicationInfo app_info) : app_info_{std::move(app_info)} {}

  std::mutex& mutex() { return mutex_; }

  // The context for `data_directory` (none: WebKit's default location), made
  // on first use; `label` joins its users. Caller holds mutex(); main thread.
  // `automation_env` is the SHELL_WEBVIEW_AUTOMATION value read now.
  StorageContext& acquire(const std::optional<std::string>& data_directory, const std::string& label,
                          const char* automation_env);

  // Drops `label` from every context's users; contexts stay.
  void release(const std::string& label);

  // The data directories of the contexts made (those of WebKit's default
  // location left out). Main thread.
  std::vector<std::string> directories() const;

  const ApplicationInfo& app_info() const { return app_info_; }

 private:
  std::mutex mutex_;
  ApplicationInfo app_info_;
  std::map<std::optional<std::string>, StorageContext> contexts_;
};

}  // namespace orvanel::shell::webview
