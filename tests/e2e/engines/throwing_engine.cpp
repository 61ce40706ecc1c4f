// A web engine module whose start fails with an exception, through the same
// entry-point body as the real module: the program must stop with its fatal
// report, not end in std::terminate.
#include <stdexcept>

#include "shell/engine_loader_gtk.hpp"

extern "C" __attribute__((visibility("default"))) bool orvanel_engine_hooks(orvanel::shell::EngineStart* start,
                                                                            orvanel::shell::ShellHooks* hooks,
                                                                            char* reason,
                                                                            std::size_t reason_size) noexcept {
  return orvanel::shell::enter_engine(
      [](orvanel::shell::EngineStart) -> orvanel::shell::ShellHooks {
        throw std::runtime_error("the bridge could not be built");
      },
      start, hooks, reason, reason_size);
}

[[maybe_unused]] constexpr orvanel::shell::EngineEntryPoint kEntryPointType = &orvanel_engine_hooks;
