// The web engine module's entry point (see engine_gtk.hpp).
#include "shell/bridge/page_bridge_webkit.hpp"
#include "shell/engine_gtk.hpp"

extern "C" __attribute__((visibility("default"))) void orvanel_engine_hooks(
    orvanel::shell::EngineStart* start, orvanel::shell::ShellHooks* hooks) noexcept {
  // The bridge lives for the process: the shell never returns.
  auto* bridge =
      orvanel::shell::bridge::PageBridge::create(std::move(start->invoke_key), std::move(start->scripts)).release();
  *hooks = bridge->hooks();
}

// The program calls the entry point through this type.
[[maybe_unused]] constexpr orvanel::shell::EngineEntryPoint kEntryPointType = &orvanel_engine_hooks;
