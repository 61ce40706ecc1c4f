#include "shell/webview/webview_host_webkit.hpp"

#include <unistd.h>

#include <algorithm>

#include "shell/webview/asset_scheme_webkit.hpp"
#include "shell/webview/engine_processes.hpp"
#include "shell/webview/view_definition.hpp"
#include "shell/webview/window_origin.hpp"

namespace orvanel::shell::webview {

WebView* WebViewHost::find(const std::string& label) const {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : found->second.get();
}

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Turns the default main context, where the engine hears its processes'
// answers and ends, until `done` or the deadline; whether `done` came.
bool turn_until(const std::function<bool()>& done, Deadline deadline) {
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_usleep(5000);
  }
}

// A session of no data of its own in the engine's network process, held
// while the contexts with data go. Left to itself the network process ends
// as soon as the last of them has gone, often before it has closed their
// databases: they are left in the middle of their write-ahead logs (a
// 4 KiB main file beside its -wal and -shm), or the process, outliving the
// program, folds the logs back after the program has gone, into a store the
// next start may already be using (WebKitGTK 2.50, 15 closes: the local
// storage's log was left in all of them, IndexedDB's in 13; 3 s later both
// had been folded back in 9, and twice the local storage's log had grown
// meanwhile). Held, the process closes them first and then ends. It can go once
// the engine closes a session's databases before its network process ends
// (the disk tests look for a log left after each close). The session is the
// network process's once it has answered one request, a look at the
// cookies it has none of; with no answer by `deadline` the close goes on
// without it.
GObjectPtr<WebKitWebsiteDataManager> hold_network_process(Deadline deadline) {
  GObjectPtr<WebKitWebsiteDataManager> holder = adopt(webkit_website_data_manager_new_ephemeral());
  // Shared with the answer, which may come after this has given up.
  auto answered = std::make_shared<bool>(false);
  webkit_website_data_manager_fetch(
      holder.get(), WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<std::shared_ptr<bool>> flag{static_cast<std::shared_ptr<bool>*>(data)};
        GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **flag = true;
      },
      new std::shared_ptr<bool>(answered));
  turn_until([&answered] { return *answered; }, deadline);
  return holder;
}

}  // namespace

void WebViewHost::close(std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  views_.clear();
  if (!store_) return;
  const int self = ::getpid();
  if (running_network_processes(self).empty()) {
    store_.reset();
    return;
  }
  const std::vector<std::string> directories = store_->directories();
  GObjectPtr<WebKitWebsiteDataManager> holder = hold_network_process(deadline);
  store_.reset();
  turn_until(
      [&] {
        const auto running = running_network_processes(self);
        return std::none_of(running.begin(), running.end(),
                            [&](int pid) { return holds_file_inside(pid, directories); });
      },
      deadline);
  holder.reset();
  turn_until([self] { return running_network_processes(self).empty(); }, deadline);
}

Status WebViewHost::create(const context::AppContext& app, WindowEventSink& sink, window::MainWindow& window,
                           const context::WindowConfig& definition, const std::optional<std::string>& data_directory) {
  const std::string& window_label = window.label();
  GtkWidget* container = GTK_WIDGET(window.content_box());
  if (!store_) {
    const auto& version = app.package_info.version;
    store_ = std::make_unique<WebContextStore>(
        ApplicationInfo{app.package_info.name, static_cast<unsigned>(version.major),
                        static_cast<unsigned>(version.minor), static_cast<unsigned>(version.patch)});
  }
  WebViewDefinition view = view_definition(definition, app.config.product_name.value_or(definition.title));
  // The shell made it ready (checked, locked) and resolved any link in it.
  view.data_directory = data_directory;

  SchemeTable schemes;
  add_builtin_schemes(schemes, app.assets.assets, window_origin(view.url), bridge_.ipc_scheme);

  WebViewHooks hooks;
  const std::string label = view.label;
  hooks.on_file_drop = [&sink, window_label, label](const FileDropEvent& event) {
    return sink.file_drop(window_label, label, event);
  };
  if (bridge_.on_message) {
    hooks.on_message = [this, label](const std::string& text, const std::string& uri) {
      bridge_.on_message(label, text, uri);
    };
  }
  if (bridge_.on_page_load) {
    hooks.on_page_load = [this, label](PageLoad load, const std::string& uri) {
      bridge_.on_page_load(label, load, uri);
    };
  }
  if (bridge_.on_closed) {
    hooks.on_destroyed = [this, label] { bridge_.on_closed(label); };
  }

  const auto scripts = bridge_.scripts ? bridge_.scripts(window_label, label) : std::vector<InitScript>{};
  auto made = create_webview(*store_, container, view, scripts, std::move(schemes), std::move(hooks));
  if (!made) return made.error();
  std::weak_ptr<WebView> made_view = made.value();
  window.set_close_guard([made_view](std::function<void()> proceed) {
    if (const auto alive = made_view.lock()) {
      alive->close_requested(std::move(proceed));
    } else {
      proceed();
    }
  });
  views_[label] = std::move(made).value();
  sink.webview_created(label);
  return ok_status();
}

}  // namespace orvanel::shell::webview
