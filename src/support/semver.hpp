#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::support {

// A Semantic Versioning 2.0.0 version.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::vector<std::string> build;        // build metadata identifiers, in order

  // Field-wise identity, build metadata included. For precedence (where
  // 1.0.0+a and 1.0.0+b are equal) use compare().
  bool operator==(const SemVer&) const = default;
};

// Parses a complete version text ("1.2.3", "1.0.0-rc.1+build.5"). nullopt for
// anything the grammar rejects: leading zeros in numeric identifiers, empty
// identifiers, characters outside [0-9A-Za-z-], core numbers beyond 64 bits,
// surrounding whitespace or a "v" prefix. Total: any bytes, never throws.
std::optional<SemVer> parse_semver(std::string_view text) noexcept;

// Precedence: core numbers, then pre-release (a version without one ranks
// higher; identifiers compared numerically when both are numeric, numeric
// below alphanumeric, otherwise by ASCII order; a longer list wins a common
// prefix). Build metadata is ignored.
std::strong_ordering compare(const SemVer& a, const SemVer& b) noexcept;

// The canonical text of the version.
std::string to_string(const SemVer& version);

}  // namespace orvanel::support
