#pragma once

// The native side's record of page listeners and the ids they get. Pure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/event_target.hpp"

namespace orvanel::shell::bridge {

// Event ids: unsigned 32-bit, counted from 0. Thread-safe.
class EventIdCounter {
 public:
  std::uint32_t next() noexcept { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> next_{0};
};

// The one counter of the process.
EventIdCounter& process_event_ids();

// Native registry of page listeners: web view label → event name → set of
// (target, event id). One lock, held for each read or change. Thread-safe.
class ListenerRegistry {
 public:
  struct Entry {
    EventTarget target;
    std::uint32_t id = 0;
    auto operator<=>(const Entry&) const = default;
  };

  void add(const std::string& webview_label, const std::string& event, EventTarget target, std::uint32_t id);
  // Removes the entries of `event` with `id`, whatever web view holds them.
  void remove(std::string_view event, std::uint32_t id);
  // Drops every entry of a closing web view.
  void remove_webview(std::string_view webview_label);

  // nullopt when the web view has no entry for the event; otherwise the ids
  // that pass `filter` (possibly none), in increasing order.
  std::optional<std::vector<std::uint32_t>> collect(std::string_view webview_label, std::string_view event,
                                                    const EmitFilter& filter) const;

  // True when a page listens for close requests of this window by its label
  // (`Window` or `WebviewWindow`; `Any` does not hold a close).
  bool holds_close(std::string_view window_label) const;

  bool empty() const;

 private:
  using Events = std::map<std::string, std::set<Entry>, std::less<>>;
  mutable std::mutex mutex_;
  std::map<std::string, Events, std::less<>> webviews_;
};

}  // namespace orvanel::shell::bridge
