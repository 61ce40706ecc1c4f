#pragma once

// The web engine module: WebKitGTK, libsoup and our glue over them, built as
// a module of its own and loaded at run time on a thread of its own while the
// window goes on screen, so that the program itself starts with GTK and its
// own code only, and the window does not wait for the engine. The
// module links none of our code: it takes it from the program, which exports
// it, so every piece of our state exists once. Glue.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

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
// for the process). Nothing may unwind out of it: on a failure it returns
// false with the reason in `reason` (at most `reason_size` bytes, ended by a
// zero byte), and the program stops as for any other start-up failure. Main
// thread.
inline constexpr const char* kEngineEntryPoint = "orvanel_engine_hooks";
using EngineEntryPoint = bool (*)(EngineStart* start, ShellHooks* hooks, char* reason, std::size_t reason_size);

// The body of an entry point: `make(start)` gives the hooks; an exception it
// throws becomes the reason.
template <class Make>
bool enter_engine(Make&& make, EngineStart* start, ShellHooks* hooks, char* reason, std::size_t reason_size) noexcept {
  // Copied while the exception lives: its text goes with it. No allocation
  // here: the failure may be that memory ran out.
  const auto give_reason = [reason, reason_size](const char* what) noexcept {
    if (reason_size == 0) return;
    std::size_t n = 0;
    for (; what[n] != '\0' && n + 1 < reason_size; ++n) reason[n] = what[n];
    reason[n] = '\0';
  };
  try {
    *hooks = make(std::move(*start));
    return true;
  } catch (const std::exception& e) {
    give_reason(e.what());
  } catch (...) {
    give_reason("an unknown exception");
  }
  return false;
}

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

// The same in two steps, so that the module's libraries load on a thread of
// their own while the main thread puts up the window: begin() starts the
// load, finish() waits for it and calls the entry point on the main thread.
// Both on the main thread; finish() alone loads at once.
class EngineLoader {
 public:
  EngineLoader() = default;
  EngineLoader(const EngineLoader&) = delete;
  EngineLoader& operator=(const EngineLoader&) = delete;
  ~EngineLoader();

  void begin(std::string path);
  Result<ShellHooks> finish(std::string path, EngineStart start);
  // Waits for a started load and leaves the module unentered.
  void abandon();

 private:
  struct Loaded {
    EngineEntryPoint entry = nullptr;
    std::string error;  // the loader's reason when `entry` is null
  };
  static Loaded load(const std::string& path) noexcept;

  pthread_t worker_{};
  bool started_ = false;
  Loaded loaded_;  // written by the worker, read after the join
  std::string path_;
};

// The hooks of a program that shows no web content because the sandbox for
// it cannot start, for `reason`: standard error gets one line now, and each
// window says so itself, natively, where its page would be. Main thread.
ShellHooks without_web_content(std::string reason);

}  // namespace orvanel::shell
