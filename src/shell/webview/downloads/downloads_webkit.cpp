#include "shell/webview/downloads/downloads_webkit.hpp"

#include <sys/statvfs.h>

#include <libsoup/soup.h>

#include <algorithm>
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

// The folder the user's desktop names for downloads, as the rules allow.
Result<std::string> user_download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return choose_download_folder(configured != nullptr ? std::optional<std::string>{configured} : std::nullopt,
                                g_get_home_dir());
}

}  // namespace

struct ViewDownloads::Download {
  unsigned id = 0;
  ViewDownloads* owner = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::string address;           // what was asked for
  bool user_started = false;     // an action of the user's vouched for it
  bool saved_by_answer = false;  // asked about, and the user said "Save"
  // A fetch of ours for a new-window link: a page it answers with is not
  // saved, and this runs instead.
  std::function<void()> shown_as_page;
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

ViewDownloads::ViewDownloads(WebKitWebView* view, UserActions& actions, std::shared_ptr<window::NoticeStack> notices)
    : view_{view}, notices_{std::move(notices)}, actions_{actions} {
  // Where the context's handler finds this; taken off again by stop(), so
  // that the view never leads to a ViewDownloads that is gone.
  g_object_set_data(G_OBJECT(view), kDownloadsKey, this);
}

ViewDownloads::~ViewDownloads() { stop(); }

void ViewDownloads::start(WebKitDownload* download) {
  auto d = std::make_unique<Download>();
  d->id = next_id_++;
  d->owner = this;
  d->download = retain(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  d->address = address != nullptr ? address : "";
  d->user_started = actions_.take_download(d->address, ActionClock::now());
  const auto fetch = std::ranges::find(new_window_fetches_, d->address, &NewWindowFetch::uri);
  if (fetch != new_window_fetches_.end()) {
    d->shown_as_page = std::move(fetch->shown_as_page);
    new_window_fetches_.erase(fetch);
  }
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

void ViewDownloads::fetch_for_new_window(const std::string& uri, std::function<void()> shown_as_page) {
  if (view_ == nullptr) return;
  new_window_fetches_.push_back({uri, std::move(shown_as_page)});
  // Its download-started hands it to start(), now or from the loop.
  const auto download = adopt(webkit_web_view_download_uri(view_, uri.c_str()));
  if (!download) std::erase_if(new_window_fetches_, [&](const NewWindowFetch& f) { return f.uri == uri; });
}

bool ViewDownloads::answered_with_page(const Download& d) const {
  WebKitURIResponse* response = webkit_download_get_response(d.download.get());
  if (response == nullptr || view_ == nullptr) return false;
  const char* type = webkit_uri_response_get_mime_type(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return answer_is_shown(type != nullptr && webkit_web_view_can_show_mime_type(view_, type) != FALSE,
                         disposition != nullptr ? disposition : "");
}

void ViewDownloads::decide(Download& d, const std::string& suggested) {
  if (d.shown_as_page && answered_with_page(d)) {
    // A page, an image, a PDF: the engine would have shown it in the new
    // window. Nothing is written; the user is told instead.
    cancel(d);
    const auto shown_as_page = std::move(d.shown_as_page);
    shown_as_page();
    return;
  }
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
  // The line that counted earlier refusals went by itself: a new one starts.
  if (refused_ && !notices_->contains(*refused_)) {
    refused_.reset();
    gate_.line_gone();
  }
  const AskGate::Decision decision = gate_.arrive(DownloadClock::now());
  if (decision == AskGate::Decision::Ask) {
    ask(d);
  } else {
    refuse(d, decision);
  }
}

void ViewDownloads::refuse(Download& d, AskGate::Decision decision) {
  cancel(d);
  // Counted, in place: a page that keeps trying neither floods the notices
  // nor moves the buttons of the question under the user's pointer.
  if (decision == AskGate::Decision::CountInQuestion) {
    if (Download* asked = question_ ? find(*question_) : nullptr; asked != nullptr && asked->notice) {
      notices_->set_text(*asked->notice, ask_text(asked->name, gate_.in_question()));
    }
    return;
  }
  const std::string text = refused_text(gate_.in_line());
  if (refused_) {
    notices_->set_text(*refused_, text);
  } else {
    refused_ = notices_->show({text, std::nullopt, {}, std::chrono::milliseconds{kFailedNoticeLifetime}, {}});
  }
}

window::NoticeContent ViewDownloads::question_content(const Download& d) {
  const unsigned id = d.id;
  window::NoticeContent content;
  content.text = ask_text(d.name, gate_.in_question());
  content.actions = {{"Save", [this, id] { answer(id, true); }}, {"Don't save", [this, id] { answer(id, false); }}};
  content.on_dismissed = [this, id] { answer(id, false); };
  content.hold_actions = kQuestionHold;
  return content;
}

void ViewDownloads::ask(Download& d) {
  question_ = d.id;
  d.notice = notices_->show(question_content(d));
}

void ViewDownloads::answer(unsigned id, bool save) {
  gate_.closed(DownloadClock::now());
  question_.reset();
  Download* d = find(id);
  if (d == nullptr) return;
  d->notice.reset();  // the notice went with the answer
  if (save) {
    d->saved_by_answer = true;
    claim(*d);
  } else {
    cancel(*d);
  }
}

void ViewDownloads::claim(Download& d) {
  const auto folder = user_download_folder();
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
    gate_.closed(DownloadClock::now());
    question_.reset();
  }
  const std::string folder = d.claim ? d.claim->folder() : std::string{};
  if (d.claim) d.claim->abandon();
  // Only what the user wanted is worth a word: a download the page started
  // on its own that fails before anyone said "Save" goes quietly.
  if (!d.stopped_by_us && (d.user_started || d.saved_by_answer)) {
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
  // "Open" is offered only for a file whose opening runs no program: the
  // type is GIO's, from the saved file, as Open itself would go by.
  desktop::file_runs_code(path, [notices, name, path, folder](bool runs_code) {
    const auto stack = notices.lock();
    if (!stack) return;
    window::NoticeContent content;
    content.text = saved_text(name, folder_display_name(folder));
    // Each action hands the file to the desktop, and says so if it cannot.
    const auto hand_over = [notices, name, path](auto open) {
      return [notices, name, path, open] {
        const auto now = notices.lock();
        open(now ? window::window_of(now->widget()) : nullptr, path,
             [notices, name](desktop::Handed handed) { tell_not_handed(notices, name, handed); });
      };
    };
    if (!runs_code) content.actions.push_back({"Open", hand_over(desktop::open_file)});
    content.actions.push_back({"Show in folder", hand_over(desktop::show_in_folder)});
    content.lifetime = std::chrono::milliseconds{kSavedNoticeLifetime};
    stack->show(std::move(content));
  });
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
    if (d->destination.empty()) {
      // Nothing written and no place to write given yet (the question's
      // download, or one whose answer has not come): cancelled now, as its
      // view goes, it made the engine run into freed memory on a later turn
      // (1 close in 5 with a question open). It is left to end with its
      // page, and never given a place: not ours, and not the engine's own
      // choice either.
      d->stopped_by_us = true;
      g_signal_connect(d->download.get(), "decide-destination",
                       G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) noexcept -> gboolean { return TRUE; }),
                       nullptr);
      continue;
    }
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
  // What a session that ended midway left of its downloads (hidden folders
  // of ours only) goes now, on a worker: the folder may be large.
  const auto folder = user_download_folder();
  if (!folder) return;
  const auto task = adopt(g_task_new(nullptr, nullptr, nullptr, nullptr));
  g_task_set_task_data(
      task.get(), new std::string(folder.value()),
      +[](gpointer data) noexcept { delete static_cast<std::string*>(data); });
  g_task_run_in_thread(
      task.get(), +[](GTask*, gpointer, gpointer data, GCancellable*) noexcept {
        remove_download_leftovers(*static_cast<const std::string*>(data));
      });
}

}  // namespace orvanel::shell::webview
