#include "support/semver.hpp"

#include <algorithm>

namespace orvanel::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric identifier: "0" or digits without a leading zero, fitting 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits on '.', keeping empty pieces so that the caller can reject them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

bool valid_identifier(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_identifier_char); }

// Numeric identifiers have no leading zeros, so among them the longer is the
// larger; this needs no 64-bit limit.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) return compare_numeric(a, b);
  if (a_num) return std::strong_ordering::less;
  if (b_num) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) noexcept {
  try {
    SemVer v;
    std::string_view rest = text;

    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
      for (auto id : split_dots(rest.substr(plus + 1))) {
        if (!valid_identifier(id)) return std::nullopt;
        v.build.emplace_back(id);
      }
      rest = rest.substr(0, plus);
    }
    // The first '-' ends the core; later ones belong to pre-release identifiers.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
      for (auto id : split_dots(rest.substr(dash + 1))) {
        if (!valid_identifier(id)) return std::nullopt;
        if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        v.pre_release.emplace_back(id);
      }
      rest = rest.substr(0, dash);
    }

    const auto core = split_dots(rest);
    if (core.size() != 3) return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
  } catch (...) {  // allocation failure only
    return std::nullopt;
  }
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) noexcept {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string to_string(const SemVer& v) {
  std::string out = std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre_release.size(); ++i) out += (i == 0 ? '-' : '.') + v.pre_release[i];
  for (std::size_t i = 0; i < v.build.size(); ++i) out += (i == 0 ? '+' : '.') + v.build[i];
  return out;
}

}  // namespace orvanel::support
