#pragma once

// What every script the native side builds for a page must be, whatever the
// page sent: ASCII only, so no raw U+2028/U+2029 and no encoding surprises;
// nothing that ends an HTML script element; and, for a literal, no raw line
// terminator, so it cannot end a line comment or a statement early.

#include <string_view>

#include "fuzz_check.hpp"

namespace orvanel::fuzz {

inline bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// "</script" in any letter case.
inline bool closes_script_element(std::string_view text) {
  constexpr std::string_view kClose = "</script";
  for (std::size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 1)) {
    if (text.size() - at < kClose.size()) return false;
    bool same = true;
    for (std::size_t i = 2; i < kClose.size() && same; ++i) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kClose[i];
    }
    if (same) return true;
  }
  return false;
}

inline void check_script(std::string_view script) {
  FUZZ_CHECK(is_ascii(script), shown(script));
  FUZZ_CHECK(!closes_script_element(script), shown(script));
}

inline void check_literal(std::string_view literal) {
  check_script(literal);
  FUZZ_CHECK(literal.find_first_of("\r\n") == std::string_view::npos, shown(literal));
}

}  // namespace orvanel::fuzz
