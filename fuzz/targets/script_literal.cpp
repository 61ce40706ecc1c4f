// The builders of script literals and the scripts made from them. Whatever
// text or JSON value a page supplies, the literal is ASCII, has no raw line
// terminator and no "</script", and reads back as the same value; the whole
// scripts that carry such values (answers, console errors, event scripts)
// are ASCII and never close a script element.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../script_safety.hpp"
#include "shell/bridge/event_scripts.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/posted_message.hpp"
#include "shell/bridge/script_literal.hpp"
#include "support/utf8.hpp"

using namespace orvanel;
using fuzz::check_literal;
using fuzz::check_script;
using fuzz::shown;

namespace {

// The string a literal reads back as, through a JSON reader (a JSON string
// literal is also a JavaScript one with the same value).
std::string read_back(const std::string& literal) {
  auto value = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(value.is_string(), shown(literal));
  return value.get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string valid = support::to_valid_utf8(input);

  const std::string literal = shell::bridge::js_literal(input);
  check_literal(literal);
  FUZZ_CHECK(read_back(literal) == valid, shown(input) + " -> " + shown(literal));

  // The terminal's form: printable ASCII only, and the same text read back.
  const std::string line_literal = shell::bridge::ascii_json_string(input);
  for (unsigned char c : line_literal) FUZZ_CHECK(c >= 0x20 && c < 0x7F, shown(line_literal));
  FUZZ_CHECK(read_back(line_literal) == valid, shown(input) + " -> " + shown(line_literal));

  const auto value = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) {
    const std::string value_literal = shell::bridge::js_literal(value);
    check_literal(value_literal);
    FUZZ_CHECK(nlohmann::json::parse(value_literal) == value, shown(value_literal));
  }

  // Whole scripts with the input in every place a page can put text.
  shell::bridge::ChannelStore channels;
  const shell::bridge::DeliveryRoute route{1, 2, false};
  check_script(shell::bridge::answer_script(shell::bridge::Answer::refusal(input), route, channels));
  check_script(shell::bridge::console_error_script(input));
  if (!value.is_discarded()) {
    check_script(shell::bridge::answer_script(shell::bridge::Answer::ok_json(value), route, channels));
    check_script(shell::bridge::answer_script(shell::bridge::Answer::ok_json(value), {1, 2, true}, channels));
    check_script(shell::bridge::delivery_script(input, shell::bridge::js_literal(value), {0, 7}));
  }
  check_script(shell::bridge::answer_script(shell::bridge::Answer::ok_raw(input), {1, 2, true}, channels));
  check_script(shell::bridge::registration_script(input, shell::bridge::EventTarget::window(input), 3, 4));
  return 0;
}
