// The URL parser, on its own and against a base: never crashes, and what it
// serialises parses again to the same serialisation, with the same parts.
// (Agreement with another implementation is checked over the corpus by
// url_differential.mjs.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.hpp"
#include "support/url.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

// The bases inputs are also read against: the local application page, a
// base with an opaque path, and one of a scheme that is not special.
const char* const kBases[] = {"http://127.0.0.1:47800/app/index.html?q#f", "about:blank", "web+x://h/a/b"};

void check_stable(const support::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = support::parse_url(href);
  FUZZ_CHECK(again.has_value(), shown(input) + " -> " + shown(href) + " does not parse again");
  FUZZ_CHECK(again->href() == href, shown(input) + " -> " + shown(href) + " -> " + shown(again->href()));
  FUZZ_CHECK(again->scheme() == url.scheme() && again->host() == url.host() && again->port() == url.port() &&
                 again->pathname() == url.pathname() && again->query() == url.query() &&
                 again->fragment() == url.fragment() && again->username() == url.username() &&
                 again->password() == url.password(),
             shown(href));
  FUZZ_CHECK(again->origin() == url.origin(), shown(href));
  // A serialised URL is printable ASCII (an opaque path may keep spaces).
  for (unsigned char c : href) FUZZ_CHECK(c >= 0x20 && c < 0x7F, shown(href));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = support::parse_url(input)) check_stable(*url, input);
  for (const char* base_text : kBases) {
    const auto base = support::parse_url(base_text);
    FUZZ_CHECK(base.has_value(), base_text);
    if (auto url = support::parse_url(input, &*base)) check_stable(*url, input);
  }
  (void)support::domain_to_ascii(input);
  (void)support::domain_to_ascii(input, /*be_strict=*/true);
  return 0;
}
