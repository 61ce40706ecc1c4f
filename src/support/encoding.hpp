#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orvanel::support {

// Percent-decodes `input` and reads the bytes as UTF-8; invalid sequences
// become U+FFFD. Never fails.
std::string percent_decode_utf8(std::string_view input);

// JavaScript's encodeURIComponent over UTF-8 text: everything but
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) is percent-encoded byte by byte (upper-case
// hex). Invalid UTF-8 is first replaced by U+FFFD.
std::string encode_uri_component(std::string_view input);

// Z85 (ZeroMQ RFC 32). nullopt when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fills `out` from the operating system's secure random source (getrandom).
Status secure_random(std::span<std::uint8_t> out);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view input);

}  // namespace orvanel::support
