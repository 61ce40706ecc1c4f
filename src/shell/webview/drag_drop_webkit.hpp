#pragma once

// Native file drags over a view: the window's, never the page's. GTK's drag
// signals become DragTracker's calls, what it answers is carried out, and the
// drag events it makes go to the view's listener. Glue over DragTracker; main
// thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/event_sink.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/webview/drag_drop.hpp"

namespace orvanel::shell::webview {

class FileDrags {
 public:
  // The drags over `view` go to `on_file_drop`, whose answer is what a drop
  // returns.
  FileDrags(WebKitWebView* view, std::function<bool(const FileDropEvent&)> on_file_drop);
  FileDrags(const FileDrags&) = delete;
  FileDrags& operator=(const FileDrags&) = delete;

 private:
  DragFacts facts(GdkDragContext* context) const;
  void send(const FileDropEvent& event, bool* answer = nullptr);
  static void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                               guint, gpointer self) noexcept;
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) noexcept;
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self) noexcept;
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) noexcept;

  std::function<bool(const FileDropEvent&)> on_file_drop_;
  DragTracker drag_;
  // The drag contexts the tracker's facts are told by; each is held, so that
  // its address names no other drag meanwhile.
  GObjectPtr<GdkDragContext> held_drop_;  // a drop that waits for its URI list
  guint held_drop_time_ = 0;
  GObjectPtr<GdkDragContext> ended_drop_;   // the last drop finished here
  GObjectPtr<GdkDragContext> listed_drag_;  // the last drag whose URI list came
  // The leave's look a loop turn later runs only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SignalConnection data_received_, motion_, drop_, leave_;
};

}  // namespace orvanel::shell::webview
