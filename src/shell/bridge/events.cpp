/*
 * Carries events from the shell to the pages that listen for them. `listen` takes a fresh id,
 * records the listener in the page by script and then in the registry; `emit` asks the registry
 * for the ids that pass a filter in each open web view and runs a delivery script with them. The
 * window and web view reports are thin callers of `emit`, each with its own payload and filter.
 * The registry and the file scope guard their containers with their own mutexes, and neither lock
 * is held while a script runs.
 */
#include "shell/bridge/events.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/bridge/script_literal.hpp"
#include "shell/window/label.hpp"

namespace orvanel::shell::bridge {

namespace {

using Kind = EventTarget::Kind;

// Used for both writing and parsing, so the two cannot drift apart. The order of rows has no
// effect, as lookups compare the kind or the whole name.
constexpr std::pair<Kind, std::string_view> kKindNames[] = {
    {Kind::Any, "Any"},       {Kind::AnyLabel, "AnyLabel"}, {Kind::App, "App"},
    {Kind::Window, "Window"}, {Kind::Webview, "Webview"},   {Kind::WebviewWindow, "WebviewWindow"},
};

std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) {
      return name;
    }
  }
  return "Any";
}

// `AnyLabel` is left out on purpose: `passes` treats it as the counterpart of these three kinds.
bool is_labelled_window_kind(Kind kind) {
  return kind == Kind::Window || kind == Kind::Webview || kind == Kind::WebviewWindow;
}

}  // namespace

Status validate_event_name(std::string_view name) {
  if (!shell::window::has_only_label_characters(name)) {
    return Error{std::string{kInvalidEventName}};
  }
  return ok_status();
}

bool EventTarget::has_label() const noexcept { return kind != Kind::Any && kind != Kind::App; }

// `Any` and `App` are written without a `label` field, as in `{"kind": "App"}`, which
// `parse_event_target` accepts back.
nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json value = {{"kind", kind_name(target.kind)}};
  if (target.has_label()) {
    value["label"] = target.label;
  }
  return value;
}

Result<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) {
    return Error{"invalid event target: expected an object"};
  }
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) {
    return Error{"invalid event target: missing field `kind`"};
  }
  // The reference is valid because the check above has established that the field is a string; it
  // points into `value`, so nothing is copied.
  const auto& kind_text = kind->get_ref<const std::string&>();
  for (const auto& [k, name] : kKindNames) {
    if (name != kind_text) {
      continue;
    }
    EventTarget target{k, {}};
    if (target.has_label()) {
      const auto label = value.find("label");
      // A missing label and one of another JSON type get the same error. An empty string passes
      // this check.
      if (label == value.end() || !label->is_string()) {
        return Error{"invalid event target: missing field `label`"};
      }
      target.label = label->get<std::string>();
    }
    return target;
  }
  return Error{"invalid event target: unknown kind `" + kind_text + "`"};
}

EmitFilter EmitFilter::everyone() { return {}; }

EmitFilter EmitFilter::window_events(std::string window_label) {
  EmitFilter filter;
  filter.mode_ = Mode::WindowEvents;
  filter.target_ = EventTarget::window(std::move(window_label));
  return filter;
}

EmitFilter EmitFilter::label_any_kind(std::string label) {
  EmitFilter filter;
  filter.mode_ = Mode::LabelAnyKind;
  filter.target_ = EventTarget::any_label(std::move(label));
  return filter;
}

EmitFilter EmitFilter::to(EventTarget target) {
  EmitFilter filter;
  // Mapped to Everyone because `passes` compares kinds in Target mode, where an `Any` target would
  // shut out the labelled and `App` listeners. `kind` must be read before the move below.
  filter.mode_ = target.kind == Kind::Any ? Mode::Everyone : Mode::Target;
  filter.target_ = std::move(target);
  return filter;
}

bool EmitFilter::passes(const EventTarget& listener) const {
  // Tested ahead of the mode, so no filter can exclude an `Any` listener.
  if (listener.kind == Kind::Any) {
    return true;
  }
  switch (mode_) {
    case Mode::Everyone:
      return true;
    case Mode::WindowEvents:
      // A `Webview` or `AnyLabel` listener with the same label does not get window events; those
      // two kinds are reached by LabelAnyKind below.
      return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) && listener.label == target_.label;
    case Mode::LabelAnyKind:
      return listener.has_label() && listener.label == target_.label;
    case Mode::Target:
      if (listener.kind == target_.kind) {
        return !target_.has_label() || listener.label == target_.label;
      }
      if (listener.label != target_.label) {
        return false;
      }
      // The kinds differ by now and the labels agree, so one side must be `AnyLabel` and the other
      // a labelled window kind. For label "main", `AnyLabel` to `Webview` passes and `Window` to
      // `Webview` does not.
      return (target_.kind == Kind::AnyLabel && is_labelled_window_kind(listener.kind)) ||
             (is_labelled_window_kind(target_.kind) && listener.kind == Kind::AnyLabel);
  }
  return false;
}

// Constructed on the first call and shared by every EventLayer that is not given a counter of its
// own.
EventIdCounter& process_event_ids() {
  static EventIdCounter counter;
  return counter;
}

void ListenerRegistry::add(const std::string& webview_label, const std::string& event, EventTarget target,
                           std::uint32_t id) {
  std::lock_guard lock{mutex_};
  // The indexing creates the web view's and the event's entries when this is their first listener.
  webviews_[webview_label][event].insert(Entry{std::move(target), id});
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock{mutex_};
  // The caller gives no web view label, so the listeners of all web views are searched. An unknown
  // id or event changes nothing.
  for (auto& [label, events] : webviews_) {
    const auto found = events.find(event);
    if (found == events.end()) {
      continue;
    }
    std::erase_if(found->second, [id](const Entry& entry) { return entry.id == id; });
    // An event left without listeners loses its entry, so `collect` answers with no value and
    // `emit` stops running scripts for it in that web view.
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

// Two kinds of "nothing" are kept apart: no value when the web view has no listener for the event,
// an empty list when it has some but the filter passes none.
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
  // Gives the page ascending ids instead of the order in which the entries are stored.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool ListenerRegistry::holds_close(std::string_view window_label) const {
  std::lock_guard lock{mutex_};
  // Every web view is searched, since a page may listen for the close of a window other than its
  // own. An `Any` listener receives the close event but does not count as holding it.
  for (const auto& [label, events] : webviews_) {
    const auto entries = events.find(event_names::kCloseRequested);
    if (entries == events.end()) {
      continue;
    }
    for (const auto& entry : entries->second) {
      if ((entry.target.kind == Kind::Window || entry.target.kind == Kind::WebviewWindow) &&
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

// The event id becomes a property key in string form, while the handler id is written as a bare
// number. Properties made with `defineProperty` are not enumerable by default, so `Object.keys` on
// the table shows none of them.
std::string registration_script(std::string_view event, const EventTarget& target, std::uint32_t event_id,
                                std::uint32_t handler_id) {
  const std::string name = js_literal(std::string{event});
  const std::string id = js_literal(std::to_string(event_id));
  // The table and its per-event objects are prototype-less and cannot be
  // removed; a listener property can (its page may forget it).
  return "(function () {\n"
         "  let table = window.__internal_unstable_listeners_object_id__;\n"
         "  if (table === undefined) {\n"
         "    table = Object.create(null);\n"
         "    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: table });\n"
         "  }\n"
         "  let listeners = table[" +
         name +
         "];\n"
         "  if (listeners === undefined) {\n"
         "    listeners = Object.create(null);\n"
         "    Object.defineProperty(table, " +
         name +
         ", { value: listeners });\n"
         "  }\n"
         "  Object.defineProperty(listeners, " +
         id +
         ", {\n"
         "    value: { target: " +
         js_literal(to_json(target)) + ", handlerId: " + std::to_string(handler_id) +
         " },\n"
         "    configurable: true,\n"
         "  });\n"
         "})();";
}

// Ids 3 and 7 become `[3,7]`, and an empty list becomes `[]`, with which the page's function is
// still called. A page that has not defined that function ignores the script.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      id_list += ',';
    }
    id_list += std::to_string(ids[i]);
  }
  id_list += ']';
  std::string script =
      "(function () {\n  const deliver = window.__internal_unstable_listeners_function_id__;\n"
      "  if (deliver) {\n    deliver({ event: ";
  script += js_literal(std::string{event});
  // The payload goes in as data: an object literal would turn a "__proto__"
  // key into the object's prototype instead of an own property.
  script += ", payload: JSON.parse(";
  // The JSON text is itself encoded as a string literal. The payload `"dark"`, quotes included,
  // travels as a six-character string that `JSON.parse` turns back into the word.
  script += js_literal(std::string{payload_json});
  script += ") }, ";
  script += id_list;
  script += ");\n  }\n})();";
  return script;
}

nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

nlohmann::json move_payload(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }

nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height) {
  return {{"scaleFactor", scale_factor}, {"size", resize_payload(width, height)}};
}

nlohmann::json theme_changed_payload(bool dark) { return dark ? "dark" : "light"; }

// Pages can read `paths` on Over as well as on Enter and Drop, but must expect null there. For
// Leave the whole payload is null, so there is no position to read.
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

nlohmann::json created_payload(std::string_view label) { return {{"label", label}}; }

void FileAccessScope::allow(const std::string& path) {
  std::error_code error;
  // The `error_code` overload does not throw. A path that is missing or cannot be examined counts
  // as not a directory and is recorded as a single file, which allows that path alone.
  if (std::filesystem::is_directory(path, error)) {
    allow_directory(path);
  } else {
    allow_file(path);
  }
}

void FileAccessScope::allow_file(std::string path) {
  std::lock_guard lock{mutex_};
  // Normalising works on the text alone, without reading the disk: "/a/./b/../c" is stored as
  // "/a/c". `allows` normalises the same way, so different spellings of a path meet.
  files_.insert(std::filesystem::path{path}.lexically_normal().string());
}

void FileAccessScope::allow_directory(std::string path) {
  std::string normal = std::filesystem::path{path}.lexically_normal().string();
  // `lexically_normal` keeps a trailing slash, and `allows` expects directories without one:
  // "/a/b/" is stored as "/a/b". The size check leaves the root "/" intact.
  while (normal.size() > 1 && normal.back() == '/') {
    normal.pop_back();
  }
  std::lock_guard lock{mutex_};
  directories_.insert(std::move(normal));
}

bool FileAccessScope::allows(std::string_view path) const {
  const std::string normal = std::filesystem::path{path}.lexically_normal().string();
  std::lock_guard lock{mutex_};
  // Settles exact matches by lookup; files are matched in no other way, so only directories go
  // through the scan below.
  if (files_.contains(normal) || directories_.contains(normal)) {
    return true;
  }
  for (const auto& directory : directories_) {
    const bool root = directory == "/";
    // The character after the prefix must be a slash, so "/a/b" covers "/a/b/c" but not "/a/bc".
    // The root already ends in its slash: for "/etc" the next character is 'e', hence the separate
    // case.
    if (normal.size() > directory.size() && normal.starts_with(directory) &&
        (root || normal[directory.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// `ids_` is kept as a reference, so a counter passed in must outlive the layer.
EventLayer::EventLayer(ScriptRunner run_script, WebviewLister open_webviews, EventIdCounter& ids)
    : run_script_{std::move(run_script)}, open_webviews_{std::move(open_webviews)}, ids_{ids} {}

void EventLayer::emit(std::string_view event, const nlohmann::json& payload, const EmitFilter& filter) {
  std::optional<std::string> payload_text;
  for (const auto& label : open_webviews_()) {
    const auto ids = registry_.collect(label, event, filter);
    // Skips only web views with no listener for the event; an empty id list goes on to delivery.
    if (!ids) {
      continue;
    }
    if (!payload_text) {
      // Held outside the loop, so several listening web views share one serialisation.
      payload_text = js_literal(payload);
    }
    run_script_(label, delivery_script(event, *payload_text, *ids));
  }
}

std::uint32_t EventLayer::listen(const std::string& webview_label, const std::string& event, EventTarget target,
                                 std::uint32_t handler_id) {
  const std::uint32_t id = ids_.next();
  // Script first, registry second: an id that `emit` can find has already been sent to its page.
  // `target` is still whole here and is moved only afterwards.
  run_script_(webview_label, registration_script(event, target, id, handler_id));
  registry_.add(webview_label, event, std::move(target), id);
  return id;
}

// Only the registry entry goes; no script runs, so the page's own table is left as it is.
void EventLayer::unlisten(std::string_view event, std::uint32_t id) { registry_.remove(event, id); }

void EventLayer::webview_closed(std::string_view webview_label) { registry_.remove_webview(webview_label); }

void EventLayer::resized(const std::string& window, std::uint32_t width, std::uint32_t height) {
  emit(event_names::kResize, resize_payload(width, height), EmitFilter::window_events(window));
}

void EventLayer::moved(const std::string& window, std::int32_t x, std::int32_t y) {
  emit(event_names::kMove, move_payload(x, y), EmitFilter::window_events(window));
}

bool EventLayer::close_requested(const std::string& window) {
  // Read before the event goes out, so a listener removed in response to it still counts towards
  // the answer.
  const bool held = registry_.holds_close(window);
  emit(event_names::kCloseRequested, nullptr, EmitFilter::window_events(window));
  return held;
}

void EventLayer::destroyed(const std::string& window) {
  // Must come before the removal, which would otherwise hide the window's own listeners from
  // `collect`.
  emit(event_names::kDestroyed, nullptr, EmitFilter::window_events(window));
  registry_.remove_webview(window);
}

void EventLayer::focus_changed(const std::string& window, bool focused) {
  // One report maps to two event names, and the payload is null for both: the name alone tells the
  // page which way the focus went.
  emit(focused ? event_names::kFocus : event_names::kBlur, nullptr, EmitFilter::window_events(window));
}

bool EventLayer::file_drop(const std::string& window, const std::string&, const shell::FileDropEvent& event) {
  // The window's only web view reports its drags as the window's, to any
  // listener carrying the window's label.
  if (event.kind == shell::FileDropEvent::Kind::Drop) {
    // Runs before the emit below, so a page that reacts to the drop finds its paths in the scope.
    // Enter carries paths too but allows nothing.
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
  // Wider than the filter of the other window reports: `Webview` and `AnyLabel` listeners with
  // this label are reached as well.
  emit(name, file_drop_payload(event), EmitFilter::label_any_kind(window));
  return true;
}

// Unfiltered, since a listener elsewhere cannot be expected to carry the new window's label; the
// payload names the window instead.
void EventLayer::window_created(const std::string& window) {
  emit(event_names::kWindowCreated, created_payload(window), EmitFilter::everyone());
}

void EventLayer::webview_created(const std::string& webview) {
  emit(event_names::kWebviewCreated, created_payload(webview), EmitFilter::everyone());
}

}  // namespace orvanel::shell::bridge
