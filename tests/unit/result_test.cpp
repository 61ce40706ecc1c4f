/*
 * Checks that a Result can be made from a value or an Error and that ok() tells which.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(Result, CarriesAValueOrAnError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  Result<int> bad = Error{"broken"};
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "broken");
}

}  // namespace
}  // namespace orvanel
