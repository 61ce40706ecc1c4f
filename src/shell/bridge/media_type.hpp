#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::shell::bridge {

// A media type as the MIME Sniffing Standard parses it: type and subtype in
// lower case, parameter names in lower case, values as given (quotes removed),
// the first of a repeated parameter kept, malformed parameters dropped.
struct MediaType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  // "type/subtype", then "; name=value" for each parameter (the value quoted
  // when it is empty or not a token). "application/json; charset=utf-8"
  // renders unchanged; "Text/Plain;Charset=UTF-8" as "text/plain; charset=UTF-8".
  std::string to_string() const;

  bool operator==(const MediaType&) const = default;
};

// nullopt when `text` is not a valid media type (the empty text included).
std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace orvanel::shell::bridge
