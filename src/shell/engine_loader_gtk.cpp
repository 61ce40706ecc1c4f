#include "shell/engine_loader_gtk.hpp"

#include <dlfcn.h>
#include <gmodule.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/fatal.hpp"
#include "shell/webview/sandbox.hpp"
#include "shell/window/lazy_loads_gtk.hpp"
#include "shell/window/notice_gtk.hpp"

namespace orvanel::shell {

namespace {

// The shared library whose constructor is known to take GModule's lock (it
// opens the program with g_module_open to look for an older version of
// itself). See EngineLoader::begin.
constexpr const char* kTakesModuleLockWhenLoaded = ORVANEL_SOUP_SONAME;

std::string load_failure(const char* reason, const std::string& path) {
  return "cannot load the web engine: " + std::string{reason != nullptr ? reason : path};
}

Result<ShellHooks> enter(EngineEntryPoint entry, EngineStart start) {
  // The module stays loaded for the process.
  ShellHooks hooks;
  char reason[512] = {};
  if (!entry(&start, &hooks, reason, sizeof reason)) {
    return Error{"cannot start the web engine: " + std::string{reason}};
  }
  return hooks;
}

}  // namespace

ShellHooks without_web_content(std::string reason) {
  write_stderr(webview::sandbox_refusal_line("orvanel-desktop", reason));
  ShellHooks hooks;
  hooks.create_webview = [reason = std::move(reason)](Shell& shell, window::MainWindow& window,
                                                      const context::WindowConfig& definition,
                                                      const std::optional<std::string>&) -> Status {
    GtkBox* box = window.content_box();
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

std::string engine_module_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return choose_engine_module(error ? std::string{} : self.string(), kEngineLocations);
}

EngineLoader::Loaded EngineLoader::load(const std::string& path) noexcept {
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
    loaded.entry = reinterpret_cast<EngineEntryPoint>(dlsym(module, kEngineEntryPoint));
    if (loaded.entry == nullptr) loaded.error = load_failure(dlerror(), path);
  } catch (...) {
    loaded.entry = nullptr;
    loaded.error = "cannot load the web engine: out of memory";
  }
  return loaded;
}

Result<ShellHooks> load_engine(const std::string& path, EngineStart start) {
  return EngineLoader{}.finish(path, std::move(start));
}

EngineLoader::~EngineLoader() {
  // The process ends without destroying the shell; a loader that goes
  // earlier waits for its worker.
  if (started_) pthread_join(worker_, nullptr);
}

// Two locks meet here: the dynamic loader's lock, which dlopen holds for the
// whole load, constructors of the loaded libraries included, and GModule's
// lock, which g_module_open holds while it calls dlopen. GTK, GDK-Pixbuf and
// GIO load their modules through GModule on the main thread, so their order
// is GModule's lock, then the loader's; every load here keeps that order.
// Of the libraries the engine brings in, one constructor takes GModule's
// lock (libsoup's, which opens the program with g_module_open to look for an
// older version of itself): the worker loads libsoup first, through
// g_module_open, so GModule's lock is taken before the loader's, as on the
// main thread, and held only for that small load. The engine module then
// loads with dlopen alone; libsoup's constructor has run and does not run
// again. The other constructors on the module's path (each one the load
// runs, watched under a debugger) take no lock of GLib, GTK, GDK, gettext or
// iconv and call no GTK or GDK function: libEGL's and the JavaScript
// engine's allocator call dlopen(NULL), the loader's own lock again on the
// same thread, and the allocator starts a thread of its own.
// The main thread never waits for the worker but on the loader's lock, which
// the worker holds for the engine's whole load (over a hundred milliseconds):
// the worker starts once the windows are built and mapped, and the lazy loads
// of what they still do (draw, show tooltips and cursors) are made before it
// starts, so that the windows are drawn meanwhile. `make startup-stress` starts the
// program hundreds of times under load and on one CPU to keep this true.
void EngineLoader::begin(std::string path) {
  if (started_) return;
  path_ = std::move(path);
  window::make_lazy_loads_now();
  const int code = pthread_create(
      &worker_, nullptr,
      [](void* self) noexcept -> void* {
        auto* loader = static_cast<EngineLoader*>(self);
        if (GModule* soup = g_module_open(kTakesModuleLockWhenLoaded, G_MODULE_BIND_LOCAL)) {
          g_module_make_resident(soup);
        }
        loader->loaded_ = load(loader->path_);
        return nullptr;
      },
      this);
  // Without a thread the load happens in finish(), as it did before.
  if (code != 0) return;
  pthread_setname_np(worker_, "engine-load");
  started_ = true;
}

void EngineLoader::abandon() {
  if (!started_) return;
  pthread_join(worker_, nullptr);
  started_ = false;
}

Result<ShellHooks> EngineLoader::finish(std::string path, EngineStart start) {
  if (started_) {
    pthread_join(worker_, nullptr);
    started_ = false;
  } else {
    loaded_ = load(path);
  }
  if (loaded_.entry == nullptr) return Error{loaded_.error};
  return enter(loaded_.entry, std::move(start));
}

}  // namespace orvanel::shell
