#include "shell/window/label.hpp"

#include <string>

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

Status check_new_window_label(std::string_view label, const std::function<bool(std::string_view)>& in_use) {
  if (!is_valid_label(label)) return Error{kInvalidLabelMessage};
  if (in_use(label)) return Error{"a window with label `" + std::string{label} + "` already exists"};
  return ok_status();
}

}  // namespace orvanel::shell
