#pragma once

// The web engine module: WebKitGTK, libsoup and our glue over them, built as
// a module of its own and loaded at run time once the window is on screen,
// so that the program itself starts with GTK and its own code only. The
// module links none of our code: it takes it from the program, which exports
// it, so every piece of our state exists once. Glue.

#include <string>

#include "shell/app_gtk.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/engine_path.hpp"
#include "support/result.hpp"

namespace orvanel::shell {

// What the program hands the module: the process's invoke key and the page
// scripts rendered with it.
struct EngineStart {
  std::string invoke_key;
  bridge::PageScripts scripts;
};

// The module's one entry point, under this name: takes `start` and fills
// `hooks` with what the page bridge plugs into the shell (the bridge lives
// for the process). Main thread.
inline constexpr const char* kEngineEntryPoint = "orvanel_engine_hooks";
using EngineEntryPoint = void (*)(EngineStart* start, ShellHooks* hooks);

// Where this program's module is; compiled into each executable.
extern const EngineLocations kEngineLocations;

// The module this program loads: see choose_engine_module, applied to the
// program's own path from /proc/self/exe. Never a path that the environment
// or the working directory chooses.
std::string engine_module_path();

// Loads the module at `path` with everything it links, resolving every
// symbol now, and asks it for its hooks. Fails with the loader's reason when
// the module or a library it needs cannot be loaded. Main thread.
Result<ShellHooks> load_engine(const std::string& path, EngineStart start);

}  // namespace orvanel::shell
