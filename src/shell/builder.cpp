/*
 * Turns fresh random bytes into the text of the invoke key and stores it in a ShellBuilder; a
 * failed step comes back as an Error, which with_defaults makes fatal.
 */
#include "shell/builder.hpp"

#include <array>
#include <cstdint>

#include "shell/fatal.hpp"
#include "support/encoding.hpp"
#include "support/secure_random.hpp"

namespace orvanel::shell {

Result<std::string> draw_invoke_key() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  if (Status drawn = support::secure_random(bytes); !drawn) {
    return Error{"failed to draw the invoke key from the secure random source: " + drawn.error().message};
  }
  // Z85 encodes whole groups of four bytes, so kInvokeKeyBytes must stay a multiple of four.
  auto key = support::z85_encode(bytes);
  if (!key) return Error{"failed to encode the invoke key"};
  return std::move(*key);
}

ShellBuilder ShellBuilder::with_defaults() {
  auto key = draw_invoke_key();
  if (!key) fatal(SourceLocation::here(), key.error().message);
  return ShellBuilder{std::move(key).value()};
}

}  // namespace orvanel::shell
