#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::support {

// Header values are raw bytes: a value may hold bytes outside visible ASCII,
// which the endpoints check for themselves.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request handed to a URL scheme handler, as plain data.
struct HttpRequest {
  std::string method;
  std::string uri;
  HeaderList headers;
  std::string body;
};

// What a scheme handler answers.
struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
};

// First value of a header, compared case-insensitively by name.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// True when every byte is visible ASCII (0x21-0x7E), a blank or a tab: what
// a header value must be to count as text.
bool is_visible_ascii(std::string_view value);

// Whether a scheme request can be handed to a handler at all: the method is
// an HTTP token, the URI is not empty and holds no blank or control byte,
// every header name is a token and no header value holds CR, LF or NUL. The
// body plays no part.
bool is_valid_request(const HttpRequest& request);

}  // namespace orvanel::support
