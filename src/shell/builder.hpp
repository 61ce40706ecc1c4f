#pragma once

#include <string>

#include "support/result.hpp"

namespace orvanel::shell {

// Bytes drawn from the secure random source for the invoke key.
inline constexpr std::size_t kInvokeKeyBytes = 16;

// The per-process invoke key: 16 random bytes in Z85 (20 characters).
Result<std::string> draw_invoke_key();

// The desktop shell's settings. This program uses the defaults and never
// changes them: no commands, extensions, hooks or menus of its own.
// Named for the start-up step that makes it; it builds nothing, and holds the invoke key.
class ShellBuilder {
 public:
  // Draws the invoke key; a failing random source is a fatal stop. Any thread.
  static ShellBuilder with_defaults();

  const std::string& invoke_key() const noexcept { return invoke_key_; }

 private:
  explicit ShellBuilder(std::string key) : invoke_key_{std::move(key)} {}
  std::string invoke_key_;
};

}  // namespace orvanel::shell
