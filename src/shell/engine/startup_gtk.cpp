#include "shell/engine/startup_gtk.hpp"

#include <dlfcn.h>
#include <gmodule.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "shell/bridge/script_resources_gtk.hpp"
#include "shell/engine/module_path.hpp"
#include "shell/fatal.hpp"
#include "shell/window/lazy_loads_gtk.hpp"

namespace orvanel::shell::engine {

namespace {

// The shared library whose constructor is known to take GModule's lock (it
// opens the program with g_module_open to look for an older version of
// itself; libsoup 3.2). See EngineStartup::start_loader_thread.
constexpr const char* kTakesModuleLockWhenLoaded = ORVANEL_SOUP_SONAME;

// The module this program loads: see choose_engine_module, applied to the
// program's own path from /proc/self/exe. Never a path that the environment
// or the working directory chooses.
std::string engine_module_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return choose_engine_module(error ? std::string{} : self.string(), kEngineLocations);
}

std::string load_failure(const char* reason, const std::string& path) {
  return "cannot load the web engine: " + std::string{reason != nullptr ? reason : path};
}

Result<ShellHooks> enter(EntryPoint entry, ModuleArguments arguments) {
  // The module stays loaded for the process.
  ShellHooks hooks;
  char reason[512] = {};
  if (!entry(&arguments, &hooks, reason, sizeof reason)) {
    return Error{"cannot start the web engine: " + std::string{reason}};
  }
  return hooks;
}

// The hooks of a program that shows no web content because the sandbox for
// it cannot start, for `reason`: standard error gets one line now, and each
// window says so itself, natively, where its page would be.
ShellHooks without_web_content(std::string reason) {
  write_stderr(sandbox_refusal_line("orvanel-desktop", reason));
  ShellHooks hooks;
  hooks.create_webview = [reason = std::move(reason)](Shell& shell, window::MainWindow& window,
                                                      const context::WindowConfig& definition,
                                                      const std::optional<std::string>&) -> Status {
    const SandboxNotice notice = sandbox_notice(shell.context().config.product_name.value_or(definition.title), reason);
    window.show_notice(notice.title, notice.text, notice.detail);
    return ok_status();
  };
  return hooks;
}

}  // namespace

LoadEngine EngineStartup::steps(std::string invoke_key) {
  auto startup = std::make_shared<EngineStartup>(std::move(invoke_key));
  return {[startup] { startup->begin(); }, [startup] { return startup->finish(); }};
}

EngineStartup::EngineStartup(std::string invoke_key) : invoke_key_{std::move(invoke_key)} {}

void EngineStartup::begin() {
  // Web content runs only in the engine's sandbox. Whether it can start here
  // is found out by a test run, started with the engine's load so that its
  // answer is in by the time the engine would be entered. Not earlier: the
  // test run takes a CPU for a while (it makes every kind of namespace),
  // which the window, on its way to the screen then, would wait for.
  sandbox_.emplace(SandboxProbe::start());
  start_loader_thread();
  // The page scripts go to the bridge, which comes with the engine.
  render_page_scripts();
}

Result<ShellHooks> EngineStartup::finish() {
  if (!sandbox_) sandbox_.emplace(SandboxProbe::start());
  render_page_scripts();
  // Where the sandbox cannot start, the engine, loaded or not, is never
  // entered: its web context would either stop the program or run web
  // content unconfined.
  if (auto refusal = sandbox_refusal(read_sandbox_facts(*sandbox_))) {
    loader_.join();
    return without_web_content(std::move(*refusal));
  }
  const Loaded loaded = join_or_load();
  if (loaded.entry == nullptr) return Error{loaded.error};
  return enter(loaded.entry, std::move(*arguments_));
}

void EngineStartup::render_page_scripts() {
  if (arguments_) return;
  auto scripts = bridge::load_page_scripts(invoke_key_);
  if (!scripts) fatal_run_error(scripts.error());
  arguments_.emplace(invoke_key_, std::move(scripts).value());
}

EngineStartup::Loaded EngineStartup::load(const std::string& path) noexcept {
  Loaded loaded;
  try {
    if (path.empty()) {
      loaded.error = "cannot load the web engine: the program's own path is unknown";
      return loaded;
    }
    // Local: the engine's symbols stay out of the global scope; ours, which
    // the module uses, come from the program.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      loaded.error = load_failure(dlerror(), path);
      return loaded;
    }
    dlerror();
    loaded.entry = reinterpret_cast<EntryPoint>(dlsym(module, kEntryPointName));
    if (loaded.entry == nullptr) loaded.error = load_failure(dlerror(), path);
  } catch (...) {
    loaded.entry = nullptr;
    loaded.error = "cannot load the web engine: out of memory";
  }
  return loaded;
}

// Two locks meet here: the dynamic loader's lock, which dlopen holds for the
// whole load, constructors of the loaded libraries included, and GModule's
// lock, which g_module_open holds while it calls dlopen. GTK, GDK-Pixbuf and
// GIO load their modules through GModule on the main thread, so their order
// is GModule's lock, then the loader's; every load here keeps that order.
// Of the libraries the engine brings in, one constructor takes GModule's
// lock (libsoup's, which opens the program with g_module_open to look for an
// older version of itself): the loader thread loads libsoup first, through
// g_module_open, so GModule's lock is taken before the loader's, as on the
// main thread, and held only for that small load. The engine module then
// loads with dlopen alone; libsoup's constructor has run and does not run
// again. (Seen with libsoup 3.2; its load apart can go once that constructor
// no longer calls g_module_open.) The other constructors on the module's
// path (each one the load runs, watched under a debugger) take no lock of
// GLib, GTK, GDK, gettext or iconv and call no GTK or GDK function: libEGL's
// and the JavaScript engine's allocator call dlopen(NULL), the loader's own
// lock again on the same thread, and the allocator starts a thread of its
// own.
// The main thread never waits for the loader thread but on the dynamic
// loader's lock, which the loader thread holds for the engine's whole load
// (over a hundred milliseconds): the loader thread starts once the windows
// are built and mapped, and the lazy loads of what they still do (draw, show
// tooltips and cursors) are made before it starts, so that the windows are
// drawn meanwhile. `make startup-stress` starts the program hundreds of times
// under load and on one CPU to keep this true.
void EngineStartup::start_loader_thread() {
  loader_.path = engine_module_path();
  window::make_lazy_loads_now();
  const int code = pthread_create(
      &loader_.thread, nullptr,
      [](void* data) noexcept -> void* {
        auto* loader = static_cast<LoaderThread*>(data);
        if (GModule* soup = g_module_open(kTakesModuleLockWhenLoaded, G_MODULE_BIND_LOCAL)) {
          g_module_make_resident(soup);
        }
        loader->loaded = load(loader->path);
        return nullptr;
      },
      &loader_);
  // Without a thread the load happens in finish(), on the main thread.
  if (code != 0) return;
  pthread_setname_np(loader_.thread, "engine-load");
  loader_.running = true;
}

EngineStartup::Loaded EngineStartup::join_or_load() {
  if (!loader_.running) return load(engine_module_path());
  loader_.join();
  return std::move(loader_.loaded);
}

EngineStartup::LoaderThread::~LoaderThread() {
  // The process ends without destroying the shell; a start-up that goes
  // earlier waits for its thread.
  join();
}

void EngineStartup::LoaderThread::join() {
  if (!running) return;
  pthread_join(thread, nullptr);
  running = false;
}

}  // namespace orvanel::shell::engine
