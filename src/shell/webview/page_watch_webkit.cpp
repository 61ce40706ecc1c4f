#include "shell/webview/page_watch_webkit.hpp"

#include <utility>

#include "shell/main_thread_gtk.hpp"
#include "shell/webview/offline.hpp"
#include "shell/webview/offline_webkit.hpp"
#include "shell/window/notice_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

// GTK's predefined response ids are all negative, so these positive ones cannot clash with them;
// on_bar_response ignores other values.
constexpr gint kWaitResponse = 1;
constexpr gint kReloadResponse = 2;
constexpr const char* kNotResponding = "The page is not responding.";

ProcessEnd process_end_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return ProcessEnd::MemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return ProcessEnd::Requested;
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return ProcessEnd::Crashed;
}

}  // namespace

PageWatch::PageWatch(WebKitWebView* view, GtkOverlay* overlay, std::string app_address, std::string app_name)
    : view_{view},
      overlay_{overlay},
      app_address_{std::move(app_address)},
      app_name_{std::move(app_name)},
      page_template_{compiled_in_page("recovery.html")} {
  // The handlers receive a bare `this`, so they must be disconnected before the object goes. Both
  // are connected ahead of the overlay check, so crashes are handled without an overlay too.
  terminated_ =
      SignalConnection{view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this)};
  responsive_ = SignalConnection{
      view, g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this)};
  if (overlay_ == nullptr) return;
  // Over the top of the page, never beside it: the page keeps its size, and
  // while the bar is hidden it takes no input either.
  bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(kNotResponding);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_show(label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label);
  // Plain labels, no mnemonics: for a mnemonic GTK (3.24.38) asks the seat
  // for its keyboard's keymap, a critical on a display without a seat (the
  // tests' headless weston). Mnemonics can come back once it no longer does.
  bar_wait_ = gtk_button_new_with_label("Wait");
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar_), bar_wait_, kWaitResponse);
  GtkWidget* reload = gtk_button_new_with_label("Reload");
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar_), reload, kReloadResponse);
  gtk_widget_show(bar_wait_);
  gtk_widget_show(reload);
  atk_object_set_name(gtk_widget_get_accessible(bar_), kNotResponding);
  gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  // A gtk_widget_show_all on a parent would otherwise reveal the bar early. It also skips the
  // bar's children, hence their separate show calls above.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_overlay_add_overlay(overlay_, bar_);
  bar_response_ = SignalConnection{bar_, g_signal_connect(bar_, "response", G_CALLBACK(on_bar_response), this)};
}

PageWatch::~PageWatch() { stop(); }

// Handlers and timer go before the widgets, so none of them runs on a half-dismantled object. A
// second call, as from the destructor, finds the pointers null.
void PageWatch::stop() {
  cancel_patience();
  terminated_.disconnect();
  responsive_.disconnect();
  bar_response_.disconnect();
  // Our widgets go with the view, so that nothing of theirs outlives this.
  if (native_ != nullptr) gtk_widget_destroy(std::exchange(native_, nullptr));
  if (bar_ != nullptr) gtk_widget_destroy(std::exchange(bar_, nullptr));
  bar_wait_ = nullptr;
  view_ = nullptr;
}

bool PageWatch::load_changed(WebKitLoadEvent event) { return recovery_.load_changed(stage_of(event)).own_document; }

void PageWatch::carry_out(const CrashRecovery::Step& step, ProcessEnd end) {
  if (view_ == nullptr) return;
  if (step.show_recovery_page) {
    // The machine is already in RecoveryRequested, so reporting the same end again moves it to
    // Native and returns show_native_message. The recursion stops there, as that step does not ask
    // for the recovery page.
    if (page_template_.empty()) {
      // No page of ours to show: the native message instead.
      carry_out(recovery_.process_ended(end), end);
      return;
    }
    // Under the application's address, with nothing else than its page
    // has: its "Reload" loads that address afresh.
    const std::string html = own_page(page_template_, app_name_, process_end_reason(end));
    webkit_web_view_load_alternate_html(view_, html.c_str(), app_address_.c_str(), app_address_.c_str());
  }
  if (step.show_native_message) show_native_message(end);
  if (step.hide_native_message) hide_native_message();
  if (step.load_application) load_application();
}

void PageWatch::carry_out(const HangWatch::Step& step) {
  if (view_ == nullptr) return;
  if (step.cancel) cancel_patience();
  if (step.arm) {
    cancel_patience();
    // The step from patience_over() only shows the bar; it never cancels or re-arms the timer
    // whose callback is running.
    patience_ = post_after(*step.arm, [this] { carry_out(hang_.patience_over()); });
  }
  if (step.hide_bar) hide_bar();
  if (step.show_bar) show_bar();
  if (step.reload) {
    // Through the engine, which reports it as requested: no recovery page.
    webkit_web_view_terminate_web_process(view_);
    load_application();
  }
}

void PageWatch::show_native_message(ProcessEnd end) {
  if (overlay_ == nullptr || native_ != nullptr) return;
  // The bar goes first because hide_bar may hand the focus to the view, which is hidden below; the
  // notice takes the focus last.
  hide_bar();
  // The ProcessEnd given in the button's callback has no effect: a native_reload step sets neither
  // flag that reads it.
  native_ = window::make_notice({app_name_, "The page stopped unexpectedly, and the window could not show it again.",
                                 std::string{process_end_reason(end)}, "Reload"},
                                [this] { carry_out(recovery_.native_reload(), ProcessEnd::Crashed); });
  gtk_overlay_add_overlay(overlay_, native_);
  // In place of the frozen last frame.
  gtk_widget_hide(GTK_WIDGET(view_));
  window::focus_notice(native_);
}

void PageWatch::hide_native_message() {
  if (native_ == nullptr) return;
  gtk_widget_destroy(std::exchange(native_, nullptr));
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void PageWatch::show_bar() {
  if (bar_ == nullptr) return;
  // Noted before "Wait" takes the focus, so that hide_bar can give it back to the page.
  focus_was_in_page_ = gtk_widget_has_focus(GTK_WIDGET(view_));
  gtk_widget_show(bar_);
  // The keys meant for the frozen page reach "Wait", which does no harm.
  gtk_widget_grab_focus(bar_wait_);
}

void PageWatch::hide_bar() {
  if (bar_ == nullptr || !gtk_widget_get_visible(bar_)) return;
  const bool had_focus = window::focus_within(bar_);
  gtk_widget_hide(bar_);
  if (had_focus || focus_was_in_page_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  focus_was_in_page_ = false;
}

void PageWatch::cancel_patience() { patience_.reset(); }

void PageWatch::load_application() { webkit_web_view_load_uri(view_, app_address_.c_str()); }

void PageWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
  auto* self = static_cast<PageWatch*>(data);
  const ProcessEnd end = process_end_of(reason);
  // The bar and its timer belong to the process that just ended, so they go before any replacement
  // is shown.
  self->carry_out(self->hang_.process_ended());
  self->carry_out(self->recovery_.process_ended(end), end);
}

void PageWatch::on_responsive(GObject*, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<PageWatch*>(data);
  if (self->view_ == nullptr) return;
  // A notify signal does not carry the new value, so it is read from the view.
  self->carry_out(self->hang_.responsiveness_changed(webkit_web_view_get_is_web_process_responsive(self->view_)));
}

void PageWatch::on_bar_response(GtkInfoBar*, gint response, gpointer data) noexcept {
  auto* self = static_cast<PageWatch*>(data);
  if (response == kWaitResponse) self->carry_out(self->hang_.wait());
  if (response == kReloadResponse) self->carry_out(self->hang_.reload());
}

}  // namespace orvanel::shell::webview
