/*
 * Scans text one code point at a time; the label test and the new-window check both build on that
 * scan.
 */
#include "shell/window/label.hpp"

#include <string>

#include <unicode/uchar.h>

#include "support/utf8.hpp"

namespace orvanel::shell::window {

bool has_only_label_characters(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const support::Utf8Step step = support::decode_utf8(text, at);
    if (!step.valid) return false;
    const char32_t c = step.code_point;
    if (c != '-' && c != '/' && c != ':' && c != '_' && !u_isalnum(static_cast<UChar32>(c))) return false;
    // Advances by the bytes just decoded: "é" takes two, so the next decode starts on a character
    // boundary.
    at += step.length;
  }
  return true;
}

bool is_valid_label(std::string_view label) { return !label.empty() && has_only_label_characters(label); }

Status check_new_window_label(std::string_view label, const std::function<bool(std::string_view)>& in_use) {
  // Checked first, so `in_use` is never asked about an empty or malformed label.
  if (!is_valid_label(label)) return Error{kInvalidLabelMessage};
  if (in_use(label)) return Error{"a window with label `" + std::string{label} + "` already exists"};
  return ok_status();
}

}  // namespace orvanel::shell::window
