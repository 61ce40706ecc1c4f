#include "shell/webview/downloads/download_names.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>

#include "support/ascii.hpp"
#include "support/encoding.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace orvanel::shell::webview {

namespace {

// Longer than this after its dot, a ".xyz" is more likely part of the name
// than a file type.
constexpr std::size_t kMaxExtensionBytes = 16;

// The compressions that go after ".tar" as one two-part extension.
constexpr std::string_view kTarCompressions[] = {"gz", "bz2", "xz", "zst", "lz", "lz4", "lzma", "z"};

// What the engine's PDF viewer names its own downloads by.
constexpr std::string_view kPdfViewerPrefix = "blob:webkit-pdfjs-viewer:";
constexpr std::string_view kPdfViewerScheme = "webkit-pdfjs-viewer";

// The characters of raw name bytes: UTF-8 when they are valid UTF-8, else
// ISO-8859-1, as a header in that encoding hands them over.
std::u32string characters(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  if (!support::is_valid_utf8(bytes)) {
    for (const char byte : bytes) text += static_cast<char32_t>(static_cast<unsigned char>(byte));
    return text;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const support::Utf8Step step = support::decode_utf8(bytes, at);
    text += step.code_point;
    at += step.length;
  }
  return text;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that show nothing where a file manager draws a name: format
// characters (zero-width spaces and joiners, soft hyphens, tags, the
// direction marks that reorder a name: "\u202Efdp.exe" reads as "exe.pdf"),
// default-ignorable ones (variation selectors, the Hangul fillers: "\u3164.csv"
// looks like a bare ".csv"), and the Braille blank, which is a symbol only by
// its category.
bool is_invisible(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  return u_charType(code_point) == U_FORMAT_CHAR ||
         u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0 || c == 0x2800;
}

// The invisible characters that only shape the visible ones beside them,
// and so hide nothing there: a joiner or non-joiner between two of them
// (Persian words, emoji families), a variation selector after one ("❤️").
bool shapes_neighbours(char32_t c, bool shown_before, bool shown_after) {
  if (c == 0x200C || c == 0x200D) return shown_before && shown_after;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return shown_before;
  return false;
}

// Characters that may not stand in a file name as they are: path separators
// (one component only, whatever the page sends), controls, line and
// paragraph separators, and invisible ones.
bool must_be_replaced(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == 0x2028 || c == 0x2029 || is_invisible(c);
}

// `raw` as a safe name of any length, or nothing when it has no character
// worth a name (only dots, spaces and replaced characters).
std::optional<std::string> cleaned(std::string_view raw) {
  const std::u32string text = characters(raw);
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Leading dots would hide the file; they go with the spaces around them.
  while (begin < end && (is_space(text[begin]) || text[begin] == U'.')) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  std::string name;
  bool meaningful = false;
  const auto shows = [&](std::size_t i) { return i < end && !must_be_replaced(text[i]) && !is_space(text[i]); };
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = text[i];
    if (must_be_replaced(c) && !shapes_neighbours(c, i > begin && shows(i - 1), shows(i + 1))) {
      name += '_';
      continue;
    }
    append_utf8(name, c);
    if (c != U'.' && !is_space(c)) meaningful = true;
  }
  if (!meaningful) return std::nullopt;
  return name;
}

// `stem` followed by `tail`, the stem shortened at a character boundary
// when the whole would be longer than kMaxNameBytes.
std::string fitted(std::string_view stem, std::string_view tail) {
  if (stem.size() + tail.size() <= kMaxNameBytes) return std::string{stem} + std::string{tail};
  std::size_t cut = tail.size() < kMaxNameBytes ? kMaxNameBytes - tail.size() : 0;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  // A space left before the extension by the cut looks like a typo.
  while (cut > 0 && stem[cut - 1] == ' ') --cut;
  return std::string{stem.substr(0, cut)} + std::string{tail};
}

std::string fitted(std::string_view name) {
  const std::string_view extension = name_extension(name);
  return fitted(name.substr(0, name.size() - extension.size()), extension);
}

// The last non-empty path segment of `address`, percent-decoded (bytes).
// Nothing for an address without a hierarchical path: a blob's or a data
// address's path names no file.
std::optional<std::string> last_segment(std::string_view address) {
  const auto url = support::parse_url(address);
  if (!url || url->has_opaque_path()) return std::nullopt;
  std::string path = url->pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::string segment = path.substr(path.rfind('/') + 1);
  if (segment.empty()) return std::nullopt;
  return support::percent_decode(segment);
}

}  // namespace

std::string safe_download_name(std::string_view suggested, std::string_view address) {
  if (auto name = cleaned(suggested)) return fitted(*name);
  if (const auto segment = last_segment(address)) {
    if (auto name = cleaned(*segment)) return fitted(*name);
  }
  return kFallbackName;
}

std::optional<std::string> pdf_viewer_name(std::string_view download_address, std::string_view page_address) {
  if (download_address.size() < kPdfViewerPrefix.size() ||
      !support::iequals_ascii(download_address.substr(0, kPdfViewerPrefix.size()), kPdfViewerPrefix)) {
    return std::nullopt;
  }
  // The viewer's own page names no document.
  if (const auto page = support::parse_url(page_address); page && page->scheme() == kPdfViewerScheme) {
    return std::nullopt;
  }
  const auto segment = last_segment(page_address);
  if (!segment) return std::nullopt;
  auto name = cleaned(*segment);
  if (!name) return std::nullopt;
  if (!support::iequals_ascii(name_extension(*name), ".pdf")) {
    return fitted(*name, ".pdf");
  }
  return fitted(*name);
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::string_view extension = name_extension(name);
  const std::string tail = " (" + std::to_string(n) + ")" + std::string{extension};
  return fitted(name.substr(0, name.size() - extension.size()), tail);
}

std::string_view name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot that starts the name makes it hidden, not typed.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view type = name.substr(dot + 1);
  if (type.empty() || type.size() > kMaxExtensionBytes) return {};
  if (!std::ranges::all_of(type, [](char c) { return support::is_ascii_alnum(c); })) return {};
  // "2.0" and "v1.5" end in versions, not file types.
  if (!std::ranges::any_of(type, [](char c) { return support::is_ascii_alpha(c); })) return {};
  constexpr std::string_view kTar = ".tar";
  if (dot > kTar.size() && support::iequals_ascii(name.substr(dot - kTar.size(), kTar.size()), kTar) &&
      std::ranges::any_of(kTarCompressions, [&](std::string_view c) { return support::iequals_ascii(type, c); })) {
    return name.substr(dot - kTar.size());
  }
  return name.substr(dot);
}

}  // namespace orvanel::shell::webview
