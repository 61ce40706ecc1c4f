#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {

namespace {

std::string dump(const nlohmann::json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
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

}  // namespace orvanel::shell::bridge
