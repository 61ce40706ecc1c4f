#include "shell/webview/downloads/downloads_webkit.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shell/desktop/open_gtk.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/webview/downloads/download_folder.hpp"
#include "shell/webview/downloads/download_names.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

const char* const kDownloadsKey = "orvanel-downloads";
const char* const kHandledKey = "orvanel-downloads-handled";

std::string current_uri(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr ? uri : "";
}

bool disk_full(const std::string& folder, const std::string& message) {
  if (message.find(std::strerror(ENOSPC)) != std::string::npos) return true;
  struct statvfs fs{};
  return !folder.empty() && statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

// What is said when the desktop could not take a saved file.
void tell_not_handed(const std::weak_ptr<window::NoticeStack>& notices, const std::string& name,
                     desktop::Handed handed) {
  if (handed == desktop::Handed::Yes) return;
  const auto stack = notices.lock();
  if (!stack) return;
  const std::string text = handed == desktop::Handed::NoHandler ? "No program is set up to open " + name + "."
                                                                : "The program for " + name + " could not be started.";
  stack->show({text, std::nullopt, {}, std::chrono::milliseconds{kFailedNoticeLifetime}, {}});
}

}  // namespace

struct ViewDownloads::Download {
  unsigned id = 0;
  ViewDownloads* owner = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::string address;  // what was asked for
  bool user_started = false;
  std::string name;  // made safe; the commit may number it
  std::optional<PartialDownload> claim;
  std::optional<window::NoticeStack::Id> notice;
  bool unknown_length = false;
  bool over = false;           // finished or failed, and seen to
  bool stopped_by_us = false;  // refused, declined or cancelled: nothing to report
  std::string destination;     // the URI given to the engine, of our temporary file
  SignalConnection decide_destination, created_destination, progress, finished, failed;

  const std::string& shown_name() const { return name; }
};

ViewDownloads::ViewDownloads(WebKitWebView* view, std::shared_ptr<window::NoticeStack> notices)
    : view_{view}, notices_{std::move(notices)} {
  // Where the context's handler finds this; taken off again by stop(), so
  // that the view never leads to a ViewDownloads that is gone.
  g_object_set_data(G_OBJECT(view), kDownloadsKey, this);
  menu_shown_ = SignalConnection{view, g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this)};
  menu_dismissed_ = SignalConnection{
      view, g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(on_context_menu_dismissed), this)};
}

ViewDownloads::~ViewDownloads() { stop(); }

void ViewDownloads::navigation(const std::string& uri, bool user_gesture) {
  gestures_.navigation(uri, user_gesture, DownloadClock::now());
}

void ViewDownloads::start(WebKitDownload* download) {
  auto d = std::make_unique<Download>();
  d->id = next_id_++;
  d->owner = this;
  d->download = retain(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  d->address = address != nullptr ? address : "";
  d->user_started = gestures_.user_started(d->address, DownloadClock::now());
  // Every destination we give is in a folder of our own, made for this
  // download: the engine may replace what it finds there.
  webkit_download_set_allow_overwrite(download, TRUE);
  Download* raw = d.get();
  d->decide_destination = SignalConnection{
      download, g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), raw)};
  d->created_destination = SignalConnection{
      download, g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), raw)};
  d->progress = SignalConnection{
      download, g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), raw)};
  d->finished = SignalConnection{download, g_signal_connect(download, "finished", G_CALLBACK(on_finished), raw)};
  d->failed = SignalConnection{download, g_signal_connect(download, "failed", G_CALLBACK(on_failed), raw)};
  downloads_.emplace(d->id, std::move(d));
}

void ViewDownloads::decide(Download& d, const std::string& suggested) {
  const std::string page = current_uri(view_);
  if (const auto pdf = pdf_viewer_name(d.address, page)) {
    d.name = safe_download_name(*pdf, page);
  } else {
    d.name = safe_download_name(suggested, d.address);
  }
  if (d.user_started) {
    claim(d);
    return;
  }
  if (gate_.arrive() == AskGate::Decision::Refuse) {
    cancel(d);
    // The open question says how many more it stopped.
    if (Download* asked = question_ ? find(*question_) : nullptr; asked != nullptr && asked->notice) {
      notices_->update(*asked->notice, question_content(*asked));
    }
    return;
  }
  ask(d);
}

window::NoticeContent ViewDownloads::question_content(const Download& d) {
  const unsigned id = d.id;
  window::NoticeContent content;
  content.text = ask_text(d.name, gate_.refused());
  content.actions = {{"Save", [this, id] { answer(id, true); }}, {"Don't save", [this, id] { answer(id, false); }}};
  content.on_dismissed = [this, id] { answer(id, false); };
  return content;
}

void ViewDownloads::ask(Download& d) {
  question_ = d.id;
  d.notice = notices_->show(question_content(d));
}

void ViewDownloads::answer(unsigned id, bool save) {
  gate_.answered();
  question_.reset();
  Download* d = find(id);
  if (d == nullptr) return;
  d->notice.reset();  // the notice went with the answer
  if (save) {
    claim(*d);
  } else {
    cancel(*d);
  }
}

void ViewDownloads::claim(Download& d) {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const auto folder = choose_download_folder(
      configured != nullptr ? std::optional<std::string>{configured} : std::nullopt, g_get_home_dir());
  if (!folder) {
    cancel(d);
    show_failed(d.name, folder.error().message);
    return;
  }
  auto claimed = PartialDownload::begin(folder.value());
  if (!claimed) {
    cancel(d);
    show_failed(d.name, claimed.error().message);
    return;
  }
  d.claim.emplace(std::move(claimed).value());
  const GCharPtr uri{g_filename_to_uri(d.claim->engine_path().c_str(), nullptr, nullptr)};
  if (!uri) {
    cancel(d);
    show_failed(d.name, "the folder's name cannot be used");
    return;
  }
  d.destination = uri.get();
  webkit_download_set_destination(d.download.get(), uri.get());
  WebKitURIResponse* response = webkit_download_get_response(d.download.get());
  d.unknown_length = response == nullptr || webkit_uri_response_get_content_length(response) == 0;
  const unsigned id = d.id;
  window::NoticeContent content;
  content.text = downloading_text(d.name);
  content.progress = d.unknown_length ? -1.0 : webkit_download_get_estimated_progress(d.download.get());
  content.actions = {{"Cancel", [this, id] {
                        if (Download* running = find(id)) {
                          running->notice.reset();
                          cancel(*running);
                        }
                      }}};
  // Dismissed, it only goes out of sight: the download goes on.
  content.on_dismissed = [this, id] {
    if (Download* running = find(id)) running->notice.reset();
  };
  d.notice = notices_->show(std::move(content));
}

void ViewDownloads::finish(Download& d) {
  d.over = true;
  if (d.notice) notices_->remove(*std::exchange(d.notice, std::nullopt));
  if (!d.claim) {
    forget(d.id);
    return;
  }
  auto done = d.claim->commit(d.name);
  if (done) {
    show_saved(done.value().substr(done.value().rfind('/') + 1), done.value(), d.claim->folder());
  } else {
    d.claim->abandon();
    show_failed(d.name, done.error().message);
  }
  forget(d.id);
}

void ViewDownloads::fail(Download& d, DownloadFailure failure, const std::string& message) {
  d.over = true;
  if (d.notice) notices_->remove(*std::exchange(d.notice, std::nullopt));
  if (question_ == d.id) {
    gate_.answered();
    question_.reset();
  }
  const std::string folder = d.claim ? d.claim->folder() : std::string{};
  if (d.claim) d.claim->abandon();
  if (!d.stopped_by_us) {
    show_failed(d.shown_name(), engine_failure_reason(failure, message, disk_full(folder, message)));
  }
  forget(d.id);
}

void ViewDownloads::cancel(Download& d) {
  d.stopped_by_us = true;
  // Its files go now, not when the engine reports the cancel: the process
  // may be on its way out.
  if (d.claim) d.claim->abandon();
  webkit_download_cancel(d.download.get());
}

void ViewDownloads::forget(unsigned id) {
  // Not inside the download's own signal: it goes on the next turn.
  post_later(LoopTurn::AfterEvents, [this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) downloads_.erase(id);
  });
}

void ViewDownloads::show_saved(const std::string& name, const std::string& path, const std::string& folder) {
  std::weak_ptr<window::NoticeStack> notices = notices_;
  window::NoticeContent content;
  content.text = saved_text(name, folder_display_name(folder));
  // Each action hands the file to the desktop, and says so if it cannot.
  const auto hand_over = [notices, name, path](auto open) {
    return [notices, name, path, open] {
      const auto stack = notices.lock();
      open(stack ? window::window_of(stack->widget()) : nullptr, path,
           [notices, name](desktop::Handed handed) { tell_not_handed(notices, name, handed); });
    };
  };
  content.actions = {{"Open", hand_over(desktop::open_file)}, {"Show in folder", hand_over(desktop::show_in_folder)}};
  content.lifetime = std::chrono::milliseconds{kSavedNoticeLifetime};
  notices_->show(std::move(content));
}

void ViewDownloads::show_failed(const std::string& name, const std::string& reason) {
  notices_->show({failed_text(name, reason), std::nullopt, {}, std::chrono::milliseconds{kFailedNoticeLifetime}, {}});
}

ViewDownloads::Download* ViewDownloads::find(unsigned id) {
  const auto found = downloads_.find(id);
  return found == downloads_.end() || found->second->over ? nullptr : found->second.get();
}

void ViewDownloads::stop() {
  if (view_ == nullptr) return;
  g_object_set_data(G_OBJECT(view_), kDownloadsKey, nullptr);
  menu_shown_.disconnect();
  menu_dismissed_.disconnect();
  view_ = nullptr;
  for (auto& [id, d] : downloads_) {
    if (d->over) continue;
    d->over = true;
    if (d->notice) notices_->remove(*std::exchange(d->notice, std::nullopt));
    d->decide_destination.disconnect();
    d->created_destination.disconnect();
    d->progress.disconnect();
    d->finished.disconnect();
    d->failed.disconnect();
    cancel(*d);
  }
}

gboolean ViewDownloads::on_decide_destination(WebKitDownload*, gchar* suggested, gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  try {
    d->owner->decide(*d, suggested != nullptr ? suggested : "");
  } catch (...) {
    // Nothing may unwind into the engine; a download we could not place is
    // not left to the engine's own choice either.
    d->stopped_by_us = true;
    webkit_download_cancel(d->download.get());
  }
  // Decided here, or later by the user's answer.
  return TRUE;
}

void ViewDownloads::on_created_destination(WebKitDownload*, gchar* destination, gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  if (d->over || destination == nullptr || !d->claim || d->destination == destination) return;
  // The same file, however its URI is spelt.
  const GCharPtr path{g_filename_from_uri(destination, nullptr, nullptr)};
  if (path && d->claim->engine_path() == path.get()) return;
  // Only a file of our own may be written: anything else the engine chose
  // is given up at once (it removes what it made there when cancelled).
  try {
    d->owner->cancel(*d);
    d->owner->show_failed(d->shown_name(), "the file could not be written where it was meant to be");
  } catch (...) {
    // Nothing may unwind into the engine.
  }
}

void ViewDownloads::on_progress(GObject*, GParamSpec*, gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  if (d->over || !d->notice) return;
  d->owner->notices_->set_progress(
      *d->notice, d->unknown_length ? -1.0 : webkit_download_get_estimated_progress(d->download.get()));
}

void ViewDownloads::on_finished(WebKitDownload*, gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  // The engine reports a failed download as finished too, after its failure.
  if (d->over) return;
  try {
    d->owner->finish(*d);
  } catch (...) {
    // Nothing may unwind into the engine.
  }
}

void ViewDownloads::on_failed(WebKitDownload*, GError* error, gpointer data) noexcept {
  auto* d = static_cast<Download*>(data);
  if (d->over) return;
  DownloadFailure failure = DownloadFailure::Network;
  if (error != nullptr && error->domain == WEBKIT_DOWNLOAD_ERROR) {
    if (error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION) failure = DownloadFailure::Destination;
    if (error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) failure = DownloadFailure::Cancelled;
  }
  try {
    d->owner->fail(*d, failure, error != nullptr && error->message != nullptr ? error->message : "");
  } catch (...) {
    // Nothing may unwind into the engine.
  }
}

gboolean ViewDownloads::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                        gpointer data) noexcept {
  static_cast<ViewDownloads*>(data)->gestures_.context_menu_shown(DownloadClock::now());
  return FALSE;  // the engine's menu, as ever
}

void ViewDownloads::on_context_menu_dismissed(WebKitWebView*, gpointer data) noexcept {
  static_cast<ViewDownloads*>(data)->gestures_.context_menu_dismissed(DownloadClock::now());
}

void handle_downloads(WebKitWebContext* context) {
  if (context == nullptr || g_object_get_data(G_OBJECT(context), kHandledKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kHandledKey, GINT_TO_POINTER(1));
  // Connected for the context's life, which is the process's.
  g_signal_connect(
      context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
        WebKitWebView* view = webkit_download_get_web_view(download);
        auto* downloads =
            view != nullptr ? static_cast<ViewDownloads*>(g_object_get_data(G_OBJECT(view), kDownloadsKey)) : nullptr;
        if (downloads == nullptr) {
          // Nobody to tell: not left to the engine's defaults either.
          webkit_download_cancel(download);
          return;
        }
        try {
          downloads->start(download);
        } catch (...) {
          webkit_download_cancel(download);
        }
      }),
      nullptr);
}

}  // namespace orvanel::shell::webview
