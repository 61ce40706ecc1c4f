// The media-type parser that reads a request's Content-Type: a parsed type
// has a lower-case token type and subtype and token parameter names, and its
// written form parses back to the same media type.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "../fuzz_check.hpp"
#include "shell/bridge/media_type.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

bool lower_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = shell::bridge::parse_media_type(input);
  if (!parsed) return 0;
  FUZZ_CHECK(lower_token(parsed->type) && lower_token(parsed->subtype), shown(input));
  std::set<std::string> names;
  for (const auto& [name, value] : parsed->parameters) {
    FUZZ_CHECK(lower_token(name), shown(input) + " parameter " + shown(name));
    FUZZ_CHECK(names.insert(name).second, shown(input) + " repeats " + shown(name));
  }
  const std::string written = parsed->to_string();
  const auto again = shell::bridge::parse_media_type(written);
  FUZZ_CHECK(again.has_value(), shown(input) + " -> " + shown(written));
  FUZZ_CHECK(*again == *parsed, shown(input) + " -> " + shown(written) + " -> " + shown(again->to_string()));
  return 0;
}
