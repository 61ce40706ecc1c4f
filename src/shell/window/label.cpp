#include "shell/window/label.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanel::shell {

bool is_valid_label(std::string_view label) {
  if (label.empty()) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(label.data());
  const auto length = static_cast<int32_t>(label.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!u_isalnum(c)) return false;
  }
  return true;
}

}  // namespace orvanel::shell
