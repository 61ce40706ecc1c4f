#include "shell/app_gtk.hpp"

#include <type_traits>
#include <utility>

#include "shell/fatal.hpp"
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
  // A repeated activation must not create the windows a second time.
  if (started_) return;
  started_ = true;
  std::shared_ptr<window::MainWindow> first_shown;
  for (const auto& definition : context_.config.app.windows) {
    if (!definition.create) continue;
    auto window = create_window(definition);
    if (!window) fatal(SourceLocation::here(), "Failed to setup app: " + window.error().message);
    waiting_.push_back({definition.label, &definition});
    if (!first_shown && definition.visible) first_shown = window.value();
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
  std::erase_if(waiting, [this](const WaitingWindow& w) {
    const auto window = this->window(w.label);
    return !window || window->content_box() == nullptr;
  });
  if (waiting.empty() || !load_engine_) return;
  auto hooks = std::exchange(load_engine_, {})();
  if (!hooks) fatal(SourceLocation::here(), "Failed to setup app: " + hooks.error().message);
  hooks_ = std::move(hooks).value();
  set_sink(hooks_.sink);
  if (!hooks_.create_webview) return;
  for (const auto& w : waiting) {
    if (Status made = hooks_.create_webview(*this, *window(w.label), *w.definition); !made) {
      fatal(SourceLocation::here(), "Failed to setup app: " + made.error().message);
    }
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
  shell->loop_ = window::EventLoop::create(argc, argv);
  // Nothing to release when the loop ends: the process exits right after,
  // without destroying what is still alive.
  shell->loop_->run([shell](window::LoopItem& item) { shell->handle(item); }, {});
}

}  // namespace orvanel::shell
