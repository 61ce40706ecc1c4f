#pragma once

#include <cstddef>

namespace orvanel::context {

inline constexpr unsigned kDefaultIconWidth = 32;
inline constexpr unsigned kDefaultIconHeight = 32;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconWidth * kDefaultIconHeight * 4;

// The product icon at 32x32, RGBA, rows tightly packed. Generated at build time.
extern const unsigned char kDefaultIconRgba[kDefaultIconBytes];

}  // namespace orvanel::context
