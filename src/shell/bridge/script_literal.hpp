#pragma once

// The one way a value is written as JSON text by the bridge: into a script
// run in a page (js_literal), or as the body of an answer (json_text).

#include <string>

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

}  // namespace orvanel::shell::bridge
