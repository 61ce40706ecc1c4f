#include "shell/webview/web_context.hpp"

namespace orvanel::shell::webview {

bool claim_scheme(std::set<std::string>& registered, const std::string& name, bool own_context) {
  return own_context || registered.insert(name).second;
}

}  // namespace orvanel::shell::webview
