#pragma once

// The bridge scripts installed in every page, rendered from their sources.
// Pure: the sources come from a loader (the GResource glue in the program,
// files or strings in tests).

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/webview/view_setup.hpp"
#include "support/result.hpp"

namespace orvanel::bridge {

// The web view host's message shim; always the first script.
using shell::webview::kMessageShim;

// Where the script files live in the program's resources.
inline constexpr std::string_view kScriptResourcePrefix = "/com/kestrandllc/orvanel/scripts/";

// The script files in installation order (after the shim).
inline constexpr std::array<std::string_view, 7> kScriptFiles = {
    "marker.js", "transport.js", "metadata.js", "core.js", "path.js", "event.js", "window.js",
};

// Placeholders in the templates; each is replaced by a JavaScript expression.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__TEMPLATE_INVOKE_KEY__";
inline constexpr std::string_view kWindowLabelPlaceholder = "__TEMPLATE_WINDOW_LABEL__";
inline constexpr std::string_view kWebviewLabelPlaceholder = "__TEMPLATE_WEBVIEW_LABEL__";
inline constexpr std::string_view kFreezePrototypePlaceholder = "/*__TEMPLATE_FREEZE_PROTOTYPE__*/";

// Raw sources of the script files.
struct ScriptSources {
  std::string marker;     // marker.js
  std::string transport;  // transport.js (template: invoke key)
  std::string metadata;   // metadata.js (template: window and web view labels)
  std::string core;       // core.js (template: prototype freezing)
  std::string path;       // path.js
  std::string event;      // event.js
  std::string window;     // window.js
};

// Returns the source of one script file, by file name.
using ScriptLoader = std::function<Result<std::string>(std::string_view file_name)>;

// Loads every file of kScriptFiles; the first failure is returned.
Result<ScriptSources> load_script_sources(const ScriptLoader& load);

// Replaces every placeholder of `values` in one pass over `source`; text that
// was put in is never searched again.
std::string render_template(std::string_view source,
                            const std::vector<std::pair<std::string_view, std::string>>& values);

struct PageScriptOptions {
  bool freeze_prototype = false;  // freezes Object.prototype in every page
};

// The bridge script set of the process. Made once at start: the transport is
// rendered with the invoke key here and reused for every web view.
class PageScripts {
 public:
  // Fails when a template lacks its placeholder.
  static Result<PageScripts> create(const ScriptSources& sources, std::string_view invoke_key,
                                    PageScriptOptions options = {});

  // Every initialization script for one web view, in installation order:
  // shim, marker, transport, metadata, core bundle, path, event, window.
  std::vector<std::string> for_webview(std::string_view window_label, std::string_view webview_label) const;

 private:
  PageScripts() = default;

  std::string marker_;
  std::string transport_;
  std::string metadata_template_;
  std::string core_;
  std::string path_;
  std::string event_;
  std::string window_;
};

}  // namespace orvanel::bridge
