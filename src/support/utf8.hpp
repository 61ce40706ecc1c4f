#pragma once

// UTF-8 decoding, written once. Well-formed means what Unicode says: no
// overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel::support {

// One step of decoding.
struct Utf8Step {
  char32_t code_point = 0;  // meaningful only when `valid`
  std::size_t length = 1;   // bytes taken; at least 1
  bool valid = true;
};

// Decodes the sequence that starts at `at` (which must be inside `text`).
// A well-formed sequence gives its code point and length. Anything else is
// invalid, with `length` the maximal subpart of a well-formed sequence there
// (at least one byte): what one U+FFFD stands for. The byte that broke the
// sequence is not taken; it starts the next step.
Utf8Step decode_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Replaces each maximal invalid subpart with U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace orvanel::support
