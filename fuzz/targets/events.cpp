// Event names and the `event` group's arguments, past the command authority
// (which refuses the group in this product, so only this target reaches it).
//
// Input: one command per line, "<command> <JSON arguments>", run in order
// against one event layer with the web view "main" open, so that a `listen`
// can be followed by emits that reach it.
//
// Properties: every command is answered exactly once, with a JSON value or
// an error text; a name is accepted only when it is letters, digits and
// "-/:_"; registration and delivery scripts are safe to run and carry the
// name and payload only as literals; the registry matches what was accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "../bridge_fixture.hpp"
#include "../script_safety.hpp"
#include "shell/bridge/script_literal.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

// Letters and digits of any script, "-", "/", ":" and "_".
bool acceptable_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
    if (c < 0x80) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::u32string_view{U"-/:_"}.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
      if (!ok) return false;
    } else if (!u_isalnum(c)) {
      return false;
    }
  }
  return true;
}

void run(shell::bridge::EventCommandGroup& group, std::string_view command, std::string_view arguments) {
  auto& bridge = fuzz::bridge_fixture();
  shell::bridge::InvokeRequest request;
  request.command = "plugin:event|" + std::string{command};
  auto body = nlohmann::json::parse(arguments, nullptr, /*allow_exceptions=*/false);
  request.body = body.is_discarded() ? nlohmann::json::object() : body;

  int answers = 0;
  shell::bridge::Answer answer;
  shell::bridge::AnswerCallback respond = [&](shell::bridge::Answer a) {
    ++answers;
    answer = std::move(a);
  };
  const bool known = group.handle(command, request, {"main", "main"}, respond);
  const bool is_command = command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
  FUZZ_CHECK(known == is_command, shown(command));
  if (!known) {
    FUZZ_CHECK(answers == 0, shown(command));
    return;
  }
  FUZZ_CHECK(answers == 1, shown(command));
  FUZZ_CHECK(nlohmann::json::accept(answer.data), shown(answer.data));

  const auto* args = std::get_if<nlohmann::json>(&request.body);
  const auto event = args->is_object() ? args->find("event") : args->end();
  const bool named = event != args->end() && event->is_string();
  if (answer.kind != shell::bridge::Answer::Kind::Error) {
    FUZZ_CHECK(named && acceptable_name(event->get<std::string>()), shown(arguments));
  } else if (named && !acceptable_name(event->get<std::string>()) && command != "emit_to") {
    // (emit_to reads its target first.)
    FUZZ_CHECK(fuzz::refusal_text(answer) == shell::bridge::kInvalidEventName,
               shown(arguments) + " " + shown(answer.data));
  }

  for (const auto& script : bridge.scripts) {
    fuzz::check_script(script);
    if (named) {
      FUZZ_CHECK(script.find(shell::bridge::js_literal(event->get<std::string>())) != std::string::npos, shown(script));
    }
  }
  if (command == "listen" && answer.kind == shell::bridge::Answer::Kind::OkJson) {
    FUZZ_CHECK(bridge.scripts.size() == 1, shown(arguments));
    const auto id = nlohmann::json::parse(answer.data).get<std::uint32_t>();
    const auto ids =
        bridge.events.registry().collect("main", event->get<std::string>(), shell::bridge::EmitFilter::everyone());
    FUZZ_CHECK(ids && std::find(ids->begin(), ids->end(), id) != ids->end(), shown(arguments));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& bridge = fuzz::bridge_fixture();
  // Each input starts from an empty registry.
  bridge.events.webview_closed("main");
  shell::bridge::EventCommandGroup group{bridge.events};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    const auto space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    (void)shell::bridge::validate_event_name(command);
    run(group, command, space == std::string_view::npos ? std::string_view{} : line.substr(space + 1));
    bridge.scripts.clear();
  }
  return 0;
}
