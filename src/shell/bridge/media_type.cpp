/*
 * Parses a media type into a lower-case type and subtype plus parameters in input order, and
 * writes one back as text. parse_media_type moves a single index through the trimmed input, and
 * the collect helpers advance it. A malformed type or subtype rejects the whole input, while a
 * malformed parameter is merely dropped.
 */
#include "shell/bridge/media_type.hpp"

namespace orvanel::shell::bridge {

namespace {

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_quoted_string_char(char c) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and fail the last
  // comparison.
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  return trim_end(text);
}

std::string lower(std::string_view text) {
  std::string out{text};
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Collects up to (not including) the first of `stops`, advancing `pos`.
std::string_view collect_until(std::string_view text, std::size_t& pos, std::string_view stops) {
  std::size_t start = pos;
  while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) ++pos;
  return text.substr(start, pos - start);
}

// An HTTP quoted string starting at the '"' under `pos`, with its value extracted.
std::string collect_quoted(std::string_view text, std::size_t& pos) {
  std::string value;
  ++pos;
  while (true) {
    // A backslash makes the next character literal, so "a\"b" in quotes yields a"b. Input that
    // ends before the closing quote keeps what was read so far.
    value += collect_until(text, pos, "\"\\");
    if (pos >= text.size()) break;
    char quote_or_backslash = text[pos++];
    if (quote_or_backslash == '\\') {
      if (pos >= text.size()) {
        value += '\\';
        break;
      }
      value += text[pos++];
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view input) {
  std::string_view text = trim(input);
  std::size_t pos = 0;

  std::string_view type = collect_until(text, pos, "/");
  // An index at the end means no slash was found, so "text" alone is rejected.
  if (!is_token(type) || pos >= text.size()) return std::nullopt;
  ++pos;
  std::string_view subtype = trim_end(collect_until(text, pos, ";"));
  if (!is_token(subtype)) return std::nullopt;

  MediaType result{lower(type), lower(subtype), {}};

  while (pos < text.size()) {
    // Each pass starts on a semicolon, because the scans before it stop there or at the end of the
    // text.
    ++pos;  // the ';'
    while (pos < text.size() && is_http_whitespace(text[pos])) ++pos;
    std::string name = lower(collect_until(text, pos, ";="));
    if (pos >= text.size()) break;
    // A name without "=" is dropped; the index is already on the semicolon the next pass expects.
    if (text[pos] == ';') continue;
    ++pos;  // the '='
    if (pos >= text.size()) break;

    std::string value;
    if (text[pos] == '"') {
      value = collect_quoted(text, pos);
      // Discards whatever stands between the closing quote and the next semicolon.
      collect_until(text, pos, ";");
    } else {
      value = trim_end(collect_until(text, pos, ";"));
      // An unquoted empty value drops the parameter, whereas a quoted one, as in a="", is kept.
      if (value.empty()) continue;
    }

    bool value_ok = true;
    for (char c : value) value_ok = value_ok && is_quoted_string_char(c);
    // The first of equal names wins: "a=1;A=2" keeps a=1, as names are lower-cased before the
    // comparison.
    bool seen = false;
    for (const auto& parameter : result.parameters) seen = seen || parameter.first == name;
    if (is_token(name) && value_ok && !seen) result.parameters.emplace_back(std::move(name), std::move(value));
  }
  return result;
}

std::string MediaType::to_string() const {
  std::string out = type + "/" + subtype;
  for (const auto& [name, value] : parameters) {
    out += "; " + name + "=";
    // An empty value is not a token, so it is written as a pair of quotes, which parse_media_type
    // reads back as empty.
    if (is_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      // Escapes the two characters that collect_quoted treats specially, so the value survives
      // being parsed again.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace orvanel::shell::bridge
