#include "shell/window/main_window_gtk.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/fatal.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/window/color_scheme_gtk.hpp"
#include "shell/window/notice_gtk.hpp"
#include "shell/window/placement.hpp"

// The main window's GTK type: a GtkApplicationWindow whose key table is not
// rebuilt on a display without any seat. Attaching a window to the
// application queues such a rebuild, and on a seat-less Wayland compositor
// GTK then asks for the keymap of a keyboard that does not exist (a critical
// on standard error; seen with GTK 3.24.38 under the tests' headless weston).
// The table is otherwise built when the first key event arrives, so nothing
// is lost. The type can go once GTK asks for no keyboard where there is no
// seat.
struct OrvanelMainWindow {
  GtkApplicationWindow parent;
};
struct OrvanelMainWindowClass {
  GtkApplicationWindowClass parent_class;
};
G_DEFINE_TYPE(OrvanelMainWindow, orvanel_main_window, GTK_TYPE_APPLICATION_WINDOW)

static void orvanel_main_window_keys_changed(GtkWindow* window) {
  if (gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window))) == nullptr) return;
  auto* parent = GTK_WINDOW_CLASS(orvanel_main_window_parent_class);
  if (parent->keys_changed != nullptr) parent->keys_changed(window);
}

static void orvanel_main_window_class_init(OrvanelMainWindowClass* klass) {
  GTK_WINDOW_CLASS(klass)->keys_changed = orvanel_main_window_keys_changed;
}

static void orvanel_main_window_init(OrvanelMainWindow*) {}

namespace orvanel::shell::window {

namespace {

bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

// The display's monitors as the placement rules read them.
std::vector<MonitorArea> monitor_areas(GdkDisplay* display) {
  std::vector<MonitorArea> areas;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    areas.push_back({geometry.x, geometry.y, geometry.width, geometry.height, gdk_monitor_get_scale_factor(monitor)});
  }
  return areas;
}

// The number of the monitor containing the configured position; nothing
// without a position or when no monitor contains it.
std::optional<int> monitor_of_position(GdkDisplay* display, const context::WindowConfig& definition) {
  if (display == nullptr || !definition.x || !definition.y) return std::nullopt;
  const auto index = monitor_at(monitor_areas(display), *definition.x, *definition.y);
  if (!index) return std::nullopt;
  return static_cast<int>(*index);
}

// The monitor a window goes on: the one containing the position when there
// is one, else the primary monitor. Null when there is none.
GdkMonitor* choose_monitor(GdkDisplay* display, const context::WindowConfig& definition) {
  if (display == nullptr) return nullptr;
  if (definition.x && definition.y) {
    const auto number = monitor_of_position(display, definition);
    return number ? gdk_display_get_monitor(display, *number) : nullptr;
  }
  return gdk_display_get_primary_monitor(display);
}

// Where the window goes and whether it is shrunk, in physical pixels of the
// chosen monitor; nothing when it is neither centred nor kept inside its
// work area, or when there is no monitor.
Placement place(GdkDisplay* display, const context::WindowConfig& definition) {
  if (!definition.center && !prevents_overflow(definition)) return {};
  GdkMonitor* monitor = choose_monitor(display, definition);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return place_window(definition,
                      WorkArea{static_cast<double>(area.x), static_cast<double>(area.y),
                               static_cast<double>(area.width), static_cast<double>(area.height)},
                      gdk_monitor_get_scale_factor(monitor));
}

}  // namespace

Result<std::shared_ptr<MainWindow>> MainWindow::create(const context::WindowConfig& definition, IconPixels icon,
                                                       Hooks hooks) {
  assert_main_thread();
  std::shared_ptr<MainWindow> window{new MainWindow()};
  window->hooks_ = std::move(hooks);
  window->label_ = definition.label;
  if (Status built = window->build(definition, icon); !built) return built.error();
  return window;
}

MainWindow::~MainWindow() {
  // The connections go first (declared last); then our reference. A window
  // still alive here is destroyed as GTK wants toplevels to end.
  first_configure_.disconnect();
  first_draw_.disconnect();
  map_event_.disconnect();
  drawn_.disconnect();
  after_paint_.disconnect();
  paint_deadline_.reset();
  delete_.disconnect();
  destroy_.disconnect();
  configure_.disconnect();
  window_state_.disconnect();
  focus_in_.disconnect();
  focus_out_.disconnect();
  scale_.disconnect();
  if (window_ && !destroyed_) gtk_widget_destroy(window_.get());
}

// Each step configures the window before it is first shown; `show` comes
// late so that the window appears as configured.
Status MainWindow::build(const context::WindowConfig& definition, IconPixels icon) {
  // An unusable icon fails the build before any widget exists.
  if (Status loaded = load_icon(icon); !loaded) return loaded;
  GdkDisplay* display = gdk_display_get_default();
  // Placed first: the default size depends on it.
  const Placement placement = place(display, definition);
  if (Status made = create_widget(definition); !made) return made;
  apply_default_size(placement, definition);
  apply_at_first_configure(definition);
  // Whether the title bar offers to close the window.
  gtk_window_set_deletable(gtk_window(), definition.closable);
  const GeometryHints limits = geometry_hints(definition);
  apply_size_limits(limits);
  apply_position(placement, definition);
  apply_transparency(definition);
  add_content_box(limits);
  apply_title_and_fullscreen(display, definition);
  apply_visibility_and_decorations(display, definition);
  apply_stacking(definition);
  // Read before the window is shown, so that its first frame follows the desktop's scheme.
  apply_desktop_theme();
  // The map, and the theme variant that tells the window manager how to
  // frame the window, go to the display server now, not when the loop next
  // runs: the window comes up while the rest of its set-up goes on.
  if (definition.visible) gdk_display_flush(gdk_display_get_default());
  show(definition);
  connect_handlers();
  apply_icon_and_hints(definition);
  return ok_status();
}

Status MainWindow::load_icon(IconPixels icon) {
  // Validated here because GdkPixbuf reads it unchecked.
  if (icon.rgba == nullptr) return ok_status();
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.length != expected) {
    return Error{"invalid window icon: " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                 " RGBA needs " + std::to_string(expected) + " bytes, got " + std::to_string(icon.length)};
  }
  const int w = static_cast<int>(icon.width);
  const int h = static_cast<int>(icon.height);
  const int rowstride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  if (rowstride != w * 4) return Error{"invalid window icon: unexpected row stride"};
  GBytesPtr bytes{g_bytes_new_static(icon.rgba, icon.length)};
  icon_ = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, w, h, rowstride));
  if (!icon_) return Error{kWindowCreateFailed};
  return ok_status();
}

Status MainWindow::create_widget(const context::WindowConfig& definition) {
  GtkApplication* app = hooks_.loop != nullptr ? hooks_.loop->application() : nullptr;
  GtkWidget* raw = app != nullptr
                       ? GTK_WIDGET(g_object_new(orvanel_main_window_get_type(), "application", app, nullptr))
                       : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (raw == nullptr) return Error{kWindowCreateFailed};
  window_ = retain(raw);
  gtk_window_set_accept_focus(gtk_window(), definition.focus && definition.focusable);
  if (GTK_IS_APPLICATION_WINDOW(raw)) window_id_ = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(raw));
  scale_factor_ = gtk_widget_get_scale_factor(raw);
  return ok_status();
}

void MainWindow::apply_default_size(const Placement& placement, const context::WindowConfig& definition) {
  // Logical pixels: a size shrunk to the work area is physical.
  if (placement.size) {
    const double s = scale_factor_ > 0 ? scale_factor_ : 1;
    gtk_window_set_default_size(gtk_window(), to_i32(placement.size->width / s), to_i32(placement.size->height / s));
  } else {
    gtk_window_set_default_size(gtk_window(), to_i32(definition.width), to_i32(definition.height));
  }
}

void MainWindow::apply_at_first_configure(const context::WindowConfig& definition) {
  // Maximised and resizable take effect only once the window manager has the window.
  maximize_at_start_ = definition.maximized;
  resizable_ = definition.resizable;
  GtkWidget* raw = window_.get();
  first_configure_ =
      SignalConnection{raw, g_signal_connect(raw, "configure-event", G_CALLBACK(on_first_configure), this)};
}

void MainWindow::apply_size_limits(const GeometryHints& limits) {
  GdkGeometry geometry{};
  int mask = 0;
  if (limits.min) {
    geometry.min_width = limits.min->width;
    geometry.min_height = limits.min->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (limits.max) {
    geometry.max_width = limits.max->width;
    geometry.max_height = limits.max->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

void MainWindow::apply_position(const Placement& placement, const context::WindowConfig& definition) {
  // The centred position, else the configured one.
  if (placement.position) {
    gtk_window_move(gtk_window(), placement.position->x, placement.position->y);
  } else if (definition.x && definition.y) {
    gtk_window_move(gtk_window(), to_i32(*definition.x), to_i32(*definition.y));
  }
}

void MainWindow::apply_transparency(const context::WindowConfig& definition) {
  // An RGBA visual, with the page painting the background.
  if (!definition.transparent) return;
  GtkWidget* raw = window_.get();
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(raw))) gtk_widget_set_visual(raw, visual);
  gtk_widget_set_app_paintable(raw, TRUE);
}

void MainWindow::add_content_box(const GeometryHints& limits) {
  // Never smaller than the minimum: the page area keeps it on every display.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (const auto minimum = content_minimum(limits)) gtk_widget_set_size_request(box, minimum->width, minimum->height);
  gtk_container_add(GTK_CONTAINER(window_.get()), box);
  content_ = GTK_BOX(box);
}

void MainWindow::apply_title_and_fullscreen(GdkDisplay* display, const context::WindowConfig& definition) {
  // Full screen goes on the monitor of the configured position when there is one.
  gtk_window_set_title(gtk_window(), definition.title.c_str());
  if (!definition.fullscreen) return;
  if (const auto monitor = monitor_of_position(display, definition)) {
    gtk_window_fullscreen_on_monitor(gtk_window(), gtk_widget_get_screen(window_.get()), *monitor);
  } else {
    gtk_window_fullscreen(gtk_window());
  }
}

void MainWindow::apply_visibility_and_decorations(GdkDisplay* display, const context::WindowConfig& definition) {
  // On Wayland an empty title bar stands in for none.
  gtk_widget_set_visible(window_.get(), definition.visible);
  gtk_window_set_decorated(gtk_window(), definition.decorations);
  if (!definition.decorations && is_wayland(display)) gtk_window_set_titlebar(gtk_window(), gtk_event_box_new());
}

void MainWindow::apply_stacking(const context::WindowConfig& definition) {
  gtk_window_set_keep_below(gtk_window(), definition.always_on_bottom);
  gtk_window_set_keep_above(gtk_window(), definition.always_on_top);
  if (definition.visible_on_all_workspaces) gtk_window_stick(gtk_window());
}

void MainWindow::apply_desktop_theme() {
  // Blocking, bounded by the portal's time-out; no answer leaves the toolkit's setting and remembers no theme.
  theme_ = desktop_color_scheme();
  if (theme_) apply_theme(*theme_);
}

void MainWindow::show(const context::WindowConfig& definition) {
  GtkWidget* raw = window_.get();
  if (definition.visible) {
    gtk_widget_show_all(raw);
  } else {
    gtk_widget_hide(raw);
  }
  // A focusable window that must not take focus at start accepts it after its first frame.
  if (definition.focusable && !definition.focus) {
    first_draw_ = SignalConnection{raw, g_signal_connect(raw, "draw", G_CALLBACK(on_first_draw), this)};
  }
}

void MainWindow::apply_icon_and_hints(const context::WindowConfig& definition) {
  // Icon, task bar and pager hints, and the background colour.
  GtkWindow* w = gtk_window();
  if (icon_) gtk_window_set_icon(w, icon_.get());
  gtk_window_set_skip_taskbar_hint(w, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, definition.skip_taskbar);
  if (definition.background_color) {
    const auto& c = *definition.background_color;
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g, c.b, c.a / 255.0);
    GObjectPtr<GtkCssProvider> provider = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

void MainWindow::connect_handlers() {
  GtkWidget* raw = window_.get();
  delete_ = SignalConnection{raw, g_signal_connect(raw, "delete-event", G_CALLBACK(on_delete), this)};
  destroy_ = SignalConnection{raw, g_signal_connect(raw, "destroy", G_CALLBACK(on_destroy), this)};
  configure_ = SignalConnection{raw, g_signal_connect(raw, "configure-event", G_CALLBACK(on_configure), this)};
  window_state_ = SignalConnection{raw, g_signal_connect(raw, "window-state-event", G_CALLBACK(on_window_state), this)};
  focus_in_ = SignalConnection{raw, g_signal_connect(raw, "focus-in-event", G_CALLBACK(on_focus_in), this)};
  focus_out_ = SignalConnection{raw, g_signal_connect(raw, "focus-out-event", G_CALLBACK(on_focus_out), this)};
  scale_ = SignalConnection{raw, g_signal_connect(raw, "notify::scale-factor", G_CALLBACK(on_scale_factor), this)};
}

void MainWindow::queue(std::function<void(MainWindow&)> work) {
  if (hooks_.loop == nullptr) return;
  std::weak_ptr<MainWindow> weak = weak_from_this();
  hooks_.loop->enqueue(MainThreadTask{[weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  }});
}

void MainWindow::request_close() {
  if (destroyed_) return;
  if (hooks_.sink != nullptr && hooks_.sink->close_requested(label_)) return;  // a page holds it
  if (!close_guard_) {
    destroy();
    return;
  }
  close_guard_([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->destroy();
  });
}

void MainWindow::destroy() {
  if (destroyed_ || !window_) return;
  if (fullscreen_) gtk_window_unfullscreen(gtk_window());
  gtk_widget_destroy(window_.get());
}

void MainWindow::present() {
  if (!destroyed_) gtk_window_present(gtk_window());
}

void MainWindow::show_notice(const std::string& title, const std::string& text, const std::string& detail) {
  if (destroyed_ || content_ == nullptr) return;
  // Built as every native message of ours is: announced as an alert, the
  // keyboard on its text.
  GtkWidget* notice = make_notice({title, text, detail, ""});
  gtk_box_pack_start(content_, notice, TRUE, TRUE, 0);
  focus_notice(notice);
}

void MainWindow::report_geometry() {
  if (destroyed_ || hooks_.sink == nullptr) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window == nullptr) return;
  const int s = gtk_widget_get_scale_factor(window_.get());
  int x = 0, y = 0;
  gdk_window_get_root_origin(gdk_window, &x, &y);
  hooks_.sink->moved(label_, to_i32(static_cast<double>(x) * s), to_i32(static_cast<double>(y) * s));
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  hooks_.sink->resized(label_, static_cast<std::uint32_t>(std::max(0, width)) * static_cast<std::uint32_t>(s),
                       static_cast<std::uint32_t>(std::max(0, height)) * static_cast<std::uint32_t>(s));
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  // GTK never destroys the window itself: the close becomes a request.
  static_cast<MainWindow*>(data)->queue([](MainWindow& self) { self.request_close(); });
  return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  self->destroyed_ = true;
  self->content_ = nullptr;
  // A window that goes before its first frame has nobody waiting for it.
  self->map_event_.disconnect();
  self->drawn_.disconnect();
  self->after_paint_.disconnect();
  self->paint_deadline_.reset();
  self->painted_ = nullptr;
  if (self->hooks_.loop == nullptr) return;
  // The table entry is removed by the loop; `self` may be gone by then.
  std::string label = self->label_;
  auto destroyed = self->hooks_.destroyed;
  self->hooks_.loop->enqueue(MainThreadTask{[label = std::move(label), destroyed = std::move(destroyed)] {
    if (destroyed) destroyed(label);
  }});
}

gboolean MainWindow::on_first_configure(GtkWidget*, GdkEventConfigure*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  GtkWindow* w = self->gtk_window();
  const bool maximize = self->maximize_at_start_;
  const bool resizable = self->resizable_;
  self->first_configure_.disconnect();
  if (maximize) gtk_window_maximize(w);
  gtk_window_set_resizable(w, resizable);
  return FALSE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  self->x_ = event->x;
  self->y_ = event->y;
  self->width_ = event->width;
  self->height_ = event->height;
  self->queue([](MainWindow& window) { window.report_geometry(); });
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  const auto state = event->new_window_state;
  self->maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->minimized_ = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if ((event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) != 0) {
    self->queue([](MainWindow& window) { window.report_geometry(); });
  }
  return FALSE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  static_cast<MainWindow*>(data)->queue([](MainWindow& self) {
    if (self.hooks_.sink != nullptr) self.hooks_.sink->focus_changed(self.label_, true);
  });
  return FALSE;
}

gboolean MainWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  static_cast<MainWindow*>(data)->queue([](MainWindow& self) {
    if (self.hooks_.sink != nullptr) self.hooks_.sink->focus_changed(self.label_, false);
  });
  return FALSE;
}

void MainWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_) self->scale_factor_ = gtk_widget_get_scale_factor(self->window_.get());
}

gboolean MainWindow::on_first_draw(GtkWidget*, cairo_t*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  self->first_draw_.disconnect();
  gtk_window_set_accept_focus(self->gtk_window(), TRUE);
  return FALSE;
}

void MainWindow::when_first_painted(std::function<void()> painted, std::chrono::milliseconds deadline) {
  if (destroyed_ || !window_ || painted_) return;
  painted_ = std::move(painted);
  GtkWidget* raw = window_.get();
  // GTK may draw a window before the server maps it (a window manager maps
  // it later); such a frame is lost. The one that counts is drawn after the
  // map, in answer to the exposure that comes with it.
  map_event_ = SignalConnection{raw, g_signal_connect(raw, "map-event", G_CALLBACK(on_map_event), this)};
  drawn_ = SignalConnection{raw, g_signal_connect_after(raw, "draw", G_CALLBACK(on_drawn), this)};
  paint_deadline_ = post_after(deadline, [this] { first_frame_done(); });
}

gboolean MainWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  self->mapped_on_screen_ = true;
  self->map_event_.disconnect();
  return FALSE;
}

gboolean MainWindow::on_drawn(GtkWidget* widget, cairo_t*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  if (!self->mapped_on_screen_) return FALSE;
  self->drawn_.disconnect();
  // The frame is complete once the frame clock is past its paint phase.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) {
    self->first_frame_done();
    return FALSE;
  }
  self->after_paint_ =
      SignalConnection{clock, g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), self)};
  return FALSE;
}

void MainWindow::on_after_paint(GdkFrameClock*, gpointer data) noexcept {
  auto* self = static_cast<MainWindow*>(data);
  self->after_paint_.disconnect();
  // A round trip: the server has the frame before anything slow begins.
  gdk_display_sync(gtk_widget_get_display(self->window_.get()));
  self->first_frame_done();
}

void MainWindow::first_frame_done() {
  map_event_.disconnect();
  drawn_.disconnect();
  after_paint_.disconnect();
  paint_deadline_.reset();
  auto painted = std::exchange(painted_, nullptr);
  if (!painted) return;
  try {
    painted();
  } catch (...) {
    // Nothing may unwind into GTK, and a start that cannot go on must not
    // leave a window without its page.
    fatal_current_exception(SourceLocation::here(), "work on the main loop");
  }
}

}  // namespace orvanel::shell::window
