#pragma once

// Unsigned 32-bit numbers as requests carry them: decimal text in a header or
// URL, or a number in JSON.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanel::support {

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

// `value` when it is a JSON unsigned integer of at most 32 bits; a negative,
// fractional or larger number, or any other kind of value, is nullopt.
inline std::optional<std::uint32_t> json_u32(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto number = value.get<std::uint64_t>();
  if (number > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

}  // namespace orvanel::support
