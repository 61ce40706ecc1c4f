#include "context/authority.hpp"

#include <algorithm>
#include <utility>

#include "support/utf8.hpp"

namespace orvanel::context {
namespace {

// Labels are compared by character, not by byte, so that "?" takes a whole
// UTF-8 sequence. An invalid byte becomes a value past U+10FFFF of its own,
// so it matches only the same byte.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const support::Utf8Step step = support::decode_utf8(s, i);
    if (step.valid) {
      out += step.code_point;
      i += step.length;
    } else {
      out += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

// Matches `c` against the class that starts just after a '[' at `pat[i]`.
// Returns whether it matched and the index after the closing ']', or nullopt
// when the class is never closed (the '[' is then an ordinary character).
// "[!...]" and "[^...]" negate; "a-z" is a range; a ']' right after the
// opening (or its negation mark) is a member.
std::optional<std::pair<bool, std::size_t>> match_class(const std::u32string& pat, std::size_t i, char32_t c) {
  const std::size_t n = pat.size();
  bool negate = false;
  if (i < n && (pat[i] == U'!' || pat[i] == U'^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < n && (pat[i] != U']' || first)) {
    first = false;
    if (i + 2 < n && pat[i + 1] == U'-' && pat[i + 2] != U']') {
      hit = hit || (pat[i] <= c && c <= pat[i + 2]);
      i += 3;
    } else {
      hit = hit || pat[i] == c;
      ++i;
    }
  }
  if (i >= n) return std::nullopt;
  return std::pair{hit != negate, i + 1};
}

// Wildcard match where every token but '*' consumes exactly one character,
// so remembering only the last '*' is enough: linear in practice, at worst
// pattern length times text length.
bool wildcard_match(const std::u32string& pat, const std::u32string& text, bool full_glob) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::u32string::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pat.size()) {
      const char32_t c = pat[p];
      if (c == U'*') {
        star = p++;
        star_t = t;
        continue;
      }
      if (full_glob && c == U'?') {
        ++p;
        ++t;
        continue;
      }
      std::optional<std::pair<bool, std::size_t>> cls;
      if (full_glob && c == U'[') cls = match_class(pat, p + 1, text[t]);
      if (cls) {
        if (cls->first) {
          p = cls->second;
          ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::u32string::npos) return false;
    p = star + 1;
    t = ++star_t;
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
  switch (context.kind) {
    case ExecutionContext::Kind::Local:
      return origin.kind == RequestOrigin::Kind::Local;
    case ExecutionContext::Kind::Remote:
      return origin.kind == RequestOrigin::Kind::Remote && url_pattern_match(context.url_pattern, origin.url.href());
  }
  return false;
}

bool any_accepts(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, label); });
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return wildcard_match(code_points(pattern), code_points(text), true);
}

bool url_pattern_match(std::string_view pattern, std::string_view href) {
  return wildcard_match(code_points(pattern), code_points(href), false);
}

CommandAuthority::CommandAuthority(ManifestMap manifests, GrantTable grants)
    : manifests_{std::move(manifests)}, grants_{std::move(grants)} {}

CommandAuthority::CommandAuthority(const CommandAuthority& other)
    : manifests_{other.manifests_}, grants_{other.grants_} {}

CommandAuthority::CommandAuthority(CommandAuthority&& other) noexcept
    : manifests_{std::move(other.manifests_)}, grants_{std::move(other.grants_)} {}

CommandAuthority& CommandAuthority::operator=(const CommandAuthority& other) {
  if (this != &other) {
    manifests_ = other.manifests_;
    grants_ = other.grants_;
  }
  return *this;
}

CommandAuthority& CommandAuthority::operator=(CommandAuthority&& other) noexcept {
  manifests_ = std::move(other.manifests_);
  grants_ = std::move(other.grants_);
  return *this;
}

std::optional<std::vector<GrantEntry>> CommandAuthority::resolve(std::string_view command,
                                                                 std::string_view window_label,
                                                                 std::string_view webview_label,
                                                                 const RequestOrigin& origin) const {
  std::lock_guard lock{mutex_};
  const std::string key{command};

  // A denial for this origin wins over any grant, whatever the labels.
  if (const auto denied = grants_.denied_commands.find(key); denied != grants_.denied_commands.end()) {
    for (const auto& entry : denied->second) {
      if (context_matches(entry.context, origin)) return std::nullopt;
    }
  }

  const auto allowed = grants_.allowed_commands.find(key);
  if (allowed == grants_.allowed_commands.end()) return std::nullopt;

  std::vector<GrantEntry> kept;
  for (const auto& entry : allowed->second) {
    if (context_matches(entry.context, origin) &&
        (any_accepts(entry.webviews, webview_label) || any_accepts(entry.windows, window_label))) {
      kept.push_back(entry);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

bool CommandAuthority::has_app_acl() const {
  std::lock_guard lock{mutex_};
  return grants_.has_app_acl;
}

}  // namespace orvanel::context
