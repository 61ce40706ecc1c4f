#include "shell/webview/drag_drop_webkit.hpp"

#include <string>
#include <utility>
#include <vector>

#include "shell/main_thread_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

GdkAtom uri_list_atom() {
  static const GdkAtom kUriList = gdk_atom_intern_static_string("text/uri-list");
  return kUriList;
}

}  // namespace

FileDrags::FileDrags(WebKitWebView* view, std::function<bool(const FileDropEvent&)> on_file_drop)
    : on_file_drop_{std::move(on_file_drop)} {
  data_received_ =
      SignalConnection{view, g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), this)};
  motion_ = SignalConnection{view, g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this)};
  drop_ = SignalConnection{view, g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this)};
  leave_ = SignalConnection{view, g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this)};
}

DragFacts FileDrags::facts(GdkDragContext* context) const {
  DragFacts drag;
  drag.offers_uri_list = g_list_find(gdk_drag_context_list_targets(context), uri_list_atom()) != nullptr;
  drag.list_came = listed_drag_.get() == context;
  drag.drop_held = held_drop_.get() == context;
  drag.drop_ended = ended_drop_.get() == context;
  return drag;
}

void FileDrags::send(const FileDropEvent& event, bool* answer) {
  if (!on_file_drop_) return;
  const bool result = on_file_drop_(event);
  if (answer) *answer = result;
}

void FileDrags::on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                 guint, gpointer data) noexcept {
  // Act on the URI-list data of file drops, whatever info number the
  // engine's target table gives it.
  if (gtk_selection_data_get_target(selection) != uri_list_atom()) return;
  auto* self = static_cast<FileDrags*>(data);
  const GStrvPtr uris{gtk_selection_data_get_uris(selection)};
  std::vector<std::string> list;
  for (gchar** u = uris.get(); u && *u; ++u) list.emplace_back(*u);
  auto answer = self->drag_.uri_list(list, self->facts(context));
  switch (answer.taken) {
    case DragTracker::ListAnswer::Taken::None:
      return;
    case DragTracker::ListAnswer::Taken::HeldDrop:
      gtk_drag_finish(context, answer.files ? TRUE : FALSE, FALSE, self->held_drop_time_);
      self->ended_drop_ = std::move(self->held_drop_);
      break;
    case DragTracker::ListAnswer::Taken::Listed:
      self->listed_drag_ = retain(context);
      break;
  }
  for (const auto& event : answer.events) self->send(event);
}

gboolean FileDrags::on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) noexcept {
  auto* self = static_cast<FileDrags*>(data);
  if (auto event = self->drag_.motion(x, y)) self->send(*event);
  return FALSE;
}

void FileDrags::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) noexcept {
  auto* self = static_cast<FileDrags*>(data);
  if (!self->drag_.leave()) return;
  // GTK reports a leave right before a drop too: wait a loop turn to see.
  post_later(LoopTurn::AfterEvents, [self, alive = std::weak_ptr<bool>(self->alive_)] {
    if (!alive.lock()) return;
    if (auto event = self->drag_.idle_callback()) self->send(*event);
  });
}

gboolean FileDrags::on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer data) noexcept {
  auto* self = static_cast<FileDrags*>(data);
  auto answer = self->drag_.drop(x, y, self->facts(context));
  if (answer.await_data) {
    // Dropped before the list came: held until it does, and asked for, in
    // case the engine never did.
    self->held_drop_ = retain(context);
    self->held_drop_time_ = time;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  }
  if (!answer.proceed) return FALSE;
  gdk_drop_finish(context, TRUE, time);
  self->ended_drop_ = retain(context);
  bool result = true;
  self->send(answer.event, &result);
  return result ? TRUE : FALSE;
}

}  // namespace orvanel::shell::webview
