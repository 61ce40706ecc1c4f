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

#include "page_script_files.hpp"
#include "shell/webview/view_setup.hpp"
#include "support/result.hpp"

namespace orvanel::shell::bridge {

// Where the script files live in the program's resources.
inline constexpr std::string_view kScriptResourcePrefix = "/com/kestrandllc/orvanel/scripts/";

// The script files in installation order (after the shim): the list of
// scripts.gresource.xml, the one place it is written.
inline constexpr auto kScriptFiles = generated::kPageScriptFiles;

// Placeholders in the templates; each is replaced by a JavaScript expression.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__TEMPLATE_INVOKE_KEY__";
inline constexpr std::string_view kWindowLabelPlaceholder = "__TEMPLATE_WINDOW_LABEL__";
inline constexpr std::string_view kWebviewLabelPlaceholder = "__TEMPLATE_WEBVIEW_LABEL__";
inline constexpr std::string_view kFreezePrototypePlaceholder = "/*__TEMPLATE_FREEZE_PROTOTYPE__*/";

// Raw sources of the script files, in the order of kScriptFiles.
struct ScriptSources {
  std::array<std::string, kScriptFiles.size()> files;

  // The source of `file_name`; std::out_of_range when it is not one of
  // kScriptFiles.
  std::string& operator[](std::string_view file_name);
  const std::string& operator[](std::string_view file_name) const;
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

  // The bridge's scripts for one web view, in the order of kScriptFiles,
  // with its labels put into metadata.js. The web view host puts the message
  // shim ahead of them (shell::webview::initialization_scripts).
  std::vector<shell::webview::InitScript> bridge_scripts(std::string_view window_label,
                                                         std::string_view webview_label) const;

  // Every initialization script of one web view, in installation order, as
  // the host installs them: the shim, then the bridge's scripts.
  std::vector<std::string> for_webview(std::string_view window_label, std::string_view webview_label) const;

 private:
  PageScripts() = default;

  // Rendered but for metadata.js, which stays a template until a web view
  // gives its labels.
  ScriptSources scripts_;
};

}  // namespace orvanel::shell::bridge
