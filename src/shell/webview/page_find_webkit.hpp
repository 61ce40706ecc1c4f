#pragma once

// Find in the page: the find bar over it (window::FindBar) searching with the
// engine's find controller, case-insensitive and round the end, as the user
// types, and saying where it is among the matches (window::FindMatches).
// Closing it clears the highlights and gives the keyboard back to the page
// where it was; a page that loads anew closes it. Glue; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/glib_ptr.hpp"
#include "shell/window/find_bar_gtk.hpp"
#include "shell/window/find_matches.hpp"

namespace orvanel::shell::webview {

class PageFind {
 public:
  // For `view`, the main child of `overlay` (which is to hold the bar; none,
  // no bar). `key` is offered the keys pressed in the bar.
  PageFind(WebKitWebView* view, GtkOverlay* overlay, std::function<bool(const GdkEventKey&)> key);
  PageFind(const PageFind&) = delete;
  PageFind& operator=(const PageFind&) = delete;

  // Opens the bar (or gives it the keyboard again), searching for its text.
  void open();
  // The next or previous match; with the bar closed, opens it.
  void next();
  void previous();
  // Closes the bar; `give_back`: the page's field it came from gets its
  // caret back.
  void close(bool give_back);
  bool is_open() const { return bar_ && bar_->is_open(); }
  // The user clicked or typed in the page: the engine's place among the
  // matches is theirs now.
  void page_input();
  // The view is going.
  void stop();

 private:
  void search(const std::string& text);
  void show_status();
  void run_in_page(const char* call);
  static void on_found(WebKitFindController*, guint count, gpointer self) noexcept;
  static void on_failed(WebKitFindController*, gpointer self) noexcept;
  static void on_counted(WebKitFindController*, guint count, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

  WebKitWebView* view_;           // borrowed; null once stopped
  WebKitFindController* finder_;  // the view's
  window::FindMatches matches_;
  // Whether closing gives a field of the page its caret back: the keyboard
  // was in the page when the bar opened, and the user has not moved it there since.
  bool give_back_ = false;
  GtkOverlay* overlay_;  // borrowed: the view's parent
  std::function<bool(const GdkEventKey&)> key_;
  // Made when first opened: a text field asks for the keyboard's keymap,
  // which on a display without a keyboard is a critical (GTK 3.24.38 under
  // the tests' headless weston), and a window that never finds in its page
  // has no use for one.
  std::unique_ptr<window::FindBar> bar_;
  SignalConnection found_, failed_, counted_, load_changed_;
};

}  // namespace orvanel::shell::webview
