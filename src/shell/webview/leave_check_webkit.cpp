#include "shell/webview/leave_check_webkit.hpp"

#include <utility>

#include "shell/main_thread_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

LeaveGuard::LeaveGuard(WebKitWebView* view) : view_{view} {
  close_ = SignalConnection{view, g_signal_connect(view, "close", G_CALLBACK(on_close), this)};
  script_dialog_ = SignalConnection{view, g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this)};
}

LeaveGuard::~LeaveGuard() { stop(); }

void LeaveGuard::stop() {
  close_.disconnect();
  script_dialog_.disconnect();
  deadline_.reset();
  drop_question();
  view_ = nullptr;
  // The window's close goes on without the page.
  if (auto proceed = std::exchange(proceed_, {})) post_later(LoopTurn::AfterEvents, std::move(proceed));
}

void LeaveGuard::close_requested(std::function<void()> proceed) {
  proceed_ = std::move(proceed);
  carry_out(check_.close_requested(view_ != nullptr));
}

void LeaveGuard::carry_out(const LeaveCheck::Step& step) {
  if (step.try_close && view_ != nullptr) webkit_web_view_try_close(view_);
  if (step.arm) deadline_ = post_after(*step.arm, [this] { carry_out(check_.deadline_passed()); });
  if (step.disarm) deadline_.reset();
  if (step.show_question) ask();
  if (step.present_question && question_ != nullptr) gtk_window_present(GTK_WINDOW(question_));
  if (step.answer) answer_engine(*step.answer);
  if (step.close_window) {
    drop_question();
    // Last: it destroys the window and its view, which stops this.
    if (auto proceed = std::exchange(proceed_, {})) proceed();
    return;
  }
  if (step.close_view && view_ != nullptr) gtk_widget_destroy(GTK_WIDGET(view_));
}

void LeaveGuard::ask() {
  GtkWindow* parent = window::window_of(GTK_WIDGET(view_));
  question_ = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                     GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kLeaveQuestion);
  if (parent != nullptr) gtk_window_set_title(GTK_WINDOW(question_), gtk_window_get_title(parent));
  // Plain labels, no mnemonics: for a mnemonic GTK (3.24.38) asks the seat
  // for its keyboard's keymap, a critical on a display without a seat (the
  // tests' headless weston). Mnemonics can come back once it no longer does.
  GtkWidget* stay = gtk_button_new_with_label(kStayAnswer);
  gtk_dialog_add_action_widget(GTK_DIALOG(question_), stay, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_action_widget(GTK_DIALOG(question_), gtk_button_new_with_label(kLeaveAnswer), GTK_RESPONSE_ACCEPT);
  // Enter keeps the page: losing work takes a deliberate choice.
  gtk_widget_set_can_default(stay, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_CANCEL);
  response_ = SignalConnection{question_, g_signal_connect(question_, "response", G_CALLBACK(on_response), this)};
  gtk_widget_show_all(question_);
}

void LeaveGuard::drop_question() {
  response_.disconnect();
  if (question_ != nullptr) gtk_widget_destroy(std::exchange(question_, nullptr));
  // An engine's question still open is answered: the page stays unless the
  // window goes, which takes it anyway.
  answer_engine(false);
}

void LeaveGuard::answer_engine(bool leave) {
  if (!dialog_) return;
  webkit_script_dialog_confirm_set_confirmed(dialog_.get(), leave ? TRUE : FALSE);
  webkit_script_dialog_close(dialog_.get());
  dialog_.reset();
}

void LeaveGuard::on_close(WebKitWebView*, gpointer data) noexcept {
  auto* self = static_cast<LeaveGuard*>(data);
  self->carry_out(self->check_.view_closed());
}

gboolean LeaveGuard::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  auto* self = static_cast<LeaveGuard*>(data);
  const auto question = self->check_.page_asks();
  // A navigation's question is the engine's own to put.
  if (!question.ours) return FALSE;
  self->answer_engine(false);
  self->dialog_.reset(webkit_script_dialog_ref(dialog));
  self->carry_out(question.step);
  return TRUE;
}

void LeaveGuard::on_response(GtkDialog*, gint response, gpointer data) noexcept {
  auto* self = static_cast<LeaveGuard*>(data);
  self->response_.disconnect();
  if (self->question_ != nullptr) gtk_widget_destroy(std::exchange(self->question_, nullptr));
  self->carry_out(self->check_.answered(response == GTK_RESPONSE_ACCEPT));
}

}  // namespace orvanel::shell::webview
