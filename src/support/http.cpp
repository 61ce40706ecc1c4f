#include "support/http.hpp"

#include "support/ascii.hpp"

namespace orvanel::support {

namespace {
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view{"\"(),/:;<=>?@[\\]{}"}.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals_ascii(key, name)) return std::string_view{value};
  }
  return std::nullopt;
}

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool is_valid_request(const HttpRequest& request) {
  if (!is_token(request.method) || request.uri.empty()) return false;
  for (unsigned char c : request.uri) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return false;
  }
  return true;
}

}  // namespace orvanel::support
