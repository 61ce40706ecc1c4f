/*
 * Parses media type texts and compares their normal form, or nullopt for text that is not a media
 * type.
 */
#include "shell/bridge/media_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanel::shell::bridge {
namespace {

TEST(MediaType, ParsesTypeSubtypeAndParameters) {
  struct Case {
    const char* text;
    std::optional<std::string> rendered;
  };
  // Type, subtype and parameter names become lower case, and quotes stay only where the value
  // needs them. The first of two equal names wins, so "a=1; A=2; b" keeps a=1 and drops the bare
  // b; an unquoted empty value is dropped, a quoted one kept.
  const Case cases[] = {
      {"text/html", "text/html"},
      {" TEXT/Html ", "text/html"},
      {"text/html;charset=\"utf-8\"", "text/html; charset=utf-8"},
      {"text/html;charset=\"a\\\"b\"", "text/html; charset=\"a\\\"b\""},
      {"text/html; a=1; A=2; b", "text/html; a=1"},
      {"text/html; a=; b=\"\"", "text/html; b=\"\""},
      {"text/html; a=1 ;b=2", "text/html; a=1; b=2"},
      {"text/html;;; a=\"x\" junk; b=2", "text/html; a=x; b=2"},
      {"text/html ; a=1", "text/html; a=1"},
      {"text/ html", std::nullopt},
      {"text /html", std::nullopt},
      {"te(xt/html", std::nullopt},
      {"text", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_media_type(c.text);
    EXPECT_EQ(parsed ? std::optional{parsed->to_string()} : std::nullopt, c.rendered) << c.text;
  }
}

}  // namespace
}  // namespace orvanel::shell::bridge
