#pragma once

// The event layer: the shell's window and web view reports turned into page
// events, emitted to the listeners of the open web views. Pure; the web view
// glue runs the scripts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/event_target.hpp"
#include "shell/bridge/file_access_scope.hpp"
#include "shell/bridge/listener_registry.hpp"
#include "shell/event_sink.hpp"

namespace orvanel::shell::bridge {

// Payloads of the shell's events.
nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height);
nlohmann::json move_payload(std::int32_t x, std::int32_t y);
nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height);
nlohmann::json theme_changed_payload(bool dark);
// Enter and Drop carry the paths, Over carries `paths: null`, Leave is null.
nlohmann::json file_drop_payload(const shell::FileDropEvent& event);
nlohmann::json created_payload(std::string_view label);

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
