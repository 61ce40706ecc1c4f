#pragma once

// The `shell` app-asset scheme: answers computed on worker threads.

#include <string>

#include "shell/webview/asset_router.hpp"
#include "shell/webview/scheme_webkit.hpp"

namespace orvanel::shell::webview {

// A handler that routes each request on a worker thread and answers through
// the responder. `assets` must outlive every request (the application
// context lives for the whole process).
SchemeHandler asset_scheme_handler(const AssetTable& assets, std::string window_origin);

// Adds the built-in schemes the table lacks: `shell` (assets) and `ipc`
// (`ipc_handler`, the bridge's endpoint; skipped when empty).
void add_builtin_schemes(SchemeTable& table, const AssetTable& assets, const std::string& window_origin,
                         SchemeHandler ipc_handler);

}  // namespace orvanel::shell::webview
