#pragma once

#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace orvanel::support {

// Fills `out` from the operating system's secure random source (getrandom).
Status secure_random(std::span<std::uint8_t> out);

}  // namespace orvanel::support
