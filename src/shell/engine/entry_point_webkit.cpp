// The web engine module's entry point (see entry_point.hpp).
#include "shell/bridge/page_bridge_webkit.hpp"
#include "shell/engine/entry_point.hpp"

extern "C" __attribute__((visibility("default"))) bool orvanel_engine_hooks(
    orvanel::shell::engine::ModuleArguments* arguments, orvanel::shell::ShellHooks* hooks, char* reason,
    std::size_t reason_size) noexcept {
  return orvanel::shell::engine::entry_point_body(
      [](orvanel::shell::engine::ModuleArguments given) {
        // The bridge lives for the process: the shell never returns.
        auto* bridge =
            orvanel::shell::bridge::PageBridge::create(std::move(given.invoke_key), std::move(given.scripts)).release();
        return bridge->hooks();
      },
      arguments, hooks, reason, reason_size);
}

// The program calls the entry point through this type.
[[maybe_unused]] constexpr orvanel::shell::engine::EntryPoint kEntryPointType = &orvanel_engine_hooks;
