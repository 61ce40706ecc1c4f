#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanel::support {

// Replaces every "%" followed by two hex digits with the byte they name;
// anything else is kept as it stands. The result is bytes, not checked text.
std::string percent_decode(std::string_view input);

// Percent-decodes `input` and reads the bytes as UTF-8; invalid sequences
// become U+FFFD. Never fails.
std::string percent_decode_utf8(std::string_view input);

// JavaScript's encodeURIComponent over UTF-8 text: everything but
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) is percent-encoded byte by byte (upper-case
// hex). Invalid UTF-8 is first replaced by U+FFFD.
std::string encode_uri_component(std::string_view input);

// Z85 (ZeroMQ RFC 32). nullopt when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace orvanel::support
