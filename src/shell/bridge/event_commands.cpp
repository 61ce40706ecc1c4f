/*
 * Page requests to listen, stop listening and emit events are turned into calls on the event
 * layer. The handler wraps the request in an argument reader, picks a function by command name,
 * and sends its result back as JSON or its error as a refusal. Arguments are read and checked
 * before the layer is called, so a bad request changes nothing there. The answer is given before
 * the handler returns.
 */
#include "shell/bridge/event_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "support/decimal.hpp"

namespace orvanel::shell::bridge {

namespace {

// The request's arguments, read field by field; each reader answers the
// first problem as the command's error.
class Args {
 public:
  // Keeps a view of the command name and a pointer into the request body, so it must not outlive
  // either. A raw-bytes body, or JSON that is not an object, leaves `object_` null, and every
  // required key is then reported as missing.
  Args(std::string_view command, const InvokeRequest& request) : command_{command} {
    if (const auto* json = std::get_if<nlohmann::json>(&request.body); json != nullptr && json->is_object()) {
      object_ = json;
    }
  }

  Result<std::string> event() const {
    auto name = string_field("event");
    if (!name) {
      return name;
    }
    if (auto valid = validate_event_name(name.value()); !valid) {
      return valid.error();
    }
    return name;
  }

  Result<EventTarget> target() const {
    const auto* value = field("target");
    if (value == nullptr) {
      return missing("target");
    }
    auto target = parse_event_target(*value);
    if (!target) {
      // Puts the parser's message behind the argument and command name, so the page sees which key
      // was wrong.
      return invalid("target", target.error().message);
    }
    return target;
  }

  Result<std::uint32_t> u32(std::string_view key) const {
    const auto* value = field(key);
    if (value == nullptr) {
      return missing(key);
    }
    const auto number = support::json_u32(*value);
    if (!number) {
      return invalid(key, "expected an unsigned 32-bit number");
    }
    return *number;
  }

  // An absent payload is null.
  nlohmann::json payload() const {
    const auto* value = field("payload");
    // A page cannot tell the layer "no payload" apart from an explicit null; both arrive as null.
    return value != nullptr ? *value : nlohmann::json(nullptr);
  }

 private:
  const nlohmann::json* field(std::string_view key) const {
    if (object_ == nullptr) {
      return nullptr;
    }
    const auto found = object_->find(key);
    return found != object_->end() ? &*found : nullptr;
  }

  Result<std::string> string_field(std::string_view key) const {
    const auto* value = field(key);
    if (value == nullptr) {
      return missing(key);
    }
    if (!value->is_string()) {
      return invalid(key, "expected a string");
    }
    return value->get<std::string>();
  }

  Error missing(std::string_view key) const {
    // For `listen` without a handler this reads: invalid args `handler` for command `listen`:
    // command listen missing required key handler.
    return Error{"invalid args `" + std::string{key} + "` for command `" + std::string{command_} + "`: command " +
                 std::string{command_} + " missing required key " + std::string{key}};
  }

  Error invalid(std::string_view key, std::string_view why) const {
    return Error{"invalid args `" + std::string{key} + "` for command `" + std::string{command_} +
                 "`: " + std::string{why}};
  }

  std::string_view command_;
  const nlohmann::json* object_ = nullptr;
};

using Outcome = Result<nlohmann::json>;

// The listener is registered under the label of the requesting web view, taken from the page
// context and not from the arguments. The id the layer returns is the answer, which the page
// passes back as `eventId` to unlisten.
Outcome listen(EventLayer& layer, const Args& args, const PageContext& page) {
  auto event = args.event();
  if (!event) return event.error();
  auto target = args.target();
  if (!target) return target.error();
  auto handler = args.u32("handler");
  if (!handler) return handler.error();
  return nlohmann::json(layer.listen(page.webview_label, event.value(), std::move(target).value(), handler.value()));
}

Outcome unlisten(EventLayer& layer, const Args& args) {
  auto event = args.event();
  if (!event) return event.error();
  auto id = args.u32("eventId");
  if (!id) return id.error();
  layer.unlisten(event.value(), id.value());
  return nlohmann::json(nullptr);
}

Outcome emit(EventLayer& layer, const Args& args) {
  auto event = args.event();
  if (!event) return event.error();
  layer.emit(event.value(), args.payload(), EmitFilter::everyone());
  return nlohmann::json(nullptr);
}

Outcome emit_to(EventLayer& layer, const Args& args) {
  // The target is read before the event, so a request that lacks both is refused for `target`.
  auto target = args.target();
  if (!target) return target.error();
  auto event = args.event();
  if (!event) return event.error();
  layer.emit(event.value(), args.payload(), EmitFilter::to(std::move(target).value()));
  return nlohmann::json(nullptr);
}

}  // namespace

bool EventCommandGroup::handle(std::string_view command_name, InvokeRequest& request, const PageContext& page,
                               AnswerCallback& respond) {
  const Args args{command_name, request};
  // Stays empty until a name matches; an unknown name returns false below with `respond`
  // untouched, which lets the dispatcher send its own refusal.
  std::optional<Outcome> outcome;
  if (command_name == "listen") {
    outcome = listen(layer_, args, page);
  } else if (command_name == "unlisten") {
    outcome = unlisten(layer_, args);
  } else if (command_name == "emit") {
    outcome = emit(layer_, args);
  } else if (command_name == "emit_to") {
    outcome = emit_to(layer_, args);
  } else {
    return false;
  }
  respond(outcome->ok() ? Answer::ok_json(outcome->value()) : Answer::refusal(outcome->error().message));
  return true;
}

}  // namespace orvanel::shell::bridge
