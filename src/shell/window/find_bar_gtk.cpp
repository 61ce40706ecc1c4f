#include "shell/window/find_bar_gtk.hpp"

#include <utility>

#include "shell/window/notice_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::window {

namespace {

// An icon button that leaves the keyboard where it is when clicked: a click
// on "Next match" keeps it in the field, for the next word typed.
GtkWidget* bar_button(const char* icon, const char* name, std::function<void()> run) {
  GtkWidget* button = on_click(gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON), std::move(run));
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(button, name);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  return button;
}

// The owner's hooks run from GTK's handlers, where nothing may unwind: a
// hook that throws has done nothing (a key it throws on is not taken).
void run(const std::function<void()>& hook) noexcept {
  try {
    if (hook) hook();
  } catch (...) {
  }
}

}  // namespace

FindBar::FindBar(GtkOverlay* overlay, Hooks hooks) : hooks_{std::move(hooks)} {
  frame_ = retain(gtk_frame_new(nullptr));
  GtkWidget* frame = frame_.get();
  // Like the notices, over the page rather than beside it (the page keeps
  // its size), at its top and only as wide as the bar: the rest of the page
  // keeps its input.
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
  gtk_widget_set_halign(frame, GTK_ALIGN_END);
  gtk_widget_set_valign(frame, GTK_ALIGN_START);
  gtk_widget_set_margin_end(frame, 12);
  gtk_widget_set_no_show_all(frame, TRUE);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_add(GTK_CONTAINER(frame), line);

  field_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(field_), 24);
  gtk_entry_set_placeholder_text(GTK_ENTRY(field_), kFindBarName);
  gtk_box_pack_start(GTK_BOX(line), field_, TRUE, TRUE, 0);
  status_ = gtk_label_new(nullptr);
  // Wide enough for "999 of 1000": the buttons stay put as it changes.
  gtk_label_set_width_chars(GTK_LABEL(status_), 11);
  gtk_style_context_add_class(gtk_widget_get_style_context(status_), "dim-label");
  gtk_box_pack_start(GTK_BOX(line), status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), bar_button("go-up-symbolic", kFindPreviousName, [this] { run(hooks_.previous); }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), bar_button("go-down-symbolic", kFindNextName, [this] { run(hooks_.next); }), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), bar_button("window-close-symbolic", kFindCloseName, [this] { run(hooks_.close); }),
                     FALSE, FALSE, 0);
  gtk_widget_show_all(line);

  AtkObject* bar = gtk_widget_get_accessible(frame);
  atk_object_set_role(bar, ATK_ROLE_TOOL_BAR);
  atk_object_set_name(bar, kFindBarName);
  AtkObject* field = gtk_widget_get_accessible(field_);
  AtkObject* status = gtk_widget_get_accessible(status_);
  atk_object_set_name(field, kFindBarName);
  atk_object_set_role(status, ATK_ROLE_STATUSBAR);
  atk_object_add_relationship(field, ATK_RELATION_DESCRIBED_BY, status);
  atk_object_add_relationship(status, ATK_RELATION_DESCRIPTION_FOR, field);

  destroyed_ = SignalConnection{frame, g_signal_connect(frame, "destroy", G_CALLBACK(on_destroyed), this)};
  // Ahead of the field's own handling (its Escape, Enter and Ctrl+G), and
  // for the keys its buttons leave alone.
  field_key_ = SignalConnection{field_, g_signal_connect(field_, "key-press-event", G_CALLBACK(on_field_key), this)};
  bar_key_ = SignalConnection{frame, g_signal_connect(frame, "key-press-event", G_CALLBACK(on_bar_key), this)};
  changed_ = SignalConnection{field_, g_signal_connect(field_, "search-changed", G_CALLBACK(on_changed), this)};
  if (overlay != nullptr) gtk_overlay_add_overlay(overlay, frame);
}

FindBar::~FindBar() {
  destroyed_.disconnect();
  field_key_.disconnect();
  bar_key_.disconnect();
  changed_.disconnect();
  if (!gone_) gtk_widget_destroy(frame_.get());
}

void FindBar::open() {
  if (gone_) return;
  gtk_widget_show(frame_.get());
  gtk_widget_grab_focus(field_);
  gtk_editable_select_region(GTK_EDITABLE(field_), 0, -1);
}

bool FindBar::close() {
  if (gone_ || !is_open()) return false;
  const bool had_focus = focus_within(frame_.get());
  gtk_widget_hide(frame_.get());
  GtkWidget* overlay = gtk_widget_get_parent(frame_.get());
  if (overlay == nullptr) return false;
  if (had_focus) {
    if (GtkWidget* page = GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr) {
      gtk_widget_grab_focus(page);
    }
  }
  // The web view under the bar does not draw again by itself where the bar
  // uncovers it (WebKitGTK 2.50, as under the notices): the overlay is drawn
  // anew, until the engine redraws what an overlay child uncovers.
  gtk_widget_queue_draw(overlay);
  return had_focus;
}

bool FindBar::is_open() const { return !gone_ && gtk_widget_get_visible(frame_.get()); }

std::string FindBar::text() const {
  if (gone_) return "";
  const char* text = gtk_entry_get_text(GTK_ENTRY(field_));
  return text != nullptr ? text : "";
}

void FindBar::set_status(const std::string& status) {
  if (gone_) return;
  gtk_label_set_text(GTK_LABEL(status_), status.c_str());
  // The field's description is what a screen reader reads out as it changes
  // while the keyboard is on the field.
  atk_object_set_description(gtk_widget_get_accessible(field_), status.c_str());
}

bool FindBar::key(const GdkEventKey& event) noexcept {
  try {
    return hooks_.key && hooks_.key(event);
  } catch (...) {
    return false;
  }
}

gboolean FindBar::on_field_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return static_cast<FindBar*>(data)->key(*event) ? TRUE : FALSE;
}

gboolean FindBar::on_bar_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  // The field's keys were offered before its own handling already.
  if (gtk_widget_has_focus(self->field_)) return FALSE;
  return self->key(*event) ? TRUE : FALSE;
}

void FindBar::on_changed(GtkSearchEntry*, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  const std::string text = self->text();
  run([self, &text] {
    if (self->hooks_.search) self->hooks_.search(text);
  });
}

void FindBar::on_destroyed(GtkWidget*, gpointer data) noexcept {
  // The overlay went, and its children with it: nothing of ours to touch.
  auto* self = static_cast<FindBar*>(data);
  self->gone_ = true;
  self->field_ = nullptr;
  self->status_ = nullptr;
}

}  // namespace orvanel::shell::window
