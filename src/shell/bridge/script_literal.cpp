#include "shell/bridge/script_literal.hpp"

#include <unicode/utf16.h>

#include "support/utf8.hpp"

namespace orvanel::shell::bridge {

namespace {

std::string dump(const nlohmann::json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
}

void append_u16_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// One code point as JSON string text of ASCII only.
void append_escaped(std::string& out, UChar32 c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c < 0x10000) {
    append_u16_escape(out, static_cast<unsigned>(c));
  } else {
    append_u16_escape(out, U16_LEAD(c));
    append_u16_escape(out, U16_TRAIL(c));
  }
}

}  // namespace

std::string js_literal(const nlohmann::json& value) {
  const std::string text = dump(value, /*ascii=*/true);
  // Outside strings JSON text has no "<", so every one is inside a string,
  // where the escape reads back as the same character.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string json_text(const nlohmann::json& value) { return dump(value, /*ascii=*/false); }

std::string ascii_json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const support::Utf8Step step = support::decode_utf8(text, at);
    at += step.length;
    append_escaped(out, static_cast<UChar32>(step.valid ? step.code_point : 0xFFFD));  // U+FFFD: not UTF-8
  }
  out += '"';
  return out;
}

}  // namespace orvanel::shell::bridge
