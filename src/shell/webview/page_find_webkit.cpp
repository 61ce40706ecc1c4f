#include "shell/webview/page_find_webkit.hpp"

#include <cstring>
#include <utility>

#include "shell/webview/keys.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

PageFind::PageFind(WebKitWebView* view, GtkOverlay* overlay, std::function<bool(const GdkEventKey&)> key)
    : view_{view}, finder_{webkit_web_view_get_find_controller(view)}, overlay_{overlay}, key_{std::move(key)} {
  found_ = SignalConnection{finder_, g_signal_connect(finder_, "found-text", G_CALLBACK(on_found), this)};
  failed_ = SignalConnection{finder_, g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this)};
  counted_ = SignalConnection{finder_, g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this)};
  load_changed_ = SignalConnection{view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this)};
}

void PageFind::open() {
  if (overlay_ == nullptr || view_ == nullptr) return;
  if (!bar_) {
    window::FindBar::Hooks hooks;
    hooks.search = [this](const std::string& text) { search(text); };
    hooks.next = [this] { next(); };
    hooks.previous = [this] { previous(); };
    hooks.close = [this] { close(true); };
    hooks.key = key_;
    bar_ = std::make_unique<window::FindBar>(overlay_, std::move(hooks));
  }
  const bool was_open = bar_->is_open();
  // From the page: what had its keyboard gets it back when the bar closes.
  if (window::focus_within(GTK_WIDGET(view_))) {
    give_back_ = true;
    run_in_page("orvanelFind.keep()");
  }
  bar_->open();
  // Opened again: its text, still there, is searched afresh.
  if (!was_open) search(bar_->text());
}

void PageFind::next() {
  if (!is_open()) {
    open();
    return;
  }
  if (matches_.next()) webkit_find_controller_search_next(finder_);
}

void PageFind::previous() {
  if (!is_open()) {
    open();
    return;
  }
  if (matches_.previous()) webkit_find_controller_search_previous(finder_);
}

void PageFind::close(bool give_back) {
  if (!is_open()) return;
  // Answers still on their way are for a search that is over.
  matches_.search("");
  webkit_find_controller_search_finish(finder_);
  const bool had_keyboard = bar_->close();
  if (had_keyboard && give_back && give_back_) run_in_page("orvanelFind.giveBack()");
  give_back_ = false;
}

void PageFind::page_input() {
  if (!is_open()) return;
  give_back_ = false;
  matches_.position_lost();
  show_status();
}

void PageFind::stop() {
  found_.disconnect();
  failed_.disconnect();
  counted_.disconnect();
  load_changed_.disconnect();
  bar_.reset();
  overlay_ = nullptr;
  view_ = nullptr;
}

void PageFind::search(const std::string& text) {
  if (view_ == nullptr) return;
  if (matches_.search(text)) {
    // Counted from the top of the page: the engine starts from the
    // selection, which goes first.
    run_in_page("orvanelFind.fromTop()");
    webkit_find_controller_search(finder_, text.c_str(), kFindOptions, window::FindMatches::kMaxCounted);
    webkit_find_controller_count_matches(finder_, text.c_str(), kFindOptions, window::FindMatches::kMaxCounted);
  } else {
    webkit_find_controller_search_finish(finder_);
  }
  show_status();
}

void PageFind::show_status() {
  if (bar_) bar_->set_status(matches_.status());
}

void PageFind::run_in_page(const char* call) {
  // In the keys' own script world: the page cannot have replaced what it
  // calls. Sent ahead of the find controller's requests, which the engine
  // takes in the order they come.
  webkit_web_view_evaluate_javascript(view_, call, static_cast<gssize>(std::strlen(call)), kKeysWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

void PageFind::on_found(WebKitFindController*, guint, gpointer data) noexcept {
  auto* self = static_cast<PageFind*>(data);
  self->matches_.found();
  self->show_status();
}

void PageFind::on_failed(WebKitFindController*, gpointer data) noexcept {
  auto* self = static_cast<PageFind*>(data);
  self->matches_.not_found();
  self->show_status();
}

void PageFind::on_counted(WebKitFindController*, guint count, gpointer data) noexcept {
  auto* self = static_cast<PageFind*>(data);
  self->matches_.counted(count);
  self->show_status();
}

void PageFind::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  // Another document: the matches were the last one's.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageFind*>(data)->close(false);
}

}  // namespace orvanel::shell::webview
