#include "support/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::support {
namespace {

TEST(ParseU32, DigitsOnlyWithinRange) {
  struct Case {
    std::string text;
    bool allow_plus;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", false, 0u},
      {"007", false, 7u},
      {"4294967295", false, UINT32_MAX},
      {"4294967296", false, std::nullopt},
      {"99999999999999999999999", false, std::nullopt},
      {"", false, std::nullopt},
      {"-1", false, std::nullopt},
      {" 1", false, std::nullopt},
      {"1 ", false, std::nullopt},
      {"0x10", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"\xEF\xBC\x91", false, std::nullopt},  // a full-width digit one
      {"+7", false, std::nullopt},
      {"+7", true, 7u},
      {"+", true, std::nullopt},
      {"++7", true, std::nullopt},
      {"+4294967296", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.allow_plus ? " (plus allowed)" : ""));
    EXPECT_EQ(parse_u32(c.text, c.allow_plus), c.expected);
  }
}

TEST(JsonU32, UnsignedIntegersWithinRangeOnly) {
  using nlohmann::json;
  EXPECT_EQ(json_u32(json::parse("0")), 0u);
  EXPECT_EQ(json_u32(json(4294967295u)), UINT32_MAX);
  for (const json& value : {json(4294967296u), json(-1), json(1.0), json("1"), json(true), json(nullptr),
                            json::array({1}), json::object()}) {
    EXPECT_EQ(json_u32(value), std::nullopt) << value.dump();
  }
}

}  // namespace
}  // namespace orvanel::support
