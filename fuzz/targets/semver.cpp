// Semantic versions: a text the parser accepts is exactly what the grammar
// accepts (checked against the grammar's regular expression on short
// inputs), it is its own canonical form, and precedence is a total order.
// The input is two versions separated by a newline.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "../fuzz_check.hpp"
#include "support/semver.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

// The grammar of Semantic Versioning 2.0.0 as a regular expression; it does
// not bound the core numbers, which the parser keeps to 64 bits.
const std::regex& grammar() {
  static const std::regex pattern{
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)"};
  return pattern;
}

// True when a decimal text in the core exceeds 64 bits.
bool core_overflows(const std::smatch& match) {
  for (int i = 1; i <= 3; ++i) {
    const std::string digits = match[i].str();
    if (digits.size() > 20) return true;
    if (digits.size() == 20 && digits > "18446744073709551615") return true;
  }
  return false;
}

std::optional<support::SemVer> check_one(std::string_view text) {
  auto version = support::parse_semver(text);
  if (version) {
    FUZZ_CHECK(support::to_string(*version) == text, shown(text) + " -> " + shown(support::to_string(*version)));
    FUZZ_CHECK(support::compare(*version, *version) == std::strong_ordering::equal, shown(text));
  }
  // The regular expression engine recurses per character: short texts only.
  if (text.size() <= 200 && text.find('\0') == std::string_view::npos) {
    const std::string copy{text};
    std::smatch match;
    const bool grammatical = std::regex_match(copy, match, grammar());
    FUZZ_CHECK(version.has_value() == (grammatical && !core_overflows(match)), shown(text));
  }
  return version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const auto a = check_one(input.substr(0, newline));
  if (newline == std::string_view::npos) return 0;
  const auto b = check_one(input.substr(newline + 1));
  if (!a || !b) return 0;
  const auto ab = support::compare(*a, *b);
  const auto ba = support::compare(*b, *a);
  FUZZ_CHECK(ab == 0 ? ba == 0 : (ab < 0 ? ba > 0 : ba < 0), shown(input));
  // Equal precedence means equal but for build metadata.
  support::SemVer a_core = *a, b_core = *b;
  a_core.build.clear();
  b_core.build.clear();
  FUZZ_CHECK((ab == 0) == (a_core == b_core), shown(input));
  return 0;
}
