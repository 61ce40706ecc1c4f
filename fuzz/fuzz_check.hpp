#pragma once

// What a fuzz target checks besides "no crash": a broken property prints what
// broke and aborts, which libFuzzer and the replay driver both report as a
// failing input.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvanel::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Printable form of bytes for failure messages: JSON-like escapes.
inline std::string shown(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace orvanel::fuzz

#define FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                 \
    if (!(condition)) ::orvanel::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)
