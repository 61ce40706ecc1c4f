#pragma once

// Rules of the web contexts the views share. Pure.

#include <set>
#include <string>

namespace orvanel::shell::webview {

// Whether a view registers the scheme `name` on its web context. WebKit takes
// a scheme once per context: a view with a context of its own (incognito)
// registers every scheme of its table; a view on a shared storage context
// only those that context has not taken yet, which `registered` then records.
bool claim_scheme(std::set<std::string>& registered, const std::string& name, bool own_context);

// WebDriver automation is allowed only when the variable is exactly "true".
bool automation_requested(const char* value);

}  // namespace orvanel::shell::webview
