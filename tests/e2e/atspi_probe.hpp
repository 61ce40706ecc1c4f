#pragma once

// What a screen reader finds of the program, page included, through the probe
// in helpers/atspi_probe.py (Debian's python3-pyatspi, run with
// /usr/bin/python3) on the session's accessibility bus. Each accessible is a
// JSON object: "role", "name", "focused", "app" (the program's process id,
// for the page's accessibles too), "extents" ([x, y, width, height] on the
// screen), "depth".

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace e2e {

using AccessibleList = std::vector<nlohmann::json>;

// A page of one heading, a labelled field, a button and a link, titled
// "Probe"; it reports "loaded" once loaded.
inline constexpr const char* kLabelledPage = R"(<title>Probe</title><h1>Welcome</h1>
<form onsubmit="return false"><label for="name">Your name</label> <input id="name" type="text">
<button type="button">Send</button></form>
<a href="#more">More</a>
<script>addEventListener("load", () => report("loaded", "1"));</script>)";

// Whether `list` is the program as a screen reader should find it with
// kLabelledPage: the application and its window named "Orvanel", the page's
// document, heading, field, button and link with their roles and names.
// Empty when it is; else what is missing.
std::string missing_from_labelled_page(const AccessibleList& list);

// The program's accessibles, depth first from the application, once `wanted`
// accepts them, or the last ones seen at the deadline.
AccessibleList probe_tree(pid_t pid, const std::function<bool(const AccessibleList&)>& wanted,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether `list` holds an accessible of `role` named `name` (focused, when asked).
bool holds(const AccessibleList& list, const std::string& role, const std::string& name, bool focused = false);

// One line each, for failure messages.
std::string dump(const AccessibleList& list);

// Focus changes as a screen reader hears of them, in order, while the test
// acts. Make it before the program starts, as a screen reader runs before
// the programs it reads: the web process, confined, hears only of the
// listeners that were there when it started.
class FocusWatch {
 public:
  FocusWatch();
  bool ready() const { return ready_; }
  // Every focus change of the program `pid` heard so far.
  AccessibleList events(pid_t pid);
  // Waits until there are `count` of them; all of them then.
  AccessibleList wait_events(pid_t pid, std::size_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::optional<Process> probe_;
  bool ready_ = false;
};

}  // namespace e2e
