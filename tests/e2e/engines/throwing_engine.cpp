// A web engine module whose start fails with an exception, through the same
// entry-point body as the real module: the program must stop with its fatal
// report, not end in std::terminate.
#include <stdexcept>

#include "shell/engine/entry_point.hpp"

extern "C" __attribute__((visibility("default"))) bool orvanel_engine_hooks(
    orvanel::shell::engine::ModuleArguments* arguments, orvanel::shell::ShellHooks* hooks, char* reason,
    std::size_t reason_size) noexcept {
  return orvanel::shell::engine::entry_point_body(
      [](orvanel::shell::engine::ModuleArguments) -> orvanel::shell::ShellHooks {
        throw std::runtime_error("the bridge could not be built");
      },
      arguments, hooks, reason, reason_size);
}

[[maybe_unused]] constexpr orvanel::shell::engine::EntryPoint kEntryPointType = &orvanel_engine_hooks;
