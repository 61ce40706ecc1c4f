#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanel::bridge {

// Reads `text` as a decimal unsigned 32-bit number: ASCII digits only (one
// leading "+" when `allow_plus`), at least one digit, no overflow.
inline std::optional<std::uint32_t> parse_u32(std::string_view text, bool allow_plus = false) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace orvanel::bridge
