#include "shell/app_gtk.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "shell/fatal.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/window/color_scheme_gtk.hpp"
#include "shell/window/label.hpp"

namespace orvanel::shell {

void Shell::set_sink(WindowEventSink* sink) noexcept {
  sink_ = sink != nullptr ? sink : &null_sink_;
  for (auto& [label, window] : windows_) window->set_sink(sink_);
}

std::shared_ptr<window::MainWindow> Shell::window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<window::MainWindow> Shell::window_with_content(const std::string& label) const {
  auto shown = window(label);
  return shown && shown->content_box() != nullptr ? shown : nullptr;
}

void Shell::set_app_theme(std::optional<context::Theme> theme) {
  const context::Theme applied = theme.value_or(context::Theme::Light);
  window::apply_theme(applied);
  loop_->enqueue(window::ThemeChanged{applied});
}

Status Shell::request_exit(std::optional<std::int32_t> code) { return loop_->post(window::ExitRequest{code}); }

Result<std::shared_ptr<window::MainWindow>> Shell::create_window(const context::WindowConfig& definition) {
  const Status label_ok = window::check_new_window_label(
      definition.label, [this](std::string_view label) { return windows_.contains(std::string{label}); });
  if (!label_ok) return label_ok.error();
  window::IconPixels icon;
  if (const auto& i = context_.default_window_icon) icon = window::IconPixels{i->rgba, i->length, i->width, i->height};
  window::MainWindow::Hooks hooks;
  hooks.loop = loop_.get();
  hooks.sink = sink_;
  hooks.destroyed = [this](const std::string& label) { window_destroyed(label); };
  auto created = window::MainWindow::create(definition, icon, std::move(hooks));
  if (!created) return created.error();
  windows_.emplace(definition.label, created.value());
  sink_->window_created(definition.label);
  return created;
}

void Shell::window_destroyed(const std::string& label) {
  windows_.erase(label);
  sink_->destroyed(label);
  // The last window gone: an exit request without a code. Nothing here vetoes it.
  if (windows_.empty()) loop_->enqueue(window::ExitRequest{});
}

void Shell::start() {
  // A repeated activation (a later launch in the same session) creates
  // nothing: it brings the first window of the start to the front.
  if (started_) {
    for (const auto& definition : context_.config.app.windows) {
      if (!definition.create) continue;
      if (const auto shown = window(definition.label)) {
        shown->present();
        break;
      }
    }
    return;
  }
  started_ = true;
  std::shared_ptr<window::MainWindow> first_shown;
  for (const auto& definition : context_.config.app.windows) {
    if (!definition.create) continue;
    auto window = create_window(definition);
    if (!window) fatal(SourceLocation::here(), "Failed to setup app: " + window.error().message);
    waiting_.push_back({definition.label, &definition, std::nullopt});
    if (!first_shown && definition.visible) first_shown = window.value();
  }
  loop_->start_raw_keyboard();
  // This process shows the windows, and the stores they use are its own:
  // the engine loads beside them while they are drawn. Not before they are
  // on their way to the screen: the load and its sandbox's test run take
  // both CPUs for a while, and building the windows would wait for them.
  if (open_start_stores()) {
    if (auto begin = std::exchange(load_engine_.begin, {})) begin();
  }
  // The engine takes a while to load: the windows go on screen first, and
  // their web views follow once the first of them has been drawn.
  auto then_create_webviews = [this] { loop_->enqueue(window::MainThreadTask{[this] { create_webviews(); }}); };
  if (first_shown) {
    first_shown->when_first_painted(std::move(then_create_webviews), kFirstFrameDeadline);
  } else {
    then_create_webviews();
  }
}

void Shell::create_webviews() {
  std::vector<WaitingWindow> waiting = std::exchange(waiting_, {});
  // Windows closed meanwhile get no web view; with none left the process is
  // on its way out and the engine is not loaded at all.
  std::erase_if(waiting, [this](const WaitingWindow& w) { return !window_with_content(w.label); });
  if (waiting.empty() || !load_engine_.finish) return;
  if (!prepare_storage(waiting)) return;
  when_store_released(std::move(waiting), std::chrono::steady_clock::now() + kStoreReleaseDeadline);
}

// The store at `path`, opened, checked and locked the first time a window
// asks for it, and kept for the process. One that cannot be used is not
// kept: it is tried again when asked for again.
Result<const storage::PreparedStore*> Shell::open_store(const std::string& path) {
  auto found = stores_.find(path);
  if (found == stores_.end()) {
    auto prepared = storage::prepare_store(path);
    if (!prepared) return prepared.error();
    found = stores_.emplace(path, std::move(prepared).value()).first;
  }
  return &found->second;
}

// The stores of the windows created at start, opened, checked and locked
// once those windows are built and before the engine's load begins; true
// when each is this process's to use. What cannot be used is reported once
// the first window has been drawn, by prepare_storage(), which asks for the
// same stores again.
bool Shell::open_start_stores() {
  for (const auto& definition : context_.config.app.windows) {
    if (!definition.create) continue;
    const auto path = storage::storage_directory(definition.data_directory, context_.config.identifier);
    if (!path) continue;
    const auto store = open_store(*path);
    if (!store || store.value()->in_use) return false;
  }
  return true;
}

// The storage of each window is opened and locked (as a rule already by
// open_start_stores()) before the engine, which writes it, is loaded. A
// store that another process holds is left alone: the windows say so, and no
// engine is loaded. False then.
bool Shell::prepare_storage(std::vector<WaitingWindow>& waiting) {
  for (auto& w : waiting) {
    const auto path = storage::storage_directory(w.definition->data_directory, context_.config.identifier);
    if (!path) continue;
    const auto store = open_store(*path);
    if (!store) fatal(SourceLocation::here(), "Failed to setup app: " + store.error().message);
    if (store.value()->in_use) {
      load_engine_ = {};
      show_notice(waiting, storage::store_in_use_notice(store.value()->directory));
      return false;
    }
    w.data_directory = store.value()->directory;
  }
  return true;
}

// A previous instance killed a moment ago may leave its engine's processes
// finishing their writes: the engine starts once none has a file of the
// store open, looked at every kStoreReleasePoll until `deadline`.
void Shell::when_store_released(std::vector<WaitingWindow> waiting, std::chrono::steady_clock::time_point deadline) {
  std::vector<storage::StoreUser> users;
  std::string busy;
  for (const auto& w : waiting) {
    if (!w.data_directory) continue;
    users = storage::processes_using(*w.data_directory);
    if (!users.empty()) {
      busy = *w.data_directory;
      break;
    }
  }
  if (users.empty()) {
    load_engine_for(waiting);
    return;
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    load_engine_ = {};
    show_notice(waiting, storage::store_still_used_notice(busy, users));
    return;
  }
  store_poll_ = post_after(kStoreReleasePoll, [this, waiting = std::move(waiting), deadline]() mutable {
    when_store_released(std::move(waiting), deadline);
  });
}

void Shell::load_engine_for(const std::vector<WaitingWindow>& waiting) {
  // All closed while the store was awaited: the process is on its way out.
  const bool any_open = std::any_of(waiting.begin(), waiting.end(),
                                    [this](const WaitingWindow& w) { return window_with_content(w.label) != nullptr; });
  if (!any_open) return;
  auto hooks = std::exchange(load_engine_.finish, {})();
  if (!hooks) fatal(SourceLocation::here(), "Failed to setup app: " + hooks.error().message);
  hooks_ = std::move(hooks).value();
  set_sink(hooks_.sink);
  if (!hooks_.create_webview) return;
  for (const auto& w : waiting) {
    // Closed while the store was awaited.
    const auto window = window_with_content(w.label);
    if (!window) continue;
    if (Status made = hooks_.create_webview(*this, *window, *w.definition, w.data_directory); !made) {
      fatal(SourceLocation::here(), "Failed to setup app: " + made.error().message);
    }
  }
}

void Shell::show_notice(const std::vector<WaitingWindow>& waiting, const storage::StoreNotice& notice) {
  write_stderr(notice.line + "\n");
  for (const auto& w : waiting) {
    if (const auto shown = window(w.label)) shown->show_notice(notice.title, notice.text);
  }
}

void Shell::handle(window::LoopItem& item) {
  std::visit(
      [this](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, window::StartNotification>) {
          start();
        } else if constexpr (std::is_same_v<T, window::ExitRequest>) {
          loop_->decide_exit(value.code.value_or(0));
        } else if constexpr (std::is_same_v<T, window::MainThreadTask>) {
          if (value.run) value.run();
        } else {
          // Raw key events and application-wide theme changes reach no window.
        }
      },
      item);
}

Error run_shell(ShellBuilder builder, context::AppContext context, LoadEngine load_engine, int* argc, char*** argv) {
  // Lives until the process exits; the loop never returns here.
  auto* shell = new Shell(std::move(builder), std::move(context), std::move(load_engine));
  std::optional<std::string> application_id;
  if (shell->context_.config.app.enable_gtk_app_id) application_id = shell->context_.config.identifier;
  // GTK names the application for assistive technology after the program
  // name alone, so that is the product's name; it also gives the X11 window
  // class (the launcher entry's StartupWMClass) and, without a session bus,
  // the Wayland application id. Set before GTK starts, which would take the
  // file name instead.
  if (const auto& name = shell->context_.config.product_name) g_set_prgname(name->c_str());
  shell->loop_ = window::EventLoop::create(argc, argv, application_id);
  // When the loop ends the engine closes its stores; the process then exits
  // without destroying what is still alive.
  shell->loop_->run([shell](window::LoopItem& item) { shell->handle(item); },
                    [shell] {
                      if (shell->hooks_.close) shell->hooks_.close();
                    });
}

}  // namespace orvanel::shell
