#include "support/url.hpp"

#include <gtest/gtest.h>
#include <unicode/uvernum.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanel::support {
namespace {

nlohmann::json load(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  if (!in) throw std::runtime_error(std::string("cannot open test data ") + name);
  return nlohmann::json::parse(in);
}

// The values a script sees through the URL object's getters.
struct Getters {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

Getters getters(const Url& url) {
  Getters g;
  g.href = url.href();
  g.protocol = url.scheme() + ":";
  g.username = url.username();
  g.password = url.password();
  g.hostname = url.host().value_or("");
  g.port = url.port() ? std::to_string(*url.port()) : "";
  g.host = url.port() ? g.hostname + ":" + g.port : g.hostname;
  g.pathname = url.pathname();
  g.search = url.query() && !url.query()->empty() ? "?" + *url.query() : "";
  g.hash = url.fragment() && !url.fragment()->empty() ? "#" + *url.fragment() : "";
  return g;
}

std::string describe(const nlohmann::json& test) {
  std::string text = "input " + test["input"].dump();
  if (!test["base"].is_null()) text += " base " + test["base"].dump();
  return text;
}

TEST(Url, ParsesEveryConformanceCase) {
  const auto cases = load("urltestdata.json");
  std::vector<std::string> failing;
  int checked = 0;
  for (const auto& test : cases) {
    if (test.is_string()) continue;  // comment
    ++checked;
    const std::string what = describe(test);
    SCOPED_TRACE(what);
    const auto input = test["input"].get<std::string>();
    std::optional<Url> base;
    if (!test["base"].is_null()) base = parse_url(test["base"].get<std::string>());
    const bool base_failed = !test["base"].is_null() && !base;
    const auto url = base_failed ? std::nullopt : parse_url(input, base ? &*base : nullptr);

    if (test.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      if (url) failing.push_back(what + ": parsed but must fail");
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      failing.push_back(what + ": failed to parse");
      continue;
    }
    const Getters got = getters(*url);
    std::string mismatches;
    auto compare = [&](const char* field, const std::string& actual) {
      const auto expected = test[field].get<std::string>();
      EXPECT_EQ(actual, expected) << field;
      if (actual != expected) mismatches += std::string(" ") + field + "=" + nlohmann::json(actual).dump();
    };
    compare("href", got.href);
    compare("protocol", got.protocol);
    compare("username", got.username);
    compare("password", got.password);
    compare("host", got.host);
    compare("hostname", got.hostname);
    compare("port", got.port);
    compare("pathname", got.pathname);
    compare("search", got.search);
    compare("hash", got.hash);
    if (test.contains("origin")) compare("origin", url->origin().serialize());
    if (!mismatches.empty()) failing.push_back(what + ":" + mismatches);
  }
  EXPECT_GT(checked, 800);
  std::string list;
  for (const auto& f : failing) list += "\n  " + f;
  EXPECT_TRUE(failing.empty()) << failing.size() << " failing cases:" << list;
}

// Inputs whose expectations follow the Unicode 15.1 IDNA mapping table, newer
// than the one in ICU before 74 (Debian 12 has 72, Unicode 15.0): ẞ now maps
// to ß, a few default-ignorable code points are ignored, and some
// once-disallowed letters map to their lowercase forms. The set goes once
// both releases ship ICU 74 or later (Debian 13 has 76).
#if U_ICU_VERSION_MAJOR_NUM < 74
const std::set<std::string> kNewerIdnaTable = {
    "look\u180Eout.net", "look\u206Bout.net", "\u04C0.com",     "\U0002F868.com",
    "\u2183.com",        "\u1E9E.com",        "\u1E9E.foo.com",
};
#else
const std::set<std::string> kNewerIdnaTable;
#endif

TEST(Url, MapsHostsToAsciiLikeTheConformanceData) {
  const auto cases = load("toascii.json");
  std::vector<std::string> failing;
  std::set<std::string> seen_newer;
  for (const auto& test : cases) {
    if (test.is_string()) continue;
    const auto input = test["input"].get<std::string>();
    if (kNewerIdnaTable.count(input) != 0) {
      seen_newer.insert(input);
      continue;
    }
    SCOPED_TRACE("input " + test["input"].dump());
    const auto url = parse_url("https://" + input + "/x");
    if (test["output"].is_null()) {
      EXPECT_FALSE(url.has_value()) << "host " << url->host().value_or("<none>");
      if (url) failing.push_back(test["input"].dump() + ": parsed as " + url->href());
      continue;
    }
    const auto output = test["output"].get<std::string>();
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      failing.push_back(test["input"].dump() + ": failed to parse");
      continue;
    }
    EXPECT_EQ(url->host().value_or(""), output);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + output + "/x");
    if (url->href() != "https://" + output + "/x") {
      failing.push_back(test["input"].dump() + ": got " + url->href());
    }
  }
  std::string list;
  for (const auto& f : failing) list += "\n  " + f;
  EXPECT_TRUE(failing.empty()) << failing.size() << " failing cases:" << list;
  // The exceptions must name real cases; drop them once the system ICU catches up.
  EXPECT_EQ(seen_newer, kNewerIdnaTable);
}

TEST(Url, InvalidUtf8IsReadWithReplacementCharacters) {
  // A stray continuation byte, a truncated sequence and an overlong form.
  const auto url = parse_url(
      "https://example.com/a\x80"
      "b\xE2\x82?q\xC0\xAF#f\xFF");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%EF%BF%BDb%EF%BF%BD");
  EXPECT_EQ(url->query(), "q%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->fragment(), "f%EF%BF%BD");
  // In a host the replacement character is not a valid domain.
  EXPECT_FALSE(parse_url("https://exa\xFFmple.com/").has_value());
}

TEST(Url, EmbeddedNulIsEncodedOrRejected) {
  using namespace std::string_literals;
  const auto in_path = parse_url("https://example.com/a\0b?c\0d#e\0f"s);
  ASSERT_TRUE(in_path.has_value());
  EXPECT_EQ(in_path->href(), "https://example.com/a%00b?c%00d#e%00f");
  EXPECT_FALSE(parse_url("https://exa\0mple.com/"s).has_value());
  EXPECT_FALSE(parse_url("sc://exa\0mple/"s).has_value());
  // Leading and trailing C0 controls (NUL among them) are trimmed.
  const auto trimmed = parse_url("\0 https://example.com/ \0"s);
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(trimmed->href(), "https://example.com/");
}

TEST(Url, HandlesMegabyteInputs) {
  const std::string segment(2 * 1024 * 1024, 'a');
  const auto long_path = parse_url("https://example.com/" + segment + "?" + segment);
  ASSERT_TRUE(long_path.has_value());
  EXPECT_EQ(long_path->pathname().size(), segment.size() + 1);
  EXPECT_EQ(long_path->query()->size(), segment.size());

  const auto long_host = parse_url("https://" + segment + "/");
  ASSERT_TRUE(long_host.has_value());
  EXPECT_EQ(long_host->host()->size(), segment.size());

  // Two million path separators and dot segments: no deep recursion, no blow-up.
  std::string dots;
  for (int i = 0; i < 500000; ++i) dots += "/../";
  const auto dotted = parse_url("https://example.com" + dots + "x");
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(dotted->href(), "https://example.com/x");

  // Non-ASCII and invalid bytes over a long host go through IDNA and fail cleanly.
  std::string wide_host;
  for (int i = 0; i < 300000; ++i) wide_host += "\xC3\xA9\xFF";
  EXPECT_FALSE(parse_url("https://" + wide_host + "/").has_value());
  EXPECT_FALSE(parse_url(std::string(2 * 1024 * 1024, '\xFF')).has_value());
}

TEST(Url, OriginSerialisation) {
  struct Case {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://Orvanel.KestrandLLC.com/app/index.html", "https://orvanel.kestrandllc.com"},
      {"http://127.0.0.1:47800/app/", "http://127.0.0.1:47800"},
      {"https://example.com:443/", "https://example.com"},
      {"ws://[::1]:8080/socket", "ws://[::1]:8080"},
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:ws://example.com/uuid", "null"},
      {"file:///etc/hosts", "null"},
      {"shell://localhost/index.html", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->origin().serialize(), c.origin);
  }
  const auto a = parse_url("https://example.com/a")->origin();
  const auto b = parse_url("https://EXAMPLE.com:443/b?c")->origin();
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.opaque);
  EXPECT_EQ(a.port, std::nullopt);
  EXPECT_NE(a, parse_url("http://example.com/")->origin());
}

TEST(Url, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.de"),
            "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("EXAMPLE.com"), "example.com");
  EXPECT_EQ(domain_to_ascii("-x.example"), "-x.example");
  EXPECT_EQ(domain_to_ascii("-x.example", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii(""), std::nullopt);
  EXPECT_EQ(domain_to_ascii("\xFF"), std::nullopt);
}

}  // namespace
}  // namespace orvanel::support
