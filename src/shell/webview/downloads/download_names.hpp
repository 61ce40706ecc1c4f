#pragma once

// The names downloads are saved under: the rules that keep a download from
// hiding, replacing or escaping anything. Pure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::shell::webview {

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The name used when neither the page nor the address gives one.
inline constexpr const char* kFallbackName = "download";

// A file name made from what the page suggests, safe to create in the
// download folder: one path component, never "." or "..", never hidden (no
// leading dot), without control characters or characters that show
// nothing (direction marks, zero-width and format characters, fillers: each
// becomes "_"), valid UTF-8 (a name that is not is read as ISO-8859-1, as
// HTTP headers are), no longer than kMaxNameBytes with its extension kept,
// and never empty: without a usable suggestion, the last path segment of
// `address` made safe the same way, then kFallbackName.
std::string safe_download_name(std::string_view suggested, std::string_view address);

// The engine's PDF viewer (WebKitGTK 2.50) saves every document as
// "document.pdf", until it names a download after its document. For a
// download it started (its address is one of the viewer's own), the name
// the document has in `page_address`, the address the viewer shows: its last
// path segment, percent-decoded, with ".pdf" added when it has no such
// extension. Nothing for other downloads, or when the page's address has no
// such segment.
std::optional<std::string> pdf_viewer_name(std::string_view download_address, std::string_view page_address);

// The name to try when `name` is taken, for n = 1, 2, ...: "name (n).ext"
// ("archive (n).tar.gz" for the usual two-part archive extensions), the stem
// shortened at a character boundary so that the whole stays within
// kMaxNameBytes.
std::string numbered_name(std::string_view name, unsigned n);

// The part of `name` kept when it must be shortened: its extension (".csv",
// ".tar.gz"), or empty when it has none or one too long to be one.
std::string_view name_extension(std::string_view name);

}  // namespace orvanel::shell::webview
