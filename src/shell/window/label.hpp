#pragma once

#include <functional>
#include <string_view>

#include "support/result.hpp"

namespace orvanel::shell::window {

// The characters of labels and event names: Unicode letters and digits, '-',
// '/', ':' and '_' only. Invalid UTF-8 is refused; empty text passes. Pure.
bool has_only_label_characters(std::string_view text);

// Window and web view labels: label characters only, and not empty. Pure.
bool is_valid_label(std::string_view label);

inline constexpr const char* kInvalidLabelMessage =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// The checks before a window is created: a valid label that no live window
// has (`in_use` answers that). Pure.
Status check_new_window_label(std::string_view label, const std::function<bool(std::string_view)>& in_use);

}  // namespace orvanel::shell::window
