/*
 * Converts event targets between the JSON that pages write and their internal form, and decides
 * which listeners an emit reaches. Writing and parsing share one table of kind names, and
 * `has_label` settles whether a label is written or required. A filter is built by one of the
 * factories, which fix its mode and reference target; `passes` then compares one listener's target
 * with them.
 */
#include "shell/bridge/event_target.hpp"

#include <utility>

#include "shell/window/label.hpp"

namespace orvanel::shell::bridge {

namespace {

using Kind = EventTarget::Kind;

// Read in both directions, so a written kind parses back to itself. A new kind needs a row here,
// or it would be written as "Any" and refused when parsed.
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

nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json value = {{"kind", kind_name(target.kind)}};
  if (target.has_label()) {
    value["label"] = target.label;
  }
  return value;
}

// Kind names match exactly, so "window" is refused where "Window" is accepted. A label given with
// `Any` or `App` is ignored, not an error.
Result<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) {
    return Error{"invalid event target: expected an object"};
  }
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) {
    return Error{"invalid event target: missing field `kind`"};
  }
  const auto& kind_text = kind->get_ref<const std::string&>();
  for (const auto& [k, name] : kKindNames) {
    if (name != kind_text) {
      continue;
    }
    // Built with an empty label first, because `has_label` depends on the kind alone and decides
    // whether the field is required.
    EventTarget target{k, {}};
    if (target.has_label()) {
      const auto label = value.find("label");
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
  // An `Any` target has to become Everyone: under Mode::Target it would match only listeners that
  // are themselves `Any`. The kind is read before the next line moves the target.
  filter.mode_ = target.kind == Kind::Any ? Mode::Everyone : Mode::Target;
  filter.target_ = std::move(target);
  return filter;
}

bool EmitFilter::passes(const EventTarget& listener) const {
  if (listener.kind == Kind::Any) {
    return true;
  }
  switch (mode_) {
    case Mode::Everyone:
      return true;
    case Mode::WindowEvents:
      return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) && listener.label == target_.label;
    case Mode::LabelAnyKind:
      return listener.has_label() && listener.label == target_.label;
    case Mode::Target:
      if (listener.kind == target_.kind) {
        // Equal kinds without a label, such as `App` and `App`, match on the kind alone.
        return !target_.has_label() || listener.label == target_.label;
      }
      if (listener.label != target_.label) {
        return false;
      }
      // `AnyLabel` "main" and `Window` "main" reach each other, but `Window` "main" does not reach
      // `Webview` "main": one side has to be `AnyLabel`.
      return (target_.kind == Kind::AnyLabel && is_labelled_window_kind(listener.kind)) ||
             (is_labelled_window_kind(target_.kind) && listener.kind == Kind::AnyLabel);
  }
  return false;
}

}  // namespace orvanel::shell::bridge
