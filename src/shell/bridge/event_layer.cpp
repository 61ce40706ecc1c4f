/*
 * Turns reports about windows and web views into JSON payloads and delivers them as scripts to the
 * pages that listen. The report methods choose an event name, a payload and a filter and hand them
 * to `emit`, which asks the registry, one open web view at a time, for the listener ids to call.
 * `listen`, `unlisten` and the closing of web views keep that registry current, and
 * `close_requested` reads it for its answer. Dropped paths also widen the file scope.
 */
#include "shell/bridge/event_layer.hpp"

#include <optional>
#include <utility>

#include "shell/bridge/event_scripts.hpp"
#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {

nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

nlohmann::json move_payload(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }

// The size is nested, not flattened: 2.0 with 800 by 600 gives `{"scaleFactor": 2.0, "size":
// {"width": 800, "height": 600}}`.
nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height) {
  return {{"scaleFactor", scale_factor}, {"size", resize_payload(width, height)}};
}

nlohmann::json theme_changed_payload(bool dark) { return dark ? "dark" : "light"; }

nlohmann::json file_drop_payload(const shell::FileDropEvent& event) {
  using DropKind = shell::FileDropEvent::Kind;
  const nlohmann::json position = {{"x", event.x}, {"y", event.y}};
  switch (event.kind) {
    case DropKind::Enter:
    case DropKind::Drop:
      return {{"paths", event.paths}, {"position", position}};
    case DropKind::Over:
      return {{"paths", nullptr}, {"position", position}};
    case DropKind::Leave:
      return nullptr;
  }
  return nullptr;
}

// The double braces matter: nlohmann reads a list of string-keyed pairs as an object, while single
// braces would give the array `["label", ...]`.
nlohmann::json created_payload(std::string_view label) { return {{"label", label}}; }

EventLayer::EventLayer(ScriptRunner run_script, WebviewLister open_webviews, EventIdCounter& ids)
    : run_script_{std::move(run_script)}, open_webviews_{std::move(open_webviews)}, ids_{ids} {}

void EventLayer::emit(std::string_view event, const nlohmann::json& payload, const EmitFilter& filter) {
  std::optional<std::string> payload_text;
  for (const auto& label : open_webviews_()) {
    const auto ids = registry_.collect(label, event, filter);
    // No value means this web view has no listener for the event at all. An empty list is a
    // different answer and still leads to a script.
    if (!ids) {
      continue;
    }
    // Serialised on first need, so an event nobody listens for costs no serialisation.
    if (!payload_text) {
      payload_text = js_literal(payload);
    }
    run_script_(label, delivery_script(event, *payload_text, *ids));
  }
}

std::uint32_t EventLayer::listen(const std::string& webview_label, const std::string& event, EventTarget target,
                                 std::uint32_t handler_id) {
  const std::uint32_t id = ids_.next();
  // The page learns of the listener before the registry does; otherwise an emit in between could
  // name an id the page has not recorded. The script also has to read `target` before the next
  // line moves it away.
  run_script_(webview_label, registration_script(event, target, id, handler_id));
  registry_.add(webview_label, event, std::move(target), id);
  return id;
}

void EventLayer::unlisten(std::string_view event, std::uint32_t id) { registry_.remove(event, id); }

void EventLayer::webview_closed(std::string_view webview_label) { registry_.remove_webview(webview_label); }

void EventLayer::resized(const std::string& window, std::uint32_t width, std::uint32_t height) {
  emit(event_names::kResize, resize_payload(width, height), EmitFilter::window_events(window));
}

void EventLayer::moved(const std::string& window, std::int32_t x, std::int32_t y) {
  emit(event_names::kMove, move_payload(x, y), EmitFilter::window_events(window));
}

bool EventLayer::close_requested(const std::string& window) {
  // Asked before the emit, so the answer reflects the listeners present when the request arrived,
  // whatever the scripts lead to.
  const bool held = registry_.holds_close(window);
  emit(event_names::kCloseRequested, nullptr, EmitFilter::window_events(window));
  return held;
}

void EventLayer::destroyed(const std::string& window) {
  // Emitted before the removal: once its entries are gone, the window's own page would be passed
  // over.
  emit(event_names::kDestroyed, nullptr, EmitFilter::window_events(window));
  registry_.remove_webview(window);
}

void EventLayer::focus_changed(const std::string& window, bool focused) {
  emit(focused ? event_names::kFocus : event_names::kBlur, nullptr, EmitFilter::window_events(window));
}

bool EventLayer::file_drop(const std::string& window, const std::string&, const shell::FileDropEvent& event) {
  // The window's only web view reports its drags as the window's, to any
  // listener carrying the window's label.
  if (event.kind == shell::FileDropEvent::Kind::Drop) {
    // Only a Drop widens the scope; Enter reports paths without doing so. This comes before the
    // emit, so the paths are already allowed when the page hears of the drop.
    for (const auto& path : event.paths) {
      scope_.allow(path);
    }
  }
  std::string_view name;
  switch (event.kind) {
    case shell::FileDropEvent::Kind::Enter:
      name = event_names::kDragEnter;
      break;
    case shell::FileDropEvent::Kind::Over:
      name = event_names::kDragOver;
      break;
    case shell::FileDropEvent::Kind::Drop:
      name = event_names::kDragDrop;
      break;
    case shell::FileDropEvent::Kind::Leave:
      name = event_names::kDragLeave;
      break;
  }
  emit(name, file_drop_payload(event), EmitFilter::label_any_kind(window));
  return true;
}

void EventLayer::window_created(const std::string& window) {
  emit(event_names::kWindowCreated, created_payload(window), EmitFilter::everyone());
}

void EventLayer::webview_created(const std::string& webview) {
  emit(event_names::kWebviewCreated, created_payload(webview), EmitFilter::everyone());
}

}  // namespace orvanel::shell::bridge
