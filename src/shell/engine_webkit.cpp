// The web engine module's entry point (see engine_loader_gtk.hpp).
#include "shell/bridge/page_bridge_webkit.hpp"
#include "shell/engine_loader_gtk.hpp"

extern "C" __attribute__((visibility("default"))) bool orvanel_engine_hooks(orvanel::shell::EngineStart* start,
                                                                            orvanel::shell::ShellHooks* hooks,
                                                                            char* reason,
                                                                            std::size_t reason_size) noexcept {
  return orvanel::shell::enter_engine(
      [](orvanel::shell::EngineStart begun) {
        // The bridge lives for the process: the shell never returns.
        auto* bridge =
            orvanel::shell::bridge::PageBridge::create(std::move(begun.invoke_key), std::move(begun.scripts)).release();
        return bridge->hooks();
      },
      start, hooks, reason, reason_size);
}

// The program calls the entry point through this type.
[[maybe_unused]] constexpr orvanel::shell::EngineEntryPoint kEntryPointType = &orvanel_engine_hooks;
