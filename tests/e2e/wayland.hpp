#pragma once

// Wayland compositors for the end-to-end tests, started and ended by the
// test itself: a headless weston whose protocol log and screenshots are the
// witnesses, and GNOME's compositor (mutter) headless for a smoke run. Each
// has a private runtime directory, so nothing else on the machine sees them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {

// What a compositor's protocol log says about one client's toplevel.
struct ToplevelRecord {
  std::string title;
  std::string app_id;
  std::vector<std::pair<int, int>> min_sizes;         // every set_min_size, in order
  std::vector<std::array<int, 4>> window_geometries;  // every set_window_geometry (x, y, width, height)
  bool close_sent = false;                            // the compositor sent xdg_toplevel.close
};

// The toplevel whose app id is `app_id` in a protocol log, as weston's
// "proto" scope or a client's WAYLAND_DEBUG writes it.
std::optional<ToplevelRecord> find_toplevel(const std::string& log, const std::string& app_id);

// An RGB image, 3 bytes a pixel, rows tightly packed.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<std::uint8_t, 3> at(int x, int y) const {
    const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The smallest rectangle (x, y, width, height) holding every pixel of
// `colour`, or nothing when there is none.
std::optional<std::array<int, 4>> bounds_of_colour(const Image& image, std::array<std::uint8_t, 3> colour);

// weston --backend=headless-backend.so --use-pixman --debug, 1920x1080, with
// its protocol log on and the tests' control module loaded (shrink and close
// toplevels as a user would with the compositor's own controls).
class Weston {
 public:
  Weston();
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // The environment of a Wayland client of this compositor, without X.
  std::map<std::string, std::optional<std::string>> client_env() const;
  // The compositor's log so far: its own lines and the protocol of every client.
  std::string log() const;
  // Waits until the toplevel with `app_id` satisfies `done`.
  std::optional<ToplevelRecord> wait_toplevel(const std::string& app_id,
                                              const std::function<bool(const ToplevelRecord&)>& done,
                                              std::chrono::milliseconds timeout) const;
  // The output as the compositor draws it (weston-screenshooter).
  std::optional<Image> screenshot() const;
  // Every client toplevel is asked to become 1x1 / to close.
  void shrink_toplevels() const;
  void close_toplevels() const;

 private:
  RuntimeDir runtime_;
  std::optional<Daemon> process_;
};

// mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080 on a
// session bus of its own, with a virtual keyboard from its remote-desktop
// interface.
class Mutter {
 public:
  Mutter();
  ~Mutter();
  Mutter(const Mutter&) = delete;
  Mutter& operator=(const Mutter&) = delete;

  // Empty when mutter runs; otherwise why it does not.
  const std::string& failure() const { return failure_; }
  std::map<std::string, std::optional<std::string>> client_env() const;
  // Presses and releases keys (X keysyms) in order, held together, on
  // mutter's virtual keyboard: {Alt_L, F4} is the desktop's close shortcut.
  bool press_keys(const std::vector<unsigned>& keysyms) const;
  std::string log() const;

 private:
  RuntimeDir runtime_;
  std::optional<Daemon> bus_;
  std::optional<Daemon> mutter_;
  std::string bus_address_;
  std::string failure_;
};

// Standard error lines, normalised for comparison: "(name:pid): " prefixes
// and times dropped, the program's process named "main" and WebKit's helper
// processes by their names. Empty lines are dropped.
struct StderrLine {
  std::string process;  // "main", "WebKitWebProcess", ...; "?" without a prefix
  std::string text;
  // A critical or warning of the toolkit itself (GTK, GDK, GLib, GObject, GIO).
  bool toolkit_complaint() const {
    static const std::regex kToolkit{R"(^(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(CRITICAL|WARNING) \*\*)"};
    return std::regex_search(text, kToolkit);
  }
  auto operator<=>(const StderrLine&) const = default;
};
std::vector<StderrLine> stderr_lines(const std::string& text);

}  // namespace e2e
