#include "shell/bridge/invoke_key_check.hpp"

#include "shell/bridge/script_literal.hpp"
#include "support/utf8.hpp"

namespace orvanel::shell::bridge {

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // Every byte of the received value is compared against some byte of the
  // expected key, so the loop's length and work never depend on the secret.
  std::size_t diff = expected.size() ^ received.size();
  if (expected.empty()) return received.empty();
  for (std::size_t i = 0; i < received.size(); ++i) {
    diff |= static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return diff == 0;
}

std::string wrong_key_line(std::string_view expected, std::string_view received) {
  // Characters as the escaper counts them (a maximal invalid subpart is one);
  // the shown ones end at `cut`. The shown part decodes alone as it did in
  // the whole: a step stopped by the byte after it stops at the end alike.
  std::size_t cut = 0;
  std::size_t shown = 0;
  std::size_t total = 0;
  for (std::size_t at = 0; at < received.size(); ++total) {
    at += support::decode_utf8(received, at).length;
    if (shown < kShownKeyCharacters) {
      cut = at;
      ++shown;
    }
  }
  std::string line = "dropped a command request with a non-matching __SHELL_INVOKE_KEY__: received " +
                     ascii_json_string(received.substr(0, cut));
  if (total > shown) {
    line += " (the first " + std::to_string(shown) + " of " + std::to_string(total) + " characters)";
  }
  // A received value that merely contains the key must not print it either.
  // The key is visible ASCII without quote or backslash, so it can only show
  // where the page sent it; the whole line is searched all the same.
  replace_all(line, expected, "<invoke key>");
  return line;
}

}  // namespace orvanel::shell::bridge
