#pragma once

// The web view of a window: its creation, settings and packing, and the
// rooms of the policies it applies (each in a file of its own, named after
// it), which it makes, holds and stops.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/event_sink.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/webview/automation_webkit.hpp"
#include "shell/webview/downloads/downloads_webkit.hpp"
#include "shell/webview/drag_drop_webkit.hpp"
#include "shell/webview/keys_webkit.hpp"
#include "shell/webview/leave_check_webkit.hpp"
#include "shell/webview/navigation.hpp"
#include "shell/webview/navigation_webkit.hpp"
#include "shell/webview/new_windows_webkit.hpp"
#include "shell/webview/offline_webkit.hpp"
#include "shell/webview/page_watch_webkit.hpp"
#include "shell/webview/scheme_webkit.hpp"
#include "shell/webview/script_messages_webkit.hpp"
#include "shell/webview/script_queue.hpp"
#include "shell/webview/side_buttons_webkit.hpp"
#include "shell/webview/spelling_webkit.hpp"
#include "shell/webview/tab_wrap_webkit.hpp"
#include "shell/webview/user_actions_webkit.hpp"
#include "shell/webview/view_definition.hpp"
#include "shell/webview/view_setup.hpp"
#include "shell/webview/web_context_webkit.hpp"
#include "shell/window/notice_stack_gtk.hpp"
#include "support/result.hpp"

namespace orvanel::shell::webview {

// Where the view reports what pages do. All called on the main thread.
struct WebViewHooks {
  // A native file drag over the view; the answer is what a drop returns.
  std::function<bool(const FileDropEvent&)> on_file_drop;
  // A text posted to the `ipc` script message handler, with the view's address.
  std::function<void(const std::string& text, const std::string& uri)> on_message;
  std::function<void(PageLoad, const std::string& uri)> on_page_load;
  // The widget is gone: the page closed it or its window went.
  std::function<void()> on_destroyed;
  NavigationRules navigation;
};

// Owned by the host (WebViewHost), and by nothing else: neither the widget
// nor any handler holds it. Every handler of the view and its rooms is
// disconnected when it goes, and work they post for later looks first
// whether its room is still there.
class WebView {
 public:
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const std::string& label() const { return label_; }
  // The widget; null once it was destroyed (window closed, page closed it).
  WebKitWebView* widget() const { return view_; }

  // Main thread. Runs `script` in the top frame; before the first page
  // committed it is queued and run right after that commit.
  void evaluate(std::string script);

  // Main thread. The view's window is to close: its page is asked first
  // (LeaveGuard), and `proceed` closes the window once it may go.
  void close_requested(std::function<void()> proceed);

 private:
  friend Result<std::shared_ptr<WebView>> create_webview(WebContextStore&, GtkWidget*, const WebViewDefinition&,
                                                         const std::vector<InitScript>&, SchemeTable, WebViewHooks);
  WebView() = default;
  WebKitWebView* construct(bool automation);
  void install_scripts(const std::vector<InitScript>& scripts);
  void run_script(const std::string& script);
  // Connects `handler` with this view as its data, for as long as both live.
  void connect(gpointer instance, const char* signal, GCallback handler);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static void on_first_commit(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;

  std::string label_;
  WebKitWebView* view_ = nullptr;  // owned by its container; cleared on "destroy"
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebContext> context_;
  WebContextStore* store_ = nullptr;
  std::function<void(PageLoad, const std::string& uri)> on_page_load_;
  std::function<void()> on_destroyed_;
  ScriptQueue queue_;
  // The rooms, made with the view. Those that borrow the widget are stopped
  // by its "destroy".
  std::unique_ptr<SpellingStart> spelling_;
  std::unique_ptr<ViewTabWrap> tab_wrap_;
  std::unique_ptr<ViewSideButtons> side_buttons_;
  std::unique_ptr<ScriptMessages> script_messages_;
  std::unique_ptr<FileDrags> drags_;            // null unless the view takes file drops
  std::unique_ptr<ViewAutomation> automation_;  // null unless WebDriver may drive it
  // Our offline page while the start address cannot be reached; null for
  // views that load no address.
  std::unique_ptr<OfflineGuard> offline_;
  // The recovery page after a crash and the bar over a page that hangs; null
  // for views that load no address.
  std::unique_ptr<PageWatch> watch_;
  // The desktop's keys over the page, with the find bar over its top; made
  // once the view is packed.
  std::unique_ptr<PageKeys> keys_;
  // What the user does on the page, which vouches for what it leads to.
  std::unique_ptr<ViewUserActions> user_actions_;
  // What the view tells the user over its page, its downloads, where its
  // pages may go, and the close of its window: made once the view is packed.
  std::shared_ptr<window::NoticeStack> notices_;
  std::unique_ptr<ViewDownloads> downloads_;
  std::unique_ptr<NavigationPolicy> navigation_;
  std::unique_ptr<NewWindows> new_windows_;
  std::unique_ptr<LeaveGuard> leave_;
  // Declared last: disconnected first.
  std::vector<SignalConnection> signals_;
};

// Main thread. Builds the view for `definition` inside `container` (the
// window's vertical box; the view goes into an overlay that fills it),
// installs the message shim and `bridge_scripts`, registers the schemes of
// `schemes` and loads the start address, keeping its storage in the
// definition's data directory, which the shell has made ready. Fails when the
// proxy address is unusable. The caller is the view's one owner.
Result<std::shared_ptr<WebView>> create_webview(WebContextStore& store, GtkWidget* container,
                                                const WebViewDefinition& definition,
                                                const std::vector<InitScript>& bridge_scripts, SchemeTable schemes,
                                                WebViewHooks hooks);

}  // namespace orvanel::shell::webview
