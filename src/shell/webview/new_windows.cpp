#include "shell/webview/new_windows.hpp"

#include "support/ascii.hpp"
#include "support/url.hpp"

namespace orvanel::shell::webview {

NewWindowDecision decide_new_window(std::string_view uri, std::string_view method, bool user_action) {
  if (!user_action) return NewWindowDecision::Nothing;
  const auto url = support::parse_url(uri);
  if (!url) return NewWindowDecision::Nothing;
  const std::string_view scheme = url->scheme();
  if (scheme == "mailto" || scheme == "tel") return NewWindowDecision::HandToDesktop;
  // What the view itself can fetch for the page; about:blank and the like
  // hold nothing to fetch.
  if (scheme != "http" && scheme != "https" && scheme != "blob" && scheme != "data") return NewWindowDecision::Nothing;
  if (!method.empty() && !support::iequals_ascii(method, "GET")) return NewWindowDecision::Notice;
  return NewWindowDecision::Fetch;
}

std::string new_window_text(std::string_view app_name) {
  return "This link opens in a new window, which " + std::string{app_name} + " does not open.";
}

}  // namespace orvanel::shell::webview
