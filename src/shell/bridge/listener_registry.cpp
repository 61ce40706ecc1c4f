/*
 * Records which listener ids exist for each web view and event, and tells an emit which of them to
 * call. Callers supply the ids; process_event_ids gives access to one shared counter for them.
 * Each registry method holds the same non-recursive mutex until it returns, so none of them may
 * call another.
 */
#include "shell/bridge/listener_registry.hpp"

#include <algorithm>
#include <utility>

namespace orvanel::shell::bridge {

EventIdCounter& process_event_ids() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static EventIdCounter counter;
  return counter;
}

void ListenerRegistry::add(const std::string& webview_label, const std::string& event, EventTarget target,
                           std::uint32_t id) {
  std::lock_guard lock{mutex_};
  // Indexing creates the missing levels of the map. Adding the same target and id again changes
  // nothing, because the entries form a set.
  webviews_[webview_label][event].insert(Entry{std::move(target), id});
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock{mutex_};
  for (auto& [label, events] : webviews_) {
    const auto found = events.find(event);
    if (found == events.end()) {
      continue;
    }
    std::erase_if(found->second, [id](const Entry& entry) { return entry.id == id; });
    // An empty set left behind would make collect return an empty list where it should report
    // nullopt. Erasing from the inner map does not disturb the loop over the outer one.
    if (found->second.empty()) {
      events.erase(found);
    }
  }
}

void ListenerRegistry::remove_webview(std::string_view webview_label) {
  std::lock_guard lock{mutex_};
  if (const auto found = webviews_.find(webview_label); found != webviews_.end()) {
    webviews_.erase(found);
  }
}

std::optional<std::vector<std::uint32_t>> ListenerRegistry::collect(std::string_view webview_label,
                                                                    std::string_view event,
                                                                    const EmitFilter& filter) const {
  std::lock_guard lock{mutex_};
  const auto webview = webviews_.find(webview_label);
  if (webview == webviews_.end()) {
    return std::nullopt;
  }
  const auto entries = webview->second.find(event);
  if (entries == webview->second.end()) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> ids;
  for (const auto& entry : entries->second) {
    if (filter.passes(entry.target)) {
      ids.push_back(entry.id);
    }
  }
  // The set orders by target before id: id 5 for App comes ahead of id 2 for Window, so the ids
  // need sorting to come out as 2, 5.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool ListenerRegistry::holds_close(std::string_view window_label) const {
  std::lock_guard lock{mutex_};
  // Looks through every web view, since a page may listen for a window other than its own.
  for (const auto& [label, events] : webviews_) {
    const auto entries = events.find(event_names::kCloseRequested);
    if (entries == events.end()) {
      continue;
    }
    for (const auto& entry : entries->second) {
      if ((entry.target.kind == EventTarget::Kind::Window || entry.target.kind == EventTarget::Kind::WebviewWindow) &&
          entry.target.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

bool ListenerRegistry::empty() const {
  std::lock_guard lock{mutex_};
  return webviews_.empty();
}

}  // namespace orvanel::shell::bridge
