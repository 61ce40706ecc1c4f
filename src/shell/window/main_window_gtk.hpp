#pragma once

// The top-level window of a window definition. Glue; main thread only.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context/config.hpp"
#include "context/default_icon.hpp"
#include "shell/event_sink.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/window/event_loop_gtk.hpp"
#include "shell/window/placement.hpp"
#include "support/result.hpp"

namespace orvanel::shell::window {

inline constexpr const char* kWindowCreateFailed = "failed to create window";

// RGBA pixels of a window icon, rows tightly packed. Borrowed.
struct IconPixels {
  const unsigned char* rgba = nullptr;
  std::size_t length = 0;
  unsigned width = 0;
  unsigned height = 0;
};

class MainWindow : public std::enable_shared_from_this<MainWindow> {
 public:
  struct Hooks {
    EventLoop* loop = nullptr;        // borrowed; outlives every window
    WindowEventSink* sink = nullptr;  // borrowed; swappable through set_sink
    // Queued from `destroy`: the owner removes the window from its table.
    std::function<void(const std::string& label)> destroyed;
  };

  // Builds, places and shows the window of `definition` (label checks are
  // the caller's, who owns the window table). The icon must hold exactly
  // width x height x 4 bytes.
  static Result<std::shared_ptr<MainWindow>> create(const context::WindowConfig& definition, IconPixels icon,
                                                    Hooks hooks);

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const noexcept { return label_; }
  GtkWindow* gtk_window() const noexcept { return GTK_WINDOW(window_.get()); }
  // The web view's container: a vertical box, spacing 0, the window's only child.
  GtkBox* content_box() const noexcept { return content_; }
  guint window_id() const noexcept { return window_id_; }
  std::optional<context::Theme> theme() const noexcept { return theme_; }
  int scale_factor() const noexcept { return scale_factor_; }
  bool is_fullscreen() const noexcept { return fullscreen_; }
  bool is_maximized() const noexcept { return maximized_; }
  bool is_minimized() const noexcept { return minimized_; }

  void set_sink(WindowEventSink* sink) noexcept { hooks_.sink = sink; }

  // Asked before the window goes, once the sink has let a close request
  // proceed: the window's content may first ask its page whether it may be
  // left. It calls `proceed` when the window may go (later calls do nothing).
  using CloseGuard = std::function<void(std::function<void()> proceed)>;
  void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }

  // The close request of the close control or a `close` operation: offered
  // to the sink, then to the close guard, and unless held the window leaves
  // full screen and is destroyed.
  void request_close();
  void destroy();

  // Reports the position (root origin x scale) and then the inner size in
  // physical pixels, as measured now.
  void report_geometry();

  // Brings the window to the front and gives it focus, with the startup id
  // or time of the launch that asked for it when GTK was handed one.
  void present();

  // Shows a short notice in place of the window's content, as every native
  // message of ours (notice_gtk): an alert named `title` and described by
  // `text`, with `detail` under it when there is one; its last text takes
  // the keyboard focus (a selectable label, so that a screen reader reads it
  // and the keyboard reaches it).
  void show_notice(const std::string& title, const std::string& text, const std::string& detail = {});

  // Calls `painted` once, from the main loop, when GTK has drawn the window
  // for the first time since the display server put it on screen, and that
  // frame has reached the server; or after `deadline` when no such frame
  // came (a window hidden or never mapped). Not at all if the window goes first.
  void when_first_painted(std::function<void()> painted, std::chrono::milliseconds deadline);

 private:
  MainWindow() = default;
  // The build and its steps, in the order build runs them.
  Status build(const context::WindowConfig& definition, IconPixels icon);
  Status load_icon(IconPixels icon);
  Status create_widget(const context::WindowConfig& definition);
  void apply_default_size(const Placement& placement, const context::WindowConfig& definition);
  void apply_at_first_configure(const context::WindowConfig& definition);
  void apply_size_limits(const GeometryHints& limits);
  void apply_position(const Placement& placement, const context::WindowConfig& definition);
  void apply_transparency(const context::WindowConfig& definition);
  void add_content_box(const GeometryHints& limits);
  void apply_title_and_fullscreen(GdkDisplay* display, const context::WindowConfig& definition);
  void apply_visibility_and_decorations(GdkDisplay* display, const context::WindowConfig& definition);
  void apply_stacking(const context::WindowConfig& definition);
  void apply_desktop_theme();
  void show(const context::WindowConfig& definition);
  void apply_icon_and_hints(const context::WindowConfig& definition);
  void connect_handlers();
  void queue(std::function<void(MainWindow&)> work);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_first_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_first_draw(GtkWidget*, cairo_t*, gpointer self) noexcept;
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_drawn(GtkWidget*, cairo_t*, gpointer self) noexcept;
  static void on_after_paint(GdkFrameClock*, gpointer self) noexcept;
  void first_frame_done();

  Hooks hooks_;
  CloseGuard close_guard_;
  std::string label_;
  bool maximize_at_start_ = false;
  bool resizable_ = true;

  GObjectPtr<GdkPixbuf> icon_;
  GObjectPtr<GtkWidget> window_;  // our own reference; GTK ends it with gtk_widget_destroy
  GtkBox* content_ = nullptr;     // owned by the window
  guint window_id_ = 0;
  bool destroyed_ = false;

  std::optional<context::Theme> theme_;
  int scale_factor_ = 1;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool maximized_ = false;
  bool minimized_ = false;
  bool fullscreen_ = false;

  // The first frame on screen: who waits for it, and whether the server has
  // mapped the window yet.
  std::function<void()> painted_;
  bool mapped_on_screen_ = false;
  OwnedSource paint_deadline_;

  // Declared after window_: disconnected before our reference goes.
  SignalConnection first_configure_;
  SignalConnection first_draw_;
  SignalConnection map_event_, drawn_, after_paint_;
  SignalConnection delete_, destroy_, configure_, window_state_, focus_in_, focus_out_, scale_;
};

}  // namespace orvanel::shell::window
