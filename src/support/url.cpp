#include "support/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <utility>

#include "support/ascii.hpp"
#include "support/encoding.hpp"
#include "support/utf8.hpp"

namespace orvanel::support {

namespace {

// ---------------------------------------------------------------------------
// Character classes and percent-encode sets. The parser works on UTF-8 bytes:
// every set contains all code points above U+007E, so encoding a non-ASCII
// code point is the same as encoding each of its bytes.

enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
  kComponent = 1 << 6,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7E;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    bool userinfo =
        path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
    t[c] = static_cast<std::uint8_t>((c0 ? kC0Control : 0) | (fragment ? kFragment : 0) | (query ? kQuery : 0) |
                                     (special_query ? kSpecialQuery : 0) | (path ? kPath : 0) |
                                     (userinfo ? kUserinfo : 0) | (component ? kComponent : 0));
  }
  return t;
}
constexpr auto kEncodeTable = make_encode_table();

constexpr bool in_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & set) != 0; }

constexpr char kHexUpper[] = "0123456789ABCDEF";

inline void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    const char enc[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 0xF]};
    out.append(enc, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

void percent_encode(std::string& out, std::string_view in, EncodeSet set) {
  std::size_t run = 0;  // start of the pending run of bytes that need no encoding
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (in_set(c, set)) {
      out.append(in.data() + run, i - run);
      percent_encode_byte(out, c, set);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------------------
// Schemes.

// Default port of a special scheme; -1 for file (special, no port), -2 when
// the scheme is not special.
int special_scheme_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "ftp") return 21;
      if (scheme == "wss") return 443;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return -2;
}

bool is_special_scheme(std::string_view scheme) { return special_scheme_port(scheme) != -2; }

// ---------------------------------------------------------------------------
// Hosts.

enum class NumberResult { kOk, kFailure };

// The IPv4 number parser. Values beyond 2^32 saturate: they fail later anyway.
NumberResult parse_ipv4_number(std::string_view in, std::uint64_t& out) {
  if (in.empty()) return NumberResult::kFailure;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char ch : in) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(ch)) return NumberResult::kFailure;
      digit = hex_value(ch);
    } else if (radix == 10) {
      if (!is_ascii_digit(ch)) return NumberResult::kFailure;
      digit = ch - '0';
    } else {
      if (ch < '0' || ch > '7') return NumberResult::kFailure;
      digit = ch - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kCap) value = kCap;
  }
  out = value;
  return NumberResult::kOk;
}

bool ends_in_a_number(std::string_view in) {
  if (in.empty()) return false;
  std::string_view s = in;
  if (s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // the only part was empty
  }
  auto dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char ch : last) digits = digits && is_ascii_digit(ch);
    if (digits) return true;
  }
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored) == NumberResult::kOk;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::string_view s = in;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // one trailing dot is allowed
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (count == 4) return std::nullopt;
    if (parse_ipv4_number(part, numbers[count]) != NumberResult::kOk) return std::nullopt;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int i = 3; i >= 0; --i) {
    char buf[4];
    auto r = std::to_chars(buf, buf + sizeof buf, (address >> (8 * i)) & 0xFF);
    out.append(buf, r.ptr);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[5];
    auto r = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    out.append(buf, r.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

const UIDNA* uts46(bool be_strict) {
  auto open = [](std::uint32_t options) -> const UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) return nullptr;
    return idna;  // lives for the process: immutable and safe to share between threads
  };
  static const UIDNA* lenient = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII);
  static const UIDNA* strict =
      open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

std::optional<std::string> domain_to_ascii_impl(std::string_view domain, bool be_strict) {
  // An ASCII name is only lowercased: Punycode labels in it are taken as
  // they are, which is what the conformance data pins (tests/data).
  if (!be_strict) {
    bool ascii = true;
    for (char ch : domain) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
      if (domain.empty()) return std::nullopt;
      std::string out(domain);
      for (char& ch : out) ch = to_ascii_lower(ch);
      return out;
    }
  }

  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() < 64 ? 256 : domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  std::uint32_t errors = info.errors;
  if (!be_strict) {
    // CheckHyphens and VerifyDnsLength are off unless strict.
    errors &= ~static_cast<std::uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4);
  }
  if (errors != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  if (out.empty()) return std::nullopt;
  return out;
}

// The host parser; the result is the serialised host.
std::optional<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return std::nullopt;
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    for (char ch : in) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
    }
    std::string out;
    out.reserve(in.size());
    percent_encode(out, in, kC0Control);
    return out;
  }
  // The parser's input is valid UTF-8 already; only percent-decoded bytes may not be.
  std::optional<std::string> ascii;
  if (in.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii_impl(in, false);
  } else {
    std::string decoded = percent_decode(in);
    if (!is_valid_utf8(decoded)) decoded = to_valid_utf8(decoded);
    ascii = domain_to_ascii_impl(decoded, false);
  }
  if (!ascii) return std::nullopt;
  for (char ch : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

// ---------------------------------------------------------------------------
// Paths.

constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.");
    case 6:
      return iequals_ascii(s, "%2e%2e");
    default:
      return false;
  }
}

void append_port(std::string& out, std::uint16_t port) {
  char buf[6];
  auto r = std::to_chars(buf, buf + sizeof buf, port);
  out.push_back(':');
  out.append(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The basic URL parser (no state override: this program only parses).

class UrlParser {
 public:
  static std::optional<Url> parse(std::string_view raw, const Url* base);

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  static void shorten_path(Url& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) {
      return;
    }
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

std::optional<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  // Decode as UTF-8 with replacement, trim C0 controls and spaces, and drop
  // tabs and newlines; copy only when something changes.
  std::string storage;
  std::string_view input = raw;
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  unsigned high_bits = 0;
  bool has_tab_or_newline = false;
  for (char ch : input) {
    high_bits |= static_cast<unsigned char>(ch);
    has_tab_or_newline |= (ch == '\t') | (ch == '\n') | (ch == '\r');
  }
  if ((high_bits & 0x80) != 0 && !is_valid_utf8(input)) {
    // Trimming first is the same: the bytes trimmed are ASCII and never part of a sequence.
    storage = to_valid_utf8(input);
    input = storage;
  }
  if (has_tab_or_newline) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') cleaned.push_back(ch);
    }
    storage = std::move(cleaned);
    input = storage;
  }

  Url url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = false;  // url's scheme is special
  std::size_t auth_start = 0;

  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  constexpr int kEof = -1;
  auto code_at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto remaining_starts_with = [&](std::ptrdiff_t at, char ch) { return code_at(at + 1) == ch; };
  std::ptrdiff_t p = 0;  // the position being read
  // Goes to `next`, which reads the current code point again.
  auto reconsume_in = [&](State next) {
    state = next;
    --p;
  };
  // "//" here leads to the authority past any further slashes; anything else
  // is read again in `otherwise`.
  auto expect_two_slashes = [&](State otherwise) {
    if (code_at(p) == '/' && remaining_starts_with(p, '/')) {
      state = State::kSpecialAuthorityIgnoreSlashes;
      ++p;
    } else {
      reconsume_in(otherwise);
    }
  };
  // The authority starts after the slash just read.
  auto start_authority = [&] {
    state = State::kAuthority;
    auth_start = static_cast<std::size_t>(p) + 1;
  };
  auto take_base_authority = [&] {
    url.username_ = base->username_;
    url.password_ = base->password_;
    url.host_ = base->host_;
    url.port_ = base->port_;
  };

  for (;; ++p) {
    const int c = code_at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(to_ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else {
          reconsume_in(State::kNoScheme);
        }
        break;

      case State::kScheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme_ = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme_);
          if (url.scheme_ == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path_ = true;
            url.path_.emplace_back();
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base == nullptr || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special = is_special_scheme(url.scheme_);
          url.opaque_path_ = true;
          url.path_ = base->path_;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          reconsume_in(State::kRelative);
        } else {
          reconsume_in(State::kFile);
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        expect_two_slashes(State::kRelative);
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          start_authority();
        } else {
          reconsume_in(State::kPath);
        }
        break;

      case State::kRelative:
        url.scheme_ = base->scheme_;
        special = is_special_scheme(url.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          take_base_authority();
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url);
            reconsume_in(State::kPath);
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          start_authority();
        } else {
          take_base_authority();
          reconsume_in(State::kPath);
        }
        break;

      case State::kSpecialAuthoritySlashes:
        expect_two_slashes(State::kSpecialAuthorityIgnoreSlashes);
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          auth_start = static_cast<std::size_t>(p);
          --p;
        }
        break;

      case State::kAuthority:
        // The buffer is input[auth_start, p).
        if (c == '@') {
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_).append("%40");
          at_sign_seen = true;
          std::string_view credentials = input.substr(auth_start, static_cast<std::size_t>(p) - auth_start);
          for (char ch : credentials) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url.password_ : url.username_, static_cast<unsigned char>(ch),
                                kUserinfo);
          }
          auth_start = static_cast<std::size_t>(p) + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          std::size_t length = static_cast<std::size_t>(p) - auth_start;
          if (at_sign_seen && length == 0) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(length) + 1;
          state = State::kHost;
          buffer.clear();
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          // Take the run up to the next delimiter at once.
          std::ptrdiff_t end = p;
          for (; end < n; ++end) {
            char ch = input[static_cast<std::size_t>(end)];
            if (ch == '[') inside_brackets = true;
            if (ch == ']') inside_brackets = false;
            if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\') || (ch == ':' && !inside_brackets)) {
              break;
            }
          }
          buffer.append(input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)));
          p = end - 1;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (static_cast<int>(port) == special_scheme_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          reconsume_in(State::kPathStart);
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        url.scheme_ = "file";
        special = true;
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            reconsume_in(State::kPath);
          }
        } else {
          reconsume_in(State::kPath);
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p))) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          reconsume_in(State::kPath);
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the drive letter.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host_.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host_ = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            if (url.path_.capacity() == 0) url.path_.reserve(4);  // one allocation for typical paths
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          }
        } else {
          // Take the run up to the next delimiter at once.
          std::ptrdiff_t end = p;
          while (end < n) {
            char ch = input[static_cast<std::size_t>(end)];
            if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
            ++end;
          }
          percent_encode(buffer, input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)), kPath);
          p = end - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == ' ') {
          int next = code_at(p + 1);
          url.path_[0].append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          percent_encode_byte(url.path_[0], static_cast<unsigned char>(c), kC0Control);
        }
        break;

      case State::kQuery: {
        // Everything up to '#' or the end goes in at once.
        std::size_t start = static_cast<std::size_t>(p < n ? p : n);
        std::size_t hash = input.find('#', start);
        std::size_t end = hash == std::string_view::npos ? input.size() : hash;
        percent_encode(*url.query_, input.substr(start, end - start), special ? kSpecialQuery : kQuery);
        if (hash != std::string_view::npos) {
          url.fragment_.emplace();
          state = State::kFragment;
          p = static_cast<std::ptrdiff_t>(hash);
        } else {
          p = n;
        }
        break;
      }

      case State::kFragment: {
        if (p < n) {
          percent_encode(*url.fragment_, input.substr(static_cast<std::size_t>(p)), kFragment);
        }
        p = n;
        break;
      }
    }
    if (p >= n) break;
  }
  return url;
}

// ---------------------------------------------------------------------------
// Url and Origin.

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::size_t size = 0;
  for (const auto& segment : path_) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : path_) {
    out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::string Url::href() const {
  std::size_t size = scheme_.size() + 4 + username_.size() + password_.size() + 2 + (host_ ? host_->size() : 0) + 6 +
                     (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0);
  for (const auto& segment : path_) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  out.append(scheme_);
  out.push_back(':');
  if (host_) {
    out.append("//");
    if (!username_.empty() || !password_.empty()) {
      out.append(username_);
      if (!password_.empty()) {
        out.push_back(':');
        out.append(password_);
      }
      out.push_back('@');
    }
    out.append(*host_);
    if (port_) append_port(out, *port_);
  }
  if (opaque_path_) {
    if (!path_.empty()) out.append(path_[0]);
  } else {
    if (!host_ && path_.size() > 1 && path_[0].empty()) out.append("/.");
    for (const auto& segment : path_) {
      out.push_back('/');
      out.append(segment);
    }
  }
  if (query_) {
    out.push_back('?');
    out.append(*query_);
  }
  if (fragment_) {
    out.push_back('#');
    out.append(*fragment_);
  }
  return out;
}

Origin Url::origin() const {
  Origin origin;
  if (scheme_ == "blob") {
    // A blob URL belongs to the origin of the URL it wraps, for web schemes.
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return origin;
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    origin.opaque = false;
    origin.scheme = scheme_;
    origin.host = host_.value_or(std::string());
    origin.port = port_;
  }
  return origin;
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out;
  out.reserve(scheme.size() + 3 + host.size() + 6);
  out.append(scheme);
  out.append("://");
  out.append(host);
  if (port) append_port(out, *port);
  return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) noexcept {
  try {
    return UrlParser::parse(input, base);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) noexcept {
  try {
    if (!is_valid_utf8(domain)) return domain_to_ascii_impl(to_valid_utf8(domain), be_strict);
    return domain_to_ascii_impl(domain, be_strict);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orvanel::support
