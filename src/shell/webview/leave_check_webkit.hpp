#pragma once

// The close of a window whose view shows a page: the page is asked first
// (the engine's try-close runs its "beforeunload"), and its "leave this
// page?" question is put to the user as a native question of ours, so that
// its answer is known. A page's own close (window.close) takes only its view.
// Glue over LeaveCheck; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/leave_check.hpp"

namespace orvanel::shell::webview {

// The words of the engine's own question for a page that holds unsaved work
// (it asks the same for a navigation), and its buttons.
inline constexpr const char* kLeaveQuestion = "Are you sure you want to leave this page?";
inline constexpr const char* kStayAnswer = "Stay on Page";
inline constexpr const char* kLeaveAnswer = "Leave Page";

class LeaveGuard {
 public:
  explicit LeaveGuard(WebKitWebView* view);
  ~LeaveGuard();
  LeaveGuard(const LeaveGuard&) = delete;
  LeaveGuard& operator=(const LeaveGuard&) = delete;

  // The window is to close: `proceed` closes it, once the page has let it
  // go, did not answer in time, or is gone.
  void close_requested(std::function<void()> proceed);
  // The view is going: no more questions; a close under way proceeds.
  void stop();

 private:
  void carry_out(const LeaveCheck::Step& step);
  void ask();
  void drop_question();
  void answer_engine(bool leave);
  static void on_close(WebKitWebView*, gpointer self) noexcept;
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) noexcept;
  static void on_response(GtkDialog*, gint response, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  LeaveCheck check_;
  OwnedSource deadline_;
  std::function<void()> proceed_;
  std::unique_ptr<WebKitScriptDialog, CFree<webkit_script_dialog_unref>> dialog_;  // the engine's, while we ask
  GtkWidget* question_ = nullptr;  // our question, a toplevel of its own while shown
  SignalConnection close_, script_dialog_, response_;
};

}  // namespace orvanel::shell::webview
