// One desktop hand-off (src/shell/desktop/open_gtk.hpp) in a process of its
// own, for the glue tests: GIO reads the XDG directories and its desktop
// entries once per process, so each case gets a fresh one.
//
//   open_probe address|file|folder TARGET
//
// Calls open_address, open_file or show_in_folder with TARGET and a realized
// window of its own as the parent, and prints each report as a line
// ("Yes", "NoHandler", "Failed"). Exits 0 after the first report, once the
// work already queued has run; 1 when nothing came within 20 seconds.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "shell/desktop/open_gtk.hpp"
#include "shell/glib_ptr.hpp"

namespace {

using orvanel::shell::desktop::Handed;

const char* name_of(Handed handed) {
  switch (handed) {
    case Handed::Yes:
      return "Yes";
    case Handed::NoHandler:
      return "NoHandler";
    case Handed::Failed:
      return "Failed";
  }
  return "?";
}

gboolean keep_ticking(gpointer) noexcept { return G_SOURCE_CONTINUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: open_probe address|file|folder TARGET\n", stderr);
    return 2;
  }
  const std::string what = argv[1];
  const std::string target = argv[2];
  gtk_init_check(&argc, &argv);
  GtkWidget* window = gdk_display_get_default() != nullptr ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : nullptr;
  if (window != nullptr) gtk_widget_realize(window);

  int reports = 0;
  auto done = [&reports](Handed handed) {
    ++reports;
    std::printf("%s\n", name_of(handed));
    std::fflush(stdout);
  };
  namespace desktop = orvanel::shell::desktop;
  GtkWindow* parent = window != nullptr ? GTK_WINDOW(window) : nullptr;
  if (what == "address") {
    desktop::open_address(parent, target, done);
  } else if (what == "file") {
    desktop::open_file(parent, target, done);
  } else if (what == "folder") {
    desktop::show_in_folder(parent, target, done);
  } else {
    std::fputs("open_probe: address, file or folder\n", stderr);
    return 2;
  }

  // Wakes the loop now and then, so that the deadline is seen.
  orvanel::shell::GSourcePtr tick{g_timeout_source_new(100)};
  g_source_set_callback(tick.get(), keep_ticking, nullptr, nullptr);
  g_source_attach(tick.get(), nullptr);
  const orvanel::shell::OwnedSource ticking{std::move(tick)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reports == 0 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // A second report would come from work that is ready now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (window != nullptr) gtk_widget_destroy(window);
  return reports > 0 ? 0 : 1;
}
