#pragma once

#include <string_view>

namespace orvanel::shell {

// Window and web view labels: Unicode letters and digits, '-', '/', ':' and
// '_' only (and not empty). Invalid UTF-8 is refused. Pure.
bool is_valid_label(std::string_view label);

inline constexpr const char* kInvalidLabelMessage =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace orvanel::shell
