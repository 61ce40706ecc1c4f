#include "shell/bridge/script_literal.hpp"

namespace orvanel::bridge {

std::string script_literal(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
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

}  // namespace orvanel::bridge
