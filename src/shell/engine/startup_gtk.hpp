#pragma once

// The web engine's start, in one object: what happens, in order, for the
// windows created at start to get their web views. The engine is a module of
// its own (entry_point.hpp), loaded on a thread of its own while the windows
// go on screen, so that the program itself starts with GTK and its own code
// only, and the windows do not wait for the engine. The shell says when each
// step runs (LoadEngine, app_gtk.hpp). Glue; main thread only.

#include <pthread.h>

#include <optional>
#include <string>

#include "shell/app_gtk.hpp"
#include "shell/engine/entry_point.hpp"
#include "shell/engine/sandbox.hpp"
#include "support/result.hpp"

namespace orvanel::shell::engine {

class EngineStartup {
 public:
  // The shell's two steps of a start-up whose page scripts are rendered with
  // `invoke_key`; the start-up lives as long as the steps do.
  static LoadEngine steps(std::string invoke_key);

  explicit EngineStartup(std::string invoke_key);
  EngineStartup(const EngineStartup&) = delete;
  EngineStartup& operator=(const EngineStartup&) = delete;

  // Once this process knows that it shows the windows and their stores are
  // its own, the windows built and on their way to the screen:
  //  1. the sandbox's test run starts, in the background (sandbox.hpp);
  //  2. the loader thread starts loading the module and the libraries it
  //     links;
  //  3. the page scripts are rendered meanwhile.
  void begin();

  // Once the first window has been drawn and the stores are free:
  //  1. what begin() has not done: the sandbox's test run starts, the page
  //     scripts are rendered;
  //  2. the sandbox's answer is awaited;
  //  3. where the sandbox cannot start, the loader thread is joined and the
  //     module never entered: the hooks say so in each window;
  //  4. else the loader thread is joined (without one, the module loads now)
  //     and the module's entry point gives its hooks.
  // Fails with the reason when the module cannot be loaded or entered.
  Result<ShellHooks> finish();

 private:
  // What a load found: the entry point, or the loader's reason.
  struct Loaded {
    EntryPoint entry = nullptr;
    std::string error;  // the loader's reason when `entry` is null
  };
  static Loaded load(const std::string& path) noexcept;

  // The load on a thread of its own; what it found is read after the join.
  struct LoaderThread {
    LoaderThread() = default;
    LoaderThread(const LoaderThread&) = delete;
    LoaderThread& operator=(const LoaderThread&) = delete;
    ~LoaderThread();
    void join();

    pthread_t thread{};
    bool running = false;
    std::string path;
    Loaded loaded;  // written by the thread, read after the join
  };

  void start_loader_thread();
  Loaded join_or_load();
  void render_page_scripts();

  // First, so that it goes last: a start-up dropped unfinished (its store
  // still used by an earlier instance's processes) ends the sandbox's test
  // run before it waits for the load.
  LoaderThread loader_;
  std::optional<SandboxProbe> sandbox_;
  std::string invoke_key_;
  std::optional<ModuleArguments> arguments_;  // the page scripts, once rendered
};

}  // namespace orvanel::shell::engine
