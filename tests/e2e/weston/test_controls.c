/* A weston module for the end-to-end tests: what a user does to a window
 * with the compositor's own controls, on a headless compositor that has no
 * seat to do it with.
 *
 *   SIGRTMIN+1  every client toplevel is asked to become 1x1 (xdg_toplevel
 *               configure), as a user dragging its corner far inwards
 *               would; the client then settles at its minimum size
 *   SIGRTMIN+2  every client toplevel is asked to close
 *               (xdg_toplevel.close), as a server-side close button would
 *
 * Signals weston leaves alone: weston 14 ends on SIGUSR2.
 *
 *   weston --modules=/path/to/weston_test_controls.so ...
 */
#include <signal.h>

#include <libweston/libweston.h>
/* libweston 10 (Debian 12) has the desktop interface in a library of its
 * own; the #else goes once Debian 12 is no longer tested. */
#if WESTON_DESKTOP_IN_LIBWESTON
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif

static int for_each_toplevel(struct weston_compositor *compositor, const char *what,
                             void (*act)(struct weston_desktop_surface *)) {
  struct weston_view *view;
  int count = 0;
  wl_list_for_each(view, &compositor->view_list, link) {
    if (!weston_surface_is_desktop_surface(view->surface)) continue;
    act(weston_surface_get_desktop_surface(view->surface));
    ++count;
  }
  weston_log("test-controls: %s %d toplevel(s)\n", what, count);
  return 0;
}

static void shrink(struct weston_desktop_surface *surface) { weston_desktop_surface_set_size(surface, 1, 1); }

static void close_surface(struct weston_desktop_surface *surface) { weston_desktop_surface_close(surface); }

static int on_shrink(int signal_number, void *data) {
  (void)signal_number;
  return for_each_toplevel(data, "asked to shrink", shrink);
}

static int on_close(int signal_number, void *data) {
  (void)signal_number;
  return for_each_toplevel(data, "asked to close", close_surface);
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
  struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
  (void)argc;
  (void)argv;
  if (wl_event_loop_add_signal(loop, SIGRTMIN + 1, on_shrink, compositor) == NULL) return -1;
  if (wl_event_loop_add_signal(loop, SIGRTMIN + 2, on_close, compositor) == NULL) return -1;
  return 0;
}
