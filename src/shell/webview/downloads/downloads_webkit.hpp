#pragma once

// The downloads of a view's pages, handled by us rather than by the engine's
// defaults: saved into the user's download folder under names that replace
// nothing, each one told in the window (a notice with its progress, then
// where it went or why it failed), and those a page started on its own put
// to the user first, one at a time and never one right after another. Which
// ones the user asked for, the view's UserActions say. Glue over AskGate and
// PartialDownload; main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/webview/downloads/download_files.hpp"
#include "shell/webview/downloads/downloads.hpp"
#include "shell/webview/user_actions.hpp"
#include "shell/window/notice_stack_gtk.hpp"

namespace orvanel::shell::webview {

// Notices stay this long once a download is over.
inline constexpr std::chrono::seconds kSavedNoticeLifetime{12};
inline constexpr std::chrono::seconds kFailedNoticeLifetime{20};

// A question's buttons take no click for this long after it appears.
inline constexpr std::chrono::milliseconds kQuestionHold{500};

class ViewDownloads {
 public:
  // For `view`, telling the user in `notices`: takes the downloads the
  // view's context hands to it (handle_downloads) until stopped. `actions`
  // (the view's) must outlive this.
  ViewDownloads(WebKitWebView* view, UserActions& actions, std::shared_ptr<window::NoticeStack> notices);
  ~ViewDownloads();
  ViewDownloads(const ViewDownloads&) = delete;
  ViewDownloads& operator=(const ViewDownloads&) = delete;

  // A download the engine started for this view.
  void start(WebKitDownload* download);
  // Fetches `uri` for a new-window link the user clicked, as a download of
  // the view's own (its cookies, its sign-in): saved as the user's download
  // when it is one; when the engine would show it as a page, nothing is
  // written and `shown_as_page` runs instead.
  void fetch_for_new_window(const std::string& uri, std::function<void()> shown_as_page);
  // The view is going (its window closes): every download still running is
  // stopped and what it wrote removed, at once.
  void stop();

 private:
  struct Download;
  void decide(Download& d, const std::string& suggested);
  bool answered_with_page(const Download& d) const;
  void claim(Download& d);
  void finish(Download& d);
  void fail(Download& d, DownloadFailure failure, const std::string& message);
  void ask(Download& d);
  void refuse(Download& d, AskGate::Decision decision);
  window::NoticeContent question_content(const Download& d);
  void answer(unsigned id, bool save);
  void cancel(Download& d);
  void forget(unsigned id);
  void show_saved(const std::string& name, const std::string& path, const std::string& folder);
  void show_failed(const std::string& name, const std::string& reason);
  Download* find(unsigned id);

  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer self) noexcept;
  static void on_created_destination(WebKitDownload*, gchar* destination, gpointer self) noexcept;
  static void on_progress(GObject*, GParamSpec*, gpointer self) noexcept;
  static void on_finished(WebKitDownload*, gpointer self) noexcept;
  static void on_failed(WebKitDownload*, GError* error, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  std::shared_ptr<window::NoticeStack> notices_;
  UserActions& actions_;
  AskGate gate_;
  std::optional<unsigned> question_;                // the download whose question is open
  std::optional<window::NoticeStack::Id> refused_;  // the line that counts what was refused outside it
  unsigned next_id_ = 1;
  std::map<unsigned, std::unique_ptr<Download>> downloads_;
  struct NewWindowFetch {
    std::string uri;
    std::function<void()> shown_as_page;
  };
  std::vector<NewWindowFetch> new_window_fetches_;              // started, not yet seen by start()
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted for later
};

// Hands each download `context` starts to the ViewDownloads of its view
// (while it runs); one without such a view is cancelled before it writes
// anything. Removes, on a worker, what downloads of an earlier run that
// ended midway left in the download folder. Once per context; later calls
// do nothing.
void handle_downloads(WebKitWebContext* context);

}  // namespace orvanel::shell::webview
