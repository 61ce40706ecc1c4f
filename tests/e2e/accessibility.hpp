#pragma once

// What assistive technology (a screen reader) finds of a program, read
// through AT-SPI on the session's accessibility bus.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct AccessibleInfo {
  std::string role;  // AT-SPI's role name: "push button", "alert", "label", "info bar", ...
  std::string name;
  std::string description;
  std::string text;  // what its text interface holds, when it has one
  bool focused = false;
  bool showing = false;
  bool sensitive = false;  // takes input: a greyed-out button does not
};

using AccessibleMatch = std::function<bool(const AccessibleInfo&)>;

class AccessibleTree {
 public:
  // Everything the program with process id `pid` shows of its own, depth
  // first. Web pages live in processes of their own and are left out (a page
  // whose process hangs would hold every call to it).
  std::vector<AccessibleInfo> snapshot(pid_t pid) const;
  // The first accessible `match` accepts, once there is one, or nothing at the deadline.
  std::optional<AccessibleInfo> wait_for(pid_t pid, const AccessibleMatch& match,
                                         std::chrono::milliseconds timeout) const;
  // Whether the program shows nothing `match` accepts, once that is so (an
  // accessible that goes may still be read for a moment); false when one is
  // still there at the deadline, or the program cannot be read at all.
  bool wait_gone(pid_t pid, const AccessibleMatch& match, std::chrono::milliseconds timeout) const;
  // Carries out the first action (a button's click) of the first accessible
  // `match` accepts that has one and takes input, as a screen reader's user
  // would; false when there was none by the deadline.
  bool activate(pid_t pid, const AccessibleMatch& match, std::chrono::milliseconds timeout) const;
};

// Everything of `tree` on one line each, for failure messages.
std::string describe(const std::vector<AccessibleInfo>& tree);

}  // namespace e2e
