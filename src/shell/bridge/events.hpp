#pragma once

// Events delivered to pages: event names and targets, the registry of page
// listeners, the filter an emit applies, and the scripts run in pages.
// Pure; the web view glue runs the scripts.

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

#include <nlohmann/json.hpp>

#include "shell/event_sink.hpp"
#include "support/result.hpp"

namespace orvanel::shell::bridge {

// Names of the events the shell emits.
namespace event_names {
inline constexpr std::string_view kResize = "shell://resize";
inline constexpr std::string_view kMove = "shell://move";
inline constexpr std::string_view kCloseRequested = "shell://close-requested";
inline constexpr std::string_view kDestroyed = "shell://destroyed";
inline constexpr std::string_view kFocus = "shell://focus";
inline constexpr std::string_view kBlur = "shell://blur";
inline constexpr std::string_view kScaleChange = "shell://scale-change";
inline constexpr std::string_view kThemeChanged = "shell://theme-changed";
inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";
inline constexpr std::string_view kWindowCreated = "shell://window-created";
inline constexpr std::string_view kWebviewCreated = "shell://webview-created";
}  // namespace event_names

inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters, digits, "-", "/", ":" and "_" only; otherwise kInvalidEventName.
Status validate_event_name(std::string_view name);

// Who an event is for, as pages write it: {"kind": ..., "label": ...}.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // AnyLabel, Window, Webview, WebviewWindow only

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) { return {Kind::WebviewWindow, std::move(label)}; }

  bool has_label() const noexcept;
  auto operator<=>(const EventTarget&) const = default;
};

nlohmann::json to_json(const EventTarget& target);
Result<EventTarget> parse_event_target(const nlohmann::json& value);

// Which listeners an emit reaches, besides those with an `Any` target, which
// every emit reaches.
class EmitFilter {
 public:
  // Every listener of the event (`emit`, created events).
  static EmitFilter everyone();
  // `Window` or `WebviewWindow` with this label (window events).
  static EmitFilter window_events(std::string window_label);
  // Any kind carrying this label (drag events of a window's only web view).
  static EmitFilter label_any_kind(std::string label);
  // `emit_to`: the same kind and label; `AnyLabel` and the three labelled
  // kinds also reach each other on the same label. An `Any` target reaches
  // every listener.
  static EmitFilter to(EventTarget target);

  bool passes(const EventTarget& listener) const;

 private:
  enum class Mode { Everyone, WindowEvents, LabelAnyKind, Target };
  Mode mode_ = Mode::Everyone;
  EventTarget target_;
};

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

// Script that records a new listener in the page's listener table.
std::string registration_script(std::string_view event, const EventTarget& target, std::uint32_t event_id,
                                std::uint32_t handler_id);

// Script that hands one event to the page's delivery function. `payload_json`
// is JSON text.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

// Payloads of the shell's events.
nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height);
nlohmann::json move_payload(std::int32_t x, std::int32_t y);
nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height);
nlohmann::json theme_changed_payload(bool dark);
// Enter and Drop carry the paths, Over carries `paths: null`, Leave is null.
nlohmann::json file_drop_payload(const shell::FileDropEvent& event);
nlohmann::json created_payload(std::string_view label);

// Paths pages may be served from: files singly, directories with everything
// below them. Thread-safe.
class FileAccessScope {
 public:
  // `path` counts as a directory when it is one on disk now.
  void allow(const std::string& path);
  void allow_file(std::string path);
  void allow_directory(std::string path);
  bool allows(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> directories_;
};

// The event layer: turns window and web view reports into page events and
// emits events to the pages of the open web views.
class EventLayer final : public shell::WindowEventSink {
 public:
  using ScriptRunner = std::function<void(const std::string& webview_label, std::string script)>;
  using WebviewLister = std::function<std::vector<std::string>()>;

  EventLayer(ScriptRunner run_script, WebviewLister open_webviews, EventIdCounter& ids = process_event_ids());

  // Serialises `payload` once and runs the delivery script in every open web
  // view that has listeners for `event`, even when none passes the filter.
  void emit(std::string_view event, const nlohmann::json& payload, const EmitFilter& filter);

  // Registers a listener of the page in `webview_label`: records it in the
  // page, then in the registry. Returns the new event id.
  std::uint32_t listen(const std::string& webview_label, const std::string& event, EventTarget target,
                       std::uint32_t handler_id);
  void unlisten(std::string_view event, std::uint32_t id);
  // A web view closed: its listeners go.
  void webview_closed(std::string_view webview_label);

  ListenerRegistry& registry() { return registry_; }
  FileAccessScope& file_scope() { return scope_; }

  // shell::WindowEventSink
  void resized(const std::string& window, std::uint32_t width, std::uint32_t height) override;
  void moved(const std::string& window, std::int32_t x, std::int32_t y) override;
  bool close_requested(const std::string& window) override;
  // Also drops the listeners of the window's web view, which carries the
  // window's label.
  void destroyed(const std::string& window) override;
  void focus_changed(const std::string& window, bool focused) override;
  bool file_drop(const std::string& window, const std::string& webview, const shell::FileDropEvent& event) override;
  void window_created(const std::string& window) override;
  void webview_created(const std::string& webview) override;

 private:
  ScriptRunner run_script_;
  WebviewLister open_webviews_;
  EventIdCounter& ids_;
  ListenerRegistry registry_;
  FileAccessScope scope_;
};

}  // namespace orvanel::shell::bridge
