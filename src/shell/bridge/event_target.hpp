#pragma once

// What an event is called and whom it is for: the shell's event names, the
// rule page-supplied names must follow, event targets as pages write them,
// and the filter an emit applies to the targets of listeners. Pure.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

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

}  // namespace orvanel::shell::bridge
