#include "support/http.hpp"

#include "support/ascii.hpp"

namespace orvanel::support {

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

}  // namespace orvanel::support
