#pragma once

// The one way a value is written as JSON text by the bridge: into a script
// run in a page (js_literal), as the body of an answer (json_text), or into
// a line a person reads (ascii_json_string).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanel::shell::bridge {

// `value` as JSON text that stays data wherever it is put in a script, and
// in an HTML script element too: ASCII only (every other character as a \u
// escape, U+2028 and U+2029 included), control characters escaped, invalid
// UTF-8 replaced by U+FFFD, and "<" written as \u003c, so that the text never
// holds "</script" or "<!--". A string value gives a string literal.
std::string js_literal(const nlohmann::json& value);

// `value` as compact UTF-8 JSON text, the form answers travel in. Invalid
// UTF-8 is replaced by U+FFFD rather than thrown on: a command name decoded
// from a URL may still carry such bytes by the time it reaches a refusal.
std::string json_text(const nlohmann::json& value);

// `text` as a JSON string of printable ASCII only, for a line on a terminal:
// quote and backslash escaped, every other character outside U+0020..U+007E
// as a lower-case \u escape (controls, DEL, non-ASCII, line and paragraph
// separators and bidirectional controls alike; no short forms such as \n),
// one past U+FFFF as its surrogate pair, and each maximal invalid subpart of
// UTF-8 as U+FFFD. Whatever `text` holds stays on one line and cannot drive
// the terminal.
std::string ascii_json_string(std::string_view text);

}  // namespace orvanel::shell::bridge
