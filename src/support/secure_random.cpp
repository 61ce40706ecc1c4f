#include "support/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

namespace orvanel::support {

Status secure_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return Error{"secure random source failed: " + std::system_category().message(err)};
    }
    if (got == 0) return Error{"secure random source returned no data"};
    filled += static_cast<std::size_t>(got);
  }
  return ok_status();
}

}  // namespace orvanel::support
