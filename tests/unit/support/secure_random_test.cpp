#include "support/secure_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace orvanel::support {
namespace {

TEST(SecureRandom, FillsBuffersOfAnySize) {
  std::array<std::uint8_t, 16> a{}, b{};
  ASSERT_TRUE(secure_random(a).ok());
  ASSERT_TRUE(secure_random(b).ok());
  EXPECT_NE(a, b);
  EXPECT_TRUE(secure_random({}).ok());

  // One getrandom call returns at most 32 MiB - 1 bytes, so this needs the
  // short-read loop; an unfilled tail would stay zero.
  std::vector<std::uint8_t> big(33u << 20, 0);
  ASSERT_TRUE(secure_random(big).ok());
  const auto tail = std::span(big).last(4096);
  EXPECT_GT(std::count_if(tail.begin(), tail.end(), [](std::uint8_t v) { return v != 0; }), 3000);
}

}  // namespace
}  // namespace orvanel::support
