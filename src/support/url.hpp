#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::support {

// The origin of a URL: a (scheme, host, port) tuple, or opaque.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;                   // serialised host
  std::optional<std::uint16_t> port;  // absent when default or none

  // "scheme://host[:port]" or "null" for an opaque origin.
  std::string serialize() const;
  bool operator==(const Origin&) const = default;
};

// A URL parsed by the WHATWG URL Standard's basic URL parser.
class Url {
 public:
  const std::string& scheme() const { return scheme_; }  // without ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialised host ("example.com", "127.0.0.1", "[::1]"); nullopt when the URL has no host.
  const std::optional<std::string>& host() const { return host_; }
  // Port; nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  // The path as serialised by the standard (pathname getter).
  std::string pathname() const;
  const std::optional<std::string>& query() const { return query_; }        // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"
  bool is_special() const;

  std::string href() const;  // the URL serializer
  Origin origin() const;

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // segments; a single element when the path is opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (any bytes; invalid UTF-8 is handled as the standard says)
// against an optional base. nullopt is failure. Total: never throws.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr) noexcept;

// Domain to ASCII with UTS #46 processing, as the URL Standard uses it
// (beStrict false). nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false) noexcept;

}  // namespace orvanel::support
