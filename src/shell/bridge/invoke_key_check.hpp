#pragma once

// The invoke key check: the comparison of a request's key with this
// process's, and the one standard-error line for a request that fails it.
// Pure.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel::shell::bridge {

// Constant-time comparison: the time taken depends only on the length of
// `received`, never on where it first differs from `expected`.
bool invoke_key_matches(std::string_view expected, std::string_view received);

// How much of a non-matching key the standard-error line shows, in characters.
inline constexpr std::size_t kShownKeyCharacters = 64;

// The one standard-error line for a request whose invoke key does not match.
// The received value is cut to kShownKeyCharacters characters and written as
// a JSON string of ASCII only (controls, non-ASCII, line and paragraph
// separators and bidirectional controls as \u escapes), so whatever a page
// sends stays on one line and cannot drive the terminal; `expected` never
// appears in it.
std::string wrong_key_line(std::string_view expected, std::string_view received);

}  // namespace orvanel::shell::bridge
