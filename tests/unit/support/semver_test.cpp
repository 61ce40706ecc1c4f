#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::support {
namespace {

SemVer must_parse(std::string_view text) {
  auto v = parse_semver(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPart) {
  const auto v = must_parse("1.20.300-rc.1.x-y+build.007.z");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 20u);
  EXPECT_EQ(v.patch, 300u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "z"}));
  EXPECT_EQ(to_string(v), "1.20.300-rc.1.x-y+build.007.z");

  const auto plain = must_parse("10.3.0");
  EXPECT_EQ(plain, (SemVer{10, 3, 0, {}, {}}));
}

TEST(SemVer, AcceptsTheGrammarsCornerForms) {
  for (const char* text : {"0.0.0", "1.0.0-0", "1.0.0-0a", "1.0.0--", "1.0.0-a--b", "1.0.0+0001", "1.0.0-x+y-",
                           "18446744073709551615.0.0", "1.0.0-99999999999999999999999"}) {
    EXPECT_TRUE(parse_semver(text).has_value()) << text;
  }
}

TEST(SemVer, RejectsInvalidForms) {
  const char* const invalid[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+a",
      "1.2.3-a..b",
      "1.2.3-a.",
      "1.2.3-.a",
      "1.2.3+a..b",
      "1.2.3-01",
      "1.2.3-a.00",
      "1.2.3-a_b",
      "1.2.3+a+b",
      "1.2.3-é",
      "-1.2.3",
      "1..3",
      "1.2.-3",
      "+1.2.3",
      "1.2.3\n",
      "18446744073709551616.0.0",
      "0.99999999999999999999.0",
      "1.2.x",
      "a.b.c",
  };
  for (const char* text : invalid) {
    EXPECT_FALSE(parse_semver(text).has_value()) << "'" << text << "'";
  }
  // An embedded NUL must not end the text early.
  EXPECT_FALSE(parse_semver(std::string_view("1.2.3\0", 6)).has_value());
}

TEST(SemVer, PrecedenceFollowsTheStandardsExamples) {
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
       "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"0.9.99", "1.0.0-0", "1.0.0-1", "1.0.0-10", "1.0.0-A", "1.0.0-a", "1.0.0"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
      const auto lo = must_parse(chain[i]);
      const auto hi = must_parse(chain[i + 1]);
      EXPECT_EQ(compare(lo, hi), std::strong_ordering::less);
      EXPECT_EQ(compare(hi, lo), std::strong_ordering::greater);
      EXPECT_EQ(compare(lo, lo), std::strong_ordering::equal);
    }
  }
}

TEST(SemVer, BuildMetadataIsIgnoredByPrecedenceButNotByIdentity) {
  const auto a = must_parse("1.0.0-rc.1+a");
  const auto b = must_parse("1.0.0-rc.1+b.2");
  EXPECT_EQ(compare(a, b), std::strong_ordering::equal);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvanel::support
