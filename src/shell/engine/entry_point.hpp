#pragma once

// The web engine module's one entry point, as the program calls it
// (startup_gtk.cpp) and the module defines it (entry_point_webkit.cpp). The
// module links none of our code: it takes it from the program, which exports
// it, so every piece of our state exists once. Glue; header only.

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "shell/app_gtk.hpp"
#include "shell/bridge/page_scripts.hpp"

namespace orvanel::shell::engine {

// What the program hands the module: the process's invoke key and the page
// scripts rendered with it.
struct ModuleArguments {
  std::string invoke_key;
  bridge::PageScripts scripts;
};

// The entry point, under this name: takes `arguments` and fills `hooks` with
// what the page bridge plugs into the shell (the bridge lives for the
// process). Nothing may unwind out of it: on a failure it returns false with
// the reason in `reason` (at most `reason_size` bytes, ended by a zero byte),
// and the program stops as for any other start-up failure. Main thread.
inline constexpr const char* kEntryPointName = "orvanel_engine_hooks";
using EntryPoint = bool (*)(ModuleArguments* arguments, ShellHooks* hooks, char* reason, std::size_t reason_size);

// The body of an entry point: `make(arguments)` gives the hooks; an exception
// it throws becomes the reason.
template <class Make>
bool entry_point_body(Make&& make, ModuleArguments* arguments, ShellHooks* hooks, char* reason,
                      std::size_t reason_size) noexcept {
  // Copied while the exception lives: its text goes with it. No allocation
  // here: the failure may be that memory ran out.
  const auto give_reason = [reason, reason_size](const char* what) noexcept {
    if (reason_size == 0) return;
    std::size_t n = 0;
    for (; what[n] != '\0' && n + 1 < reason_size; ++n) reason[n] = what[n];
    reason[n] = '\0';
  };
  try {
    *hooks = make(std::move(*arguments));
    return true;
  } catch (const std::exception& e) {
    give_reason(e.what());
  } catch (...) {
    give_reason("an unknown exception");
  }
  return false;
}

}  // namespace orvanel::shell::engine
