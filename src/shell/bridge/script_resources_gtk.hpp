#pragma once

// The page scripts compiled into the program as GResources. Glue: include
// only from *_gtk.cpp / *_webkit.cpp files.

#include <string>
#include <string_view>

#include "shell/bridge/page_scripts.hpp"
#include "support/result.hpp"

namespace orvanel::shell::bridge {

// The source of one script file of kScriptFiles (for example "core.js").
// Any thread.
Result<std::string> load_script_resource(std::string_view file_name);

// Every script file of the bridge script set, from the resources.
Result<ScriptSources> load_bundled_script_sources();

// The bundled scripts rendered with the process's invoke key. Fails when a
// script is missing or malformed.
Result<PageScripts> load_page_scripts(const std::string& invoke_key);

}  // namespace orvanel::shell::bridge
