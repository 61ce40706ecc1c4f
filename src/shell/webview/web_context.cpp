/*
 * Holds two small decisions about web contexts, made on plain values without calling WebKit.
 */
#include "shell/webview/web_context.hpp"

#include <cstring>

namespace orvanel::shell::webview {

bool claim_scheme(std::set<std::string>& registered, const std::string& name, bool own_context) {
  // An own context leaves `registered` untouched, so shared views can still claim the name.
  return own_context || registered.insert(name).second;
}

bool automation_requested(const char* value) { return value != nullptr && std::strcmp(value, "true") == 0; }

}  // namespace orvanel::shell::webview
