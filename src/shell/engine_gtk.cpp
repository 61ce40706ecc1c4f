/*
 * Finds the web engine module, loads it and obtains the hooks through which the shell makes its
 * web views. The path from engine_module_path goes to load_engine, where a failure becomes an
 * Error. without_web_content supplies hooks of the same type that put a native notice in the
 * window instead.
 */
#include "shell/engine_gtk.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/fatal.hpp"
#include "shell/webview/sandbox.hpp"
#include "shell/window/notice_gtk.hpp"

namespace orvanel::shell {

std::string engine_module_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link becomes an empty path, which choose_engine_module answers with an empty
  // path, and load_engine refuses that before dlopen sees it.
  return choose_engine_module(error ? std::string{} : self.string(), kEngineLocations);
}

Result<ShellHooks> load_engine(const std::string& path, EngineStart start) {
  if (path.empty()) return Error{"cannot load the web engine: the program's own path is unknown"};
  // Local: the engine's symbols stay out of the global scope; ours, which the
  // module uses, come from the program.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Reading dlerror also clears it, so the one result is kept; the path stands in when there is
    // no text.
    const char* reason = dlerror();
    return Error{"cannot load the web engine: " + std::string{reason != nullptr ? reason : path}};
  }
  // Drops any earlier error, so that a text read after dlsym belongs to this lookup.
  dlerror();
  auto entry = reinterpret_cast<EngineEntryPoint>(dlsym(module, kEngineEntryPoint));
  if (entry == nullptr) {
    const char* reason = dlerror();
    return Error{"cannot load the web engine: " + std::string{reason != nullptr ? reason : path}};
  }
  // The module stays loaded for the process.
  ShellHooks hooks;
  // Zeroed, so it is an empty string even if nothing is written to it.
  char reason[512] = {};
  if (!entry(&start, &hooks, reason, sizeof reason)) {
    return Error{"cannot start the web engine: " + std::string{reason}};
  }
  return hooks;
}

ShellHooks without_web_content(std::string reason) {
  write_stderr(webview::sandbox_refusal_line("orvanel-desktop", reason));
  ShellHooks hooks;
  // The hook owns the reason because it runs after this function has returned; the move comes
  // after the line to standard error, which still needs the text.
  hooks.create_webview = [reason = std::move(reason)](Shell& shell, window::MainWindow& window,
                                                      const context::WindowConfig& definition,
                                                      const std::optional<std::string>&) -> Status {
    GtkBox* box = window.content_box();
    // Without a content box there is nowhere to put the notice, and that counts as success.
    if (box == nullptr) return ok_status();
    const std::string name = shell.context().config.product_name.value_or(definition.title);
    GtkWidget* notice = window::make_notice(
        {name,
         name + " shows web pages only inside a sandbox that keeps them away from your files, and that sandbox "
                "cannot start on this computer. An administrator can allow it (see \"man orvanel-desktop\").",
         "Reason: " + reason, ""});
    gtk_box_pack_start(box, notice, TRUE, TRUE, 0);
    window::focus_notice(notice);
    return ok_status();
  };
  return hooks;
}

}  // namespace orvanel::shell
