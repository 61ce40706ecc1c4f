/*
 * Converts and checks UTF-8 one sequence at a time. Both whole-string functions advance by the
 * length decode_utf8 returns, which is at least 1, so they finish on any bytes. Validation stops
 * at the first bad step, while repair substitutes U+FFFD and carries on.
 */
#include "support/utf8.hpp"

namespace orvanel::support {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

Utf8Step decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // Continuation count, the lead's payload bits, and the allowed range of the
  // first continuation byte, which excludes overlong forms, surrogates and
  // values past U+10FFFF.
  std::size_t needed = 0;
  char32_t code_point = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    // After E0, a second byte below A0 would encode a value under U+0800, which fits in two bytes.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF land here.
    return {0, 1, false};
  }
  std::size_t length = 1;
  for (; length <= needed; ++length) {
    // Here length counts only accepted bytes: a final E2 82 gives 2.
    if (at + length >= text.size()) return {0, length, false};
    const auto c = static_cast<unsigned char>(text[at + length]);
    if (c < lower || c > upper) return {0, length, false};
    // E2 82 AC builds 0x2, 0x82, then 0x20AC.
    code_point = (code_point << 6) | (c & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Step step = decode_utf8(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  // One bad byte becomes three, so the result can outgrow this.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      out.append(kReplacement);
    }
    at += step.length;
  }
  return out;
}

}  // namespace orvanel::support
