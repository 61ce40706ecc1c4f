#pragma once

// The one way a value is written into a script run in a page.

#include <string>

#include <nlohmann/json.hpp>

namespace orvanel::bridge {

// `value` as JSON text that stays data wherever it is put in a script, and
// in an HTML script element too: ASCII only (every other character as a \u
// escape, U+2028 and U+2029 included), control characters escaped, invalid
// UTF-8 replaced by U+FFFD, and "<" written as \u003c, so that the text never
// holds "</script" or "<!--".
std::string script_literal(const nlohmann::json& value);

}  // namespace orvanel::bridge
