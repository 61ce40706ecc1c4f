#include "shell/webview/web_context_webkit.hpp"

#include "shell/webview/cookie_store_webkit.hpp"
#include "shell/webview/web_context.hpp"

namespace orvanel::shell::webview {

GObjectPtr<WebKitWebContext> confined(GObjectPtr<WebKitWebContext> context) {
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  return context;
}

namespace {

GObjectPtr<WebKitWebContext> make_context(const std::optional<std::string>& data_directory) {
  if (!data_directory) return confined(adopt(webkit_web_context_new()));
  // Site data and HTTP cache share the one directory; cookies live beside
  // them in WebKit's SQLite store, which changes one cookie at a time (the
  // text jar rewrote them all on every change, and a kill meanwhile lost
  // them all). It is ready, an earlier text jar imported, before the first
  // request.
  const std::string cookies = prepare_cookie_store(*data_directory);
  GObjectPtr<WebKitWebsiteDataManager> manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory->c_str(),
                   "base-cache-directory", data_directory->c_str(), nullptr)));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return confined(adopt(webkit_web_context_new_with_website_data_manager(manager.get())));
}

}  // namespace

StorageContext& WebContextStore::acquire(const std::optional<std::string>& data_directory, const std::string& label,
                                         const char* automation_env) {
  if (auto found = contexts_.find(data_directory); found != contexts_.end()) {
    found->second.labels.insert(label);
    return found->second;
  }
  const bool first = contexts_.empty();
  StorageContext entry;
  entry.context = make_context(data_directory);
  entry.labels.insert(label);
  entry.app_info = app_info_;
  webkit_web_context_set_automation_allowed(entry.context.get(), FALSE);
  // Only the first context of the process may be driven by WebDriver.
  if (first && automation_requested(automation_env)) {
    entry.automation = true;
    webkit_web_context_set_automation_allowed(entry.context.get(), TRUE);
  }
  return contexts_.emplace(data_directory, std::move(entry)).first->second;
}

void WebContextStore::release(const std::string& label) {
  std::lock_guard lock{mutex_};
  for (auto& [key, entry] : contexts_) entry.labels.erase(label);
}

std::vector<std::string> WebContextStore::directories() const {
  std::vector<std::string> out;
  for (const auto& [directory, entry] : contexts_) {
    if (directory) out.push_back(*directory);
  }
  return out;
}

}  // namespace orvanel::shell::webview
