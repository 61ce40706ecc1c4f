#include "shell/window/notice_stack_gtk.hpp"

#include <iterator>
#include <utility>

#include "shell/main_thread_gtk.hpp"
#include "shell/window/notice_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::window {

namespace {

// A notice whose time is up while the keyboard is on it waits this much longer.
constexpr std::chrono::milliseconds kFocusedGrace{3000};

void set_bar(GtkWidget* bar, double fraction) {
  if (fraction < 0) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
  } else {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), fraction > 1 ? 1 : fraction);
  }
}

}  // namespace

NoticeStack::NoticeStack(GtkOverlay* overlay) {
  box_ = retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6));
  GtkWidget* box = box_.get();
  // Over the bottom of the page, only as wide as its notices: the rest of
  // the page keeps its input.
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(box, 12);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_no_show_all(box, TRUE);
  waiting_line_ = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(waiting_line_), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), waiting_line_, FALSE, FALSE, 0);
  box_destroyed_ = SignalConnection{box, g_signal_connect(box, "destroy", G_CALLBACK(on_box_destroyed), this)};
  if (overlay != nullptr) gtk_overlay_add_overlay(overlay, box);
}

NoticeStack::~NoticeStack() {
  for (auto& [id, notice] : notices_) {
    notice.expiry.reset();
    notice.release.reset();
  }
  box_destroyed_.disconnect();
  if (!gone_) gtk_widget_destroy(box_.get());
}

NoticeStack::Id NoticeStack::show(NoticeContent content) {
  const Id id = next_id_++;
  Notice& notice = notices_[id];
  notice.content = std::move(content);
  notice.shown_at = std::chrono::steady_clock::now();
  keep_within_bound();
  relayout();
  return id;
}

void NoticeStack::keep_within_bound() {
  std::vector<bool> goes_by_itself;
  std::vector<Id> ids;
  for (const auto& [id, notice] : notices_) {
    ids.push_back(id);
    goes_by_itself.push_back(notice.content.lifetime.has_value());
  }
  for (const std::size_t at : notices_to_drop(goes_by_itself, kMaxStoredNotices)) {
    const auto found = notices_.find(ids[at]);
    drop_row(found->second);
    notices_.erase(found);
  }
}

void NoticeStack::update(Id id, NoticeContent content) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  Notice& notice = found->second;
  const bool had_focus = notice.row != nullptr && focus_within(notice.row);
  notice.content = std::move(content);
  // A new row, not a changed one: screen readers announce an alert when it
  // appears, not when its text changes.
  if (notice.row != nullptr) {
    drop_row(notice);
    build_row(id, notice);
    gtk_box_reorder_child(GTK_BOX(box_.get()), notice.row, -1);
    relayout();
    if (had_focus) focus(id);
  }
}

void NoticeStack::set_progress(Id id, double fraction) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  found->second.content.progress = fraction;
  if (found->second.bar != nullptr) set_bar(found->second.bar, fraction);
}

void NoticeStack::set_text(Id id, const std::string& text) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  Notice& notice = found->second;
  notice.content.text = text;
  if (notice.row == nullptr) return;
  gtk_label_set_text(GTK_LABEL(notice.label), text.c_str());
  atk_object_set_name(gtk_widget_get_accessible(notice.row), text.c_str());
}

void NoticeStack::remove(Id id) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  drop_row(found->second);
  notices_.erase(found);
  relayout();
}

void NoticeStack::focus(Id id) {
  const auto found = notices_.find(id);
  if (found == notices_.end() || found->second.row == nullptr) return;
  gtk_widget_child_focus(found->second.row, GTK_DIR_TAB_FORWARD);
}

void NoticeStack::build_row(Id id, Notice& notice) {
  if (gone_) return;
  GtkWidget* row = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), "app-notification");
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_add(GTK_CONTAINER(row), line);

  GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_valign(words, GTK_ALIGN_CENTER);
  GtkWidget* label = gtk_label_new(notice.content.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(words), label, FALSE, FALSE, 0);
  notice.label = label;
  notice.bar = nullptr;
  if (notice.content.progress) {
    notice.bar = gtk_progress_bar_new();
    set_bar(notice.bar, *notice.content.progress);
    gtk_box_pack_start(GTK_BOX(words), notice.bar, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(line), words, TRUE, TRUE, 0);

  notice.actions.clear();
  const auto held = notice.shown_at + notice.content.hold_actions - std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < notice.content.actions.size(); ++i) {
    // Plain labels, no mnemonics: for a mnemonic GTK (3.24.38) asks the seat
    // for its keyboard's keymap, a critical on a display without a seat (the
    // tests' headless weston). Mnemonics can come back once it no longer does.
    GtkWidget* action =
        on_click(gtk_button_new_with_label(notice.content.actions[i].label.c_str()), [this, id, i] { act(id, i); });
    gtk_widget_set_valign(action, GTK_ALIGN_CENTER);
    gtk_widget_set_sensitive(action, held <= held.zero());
    gtk_box_pack_start(GTK_BOX(line), action, FALSE, FALSE, 0);
    notice.actions.push_back(action);
  }
  notice.release.reset();
  if (held > held.zero()) {
    notice.release = post_after(std::chrono::ceil<std::chrono::milliseconds>(held), [this, id] {
      const auto found = notices_.find(id);
      if (found == notices_.end()) return;
      for (GtkWidget* action : found->second.actions) gtk_widget_set_sensitive(action, TRUE);
    });
  }
  GtkWidget* close = on_click(gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON),
                              [this, id] { dismiss(id); });
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(close, "Dismiss");
  atk_object_set_name(gtk_widget_get_accessible(close), "Dismiss");
  gtk_box_pack_start(GTK_BOX(line), close, FALSE, FALSE, 0);

  AtkObject* accessible = gtk_widget_get_accessible(row);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, notice.content.text.c_str());
  g_signal_connect(row, "key-press-event", G_CALLBACK(on_key), this);
  g_object_set_data(G_OBJECT(row), "orvanel-notice-id", GUINT_TO_POINTER(id));

  gtk_box_pack_start(GTK_BOX(box_.get()), row, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  notice.row = row;
  arm_expiry(id, notice);
}

void NoticeStack::drop_row(Notice& notice) {
  notice.expiry.reset();
  notice.release.reset();
  if (notice.row == nullptr) return;
  GtkWidget* row = std::exchange(notice.row, nullptr);
  notice.label = nullptr;
  notice.bar = nullptr;
  notice.actions.clear();
  if (gone_) return;
  // The keyboard goes back to the page rather than to nowhere.
  const bool had_focus = focus_within(row);
  gtk_widget_destroy(row);
  if (had_focus) {
    GtkWidget* overlay = gtk_widget_get_parent(box_.get());
    GtkWidget* page = GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
    if (page != nullptr) gtk_widget_grab_focus(page);
  }
}

void NoticeStack::arm_expiry(Id id, Notice& notice) {
  notice.expiry.reset();
  if (!notice.content.lifetime) return;
  notice.expiry = post_after(*notice.content.lifetime, [this, id] { expire(id); });
}

void NoticeStack::expire(Id id) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  Notice& notice = found->second;
  if (notice.row != nullptr && focus_within(notice.row)) {
    notice.expiry = post_after(kFocusedGrace, [this, id] { expire(id); });
    return;
  }
  remove(id);
}

void NoticeStack::dismiss(Id id) {
  const auto found = notices_.find(id);
  if (found == notices_.end()) return;
  auto dismissed = std::move(found->second.content.on_dismissed);
  remove(id);
  if (dismissed) dismissed();
}

void NoticeStack::act(Id id, std::size_t action) {
  const auto found = notices_.find(id);
  if (found == notices_.end() || action >= found->second.content.actions.size()) return;
  auto run = std::move(found->second.content.actions[action].run);
  remove(id);
  if (run) run();
}

void NoticeStack::relayout() {
  if (gone_) return;
  // The newest are shown; older ones wait (with their time stopped).
  std::size_t shown = 0;
  std::size_t waiting = 0;
  for (auto it = notices_.rbegin(); it != notices_.rend(); ++it) {
    Notice& notice = it->second;
    if (shown < kMaxShownNotices) {
      if (notice.row == nullptr) build_row(it->first, notice);
      ++shown;
    } else {
      drop_row(notice);
      ++waiting;
    }
  }
  // Shown oldest at the top, newest at the bottom, under the count.
  int position = 1;
  for (auto& [id, notice] : notices_) {
    if (notice.row != nullptr) gtk_box_reorder_child(GTK_BOX(box_.get()), notice.row, position++);
  }
  if (waiting > 0) {
    const std::string text = waiting == 1 ? "1 more notice" : std::to_string(waiting) + " more notices";
    gtk_label_set_text(GTK_LABEL(waiting_line_), text.c_str());
    gtk_widget_show(waiting_line_);
  } else {
    gtk_widget_hide(waiting_line_);
  }
  gtk_widget_set_visible(box_.get(), !notices_.empty());
  // The web view under the stack does not draw again by itself where a
  // shrinking stack uncovers it (WebKitGTK 2.50: the window's background
  // shows there until the page changes): the whole overlay is drawn anew,
  // until the engine redraws what an overlay child uncovers.
  if (GtkWidget* overlay = gtk_widget_get_parent(box_.get())) gtk_widget_queue_draw(overlay);
}

void NoticeStack::on_box_destroyed(GtkWidget*, gpointer data) noexcept {
  // The overlay went, and its children with it: nothing of ours to touch.
  auto* self = static_cast<NoticeStack*>(data);
  self->gone_ = true;
  self->waiting_line_ = nullptr;
  for (auto& [id, notice] : self->notices_) {
    notice.row = nullptr;
    notice.label = nullptr;
    notice.bar = nullptr;
    notice.actions.clear();
    notice.expiry.reset();
    notice.release.reset();
  }
}

gboolean NoticeStack::on_key(GtkWidget* row, GdkEventKey* event, gpointer data) noexcept {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  const auto id = static_cast<Id>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(row), "orvanel-notice-id")));
  static_cast<NoticeStack*>(data)->dismiss(id);
  return TRUE;
}

}  // namespace orvanel::shell::window
