#include "shell/bridge/page_bridge_webkit.hpp"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "shell/bridge/event_commands.hpp"
#include "shell/bridge/ipc_scheme.hpp"
#include "shell/bridge/posted_message.hpp"
#include "shell/fatal.hpp"
#include "shell/main_thread_gtk.hpp"

namespace orvanel::shell::bridge {

namespace {

// The built-in command groups the shell registers, by name. Their native
// operations are not part of this product: every command of theirs is
// refused before it reaches them, so they know no command.
class UnavailableGroup final : public bridge::CommandGroup {
 public:
  bool handle(std::string_view, bridge::InvokeRequest&, const bridge::PageContext&, bridge::AnswerCallback&) override {
    return false;
  }
};

constexpr std::string_view kBuiltinGroups[] = {"path", "window", "webview", "app", "resources", "image", "menu"};

void write_error_line(std::string line) {
  line += '\n';
  write_stderr(line);
}

}  // namespace

std::unique_ptr<PageBridge> PageBridge::create(std::string invoke_key, bridge::PageScripts scripts) {
  return std::unique_ptr<PageBridge>(new PageBridge(std::move(invoke_key), std::move(scripts)));
}

PageBridge::PageBridge(std::string invoke_key, bridge::PageScripts scripts)
    : invoke_key_{std::move(invoke_key)},
      scripts_{std::move(scripts)},
      events_{[this](const std::string& label, std::string script) { run_script(label, std::move(script)); },
              [this] { return open_webviews(); }} {
  webview::BridgeParts parts;
  parts.scripts = [this](const std::string& window_label, const std::string& webview_label) {
    return scripts_.bridge_scripts(window_label, webview_label);
  };
  parts.ipc_scheme = [this](const std::string& label, support::HttpRequest request, webview::Responder respond) {
    on_ipc_request(label, std::move(request), std::move(respond));
  };
  parts.on_message = [this](const std::string& label, const std::string& text, const std::string& uri) {
    on_message(label, text, uri);
  };
  // A closed view's listeners go with it; a new view may take its label.
  // Its parked requests are let go: nothing of the page is left to see them end.
  parts.on_closed = [this](const std::string& label) {
    events_.webview_closed(label);
    (void)parked_.release(label);
  };
  host_ = std::make_unique<webview::WebViewHost>(std::move(parts));
}

ShellHooks PageBridge::hooks() {
  ShellHooks hooks;
  hooks.create_webview = [this](Shell& shell, window::MainWindow& window, const context::WindowConfig& definition,
                                const std::optional<std::string>& data_directory) {
    return create_webview(shell, window, definition, data_directory);
  };
  hooks.sink = &events_;
  hooks.close = [this] {
    if (host_) host_->close(kEngineCloseLimit);
  };
  return hooks;
}

void PageBridge::attach(Shell& shell) {
  if (dispatcher_) return;
  const auto& config = shell.context().config;
  bridge::OriginRules rules;
  if (auto asset = support::parse_url("shell://localhost")) rules.asset_address = *asset;
  if (config.build.frontend_dist) rules.frontend_location = *config.build.frontend_dist;

  bridge::GroupRegistry groups;
  for (auto name : kBuiltinGroups) groups.emplace(std::string{name}, std::make_shared<UnavailableGroup>());
  groups.emplace("event", std::make_shared<bridge::EventCommandGroup>(events_));

  dispatcher_ = std::make_unique<bridge::Dispatcher>(shell.context().authority, invoke_key_, std::move(rules),
                                                     std::move(groups), bridge::AppCommandHandler{}, write_error_line);
}

Status PageBridge::create_webview(Shell& shell, window::MainWindow& window, const context::WindowConfig& definition,
                                  const std::optional<std::string>& data_directory) {
  attach(shell);
  window_of_webview_[definition.label] = window.label();
  return host_->create(shell.context(), shell.sink(), window, definition, data_directory);
}

bridge::PageContext PageBridge::page_context(const std::string& webview_label) const {
  auto found = window_of_webview_.find(webview_label);
  return {found != window_of_webview_.end() ? found->second : webview_label, webview_label};
}

void PageBridge::on_ipc_request(const std::string& webview_label, support::HttpRequest request,
                                webview::Responder respond) {
  const auto view = host_->find(webview_label);
  // Counted before the request is taken apart: a held request is bounded by
  // the body it came with.
  const std::size_t body_bytes = request.body.size();
  auto outcome = bridge::read_scheme_request(std::move(request), view && view->widget() && dispatcher_);
  if (auto* immediate = std::get_if<support::HttpResponse>(&outcome)) {
    respond(std::move(*immediate));
    return;
  }
  // The scheme responder finishes on the main thread from wherever it is called.
  auto shared = std::make_shared<webview::Responder>(std::move(respond));
  try {
    const auto dispatched =
        dispatcher_->dispatch(std::move(std::get<bridge::InvokeRequest>(outcome)), page_context(webview_label),
                              [shared](bridge::Answer answer) { (*shared)(bridge::answer_response(answer)); });
    // Dropping the responder would end the request with an error, which the
    // page sees at once: keep it, unanswered, while the view lives. What no
    // longer fits is let go here.
    if (dispatched == bridge::DispatchOutcome::WrongKey) {
      (void)parked_.park(webview_label, std::move(*shared), body_bytes);
    }
  } catch (const std::exception&) {
    // A failing command must not unwind into WebKit; the unanswered
    // responder finishes the request with an error when it goes.
  }
}

void PageBridge::on_message(const std::string& webview_label, const std::string& text, const std::string& uri) {
  const auto view = host_->find(webview_label);
  if (!view || !view->widget() || !dispatcher_) return;
  auto page_url = support::parse_url(uri);
  auto parsed = bridge::parse_posted_message(text, page_url ? *page_url : support::Url{});
  if (!parsed) {
    view->evaluate(bridge::console_error_script(parsed.error().message));
    return;
  }
  const auto route = bridge::delivery_route(parsed.value());
  try {
    dispatcher_->dispatch(std::move(parsed).value(), page_context(webview_label),
                          [this, webview_label, route](bridge::Answer answer) {
                            auto script = bridge::answer_script(answer, route, dispatcher_->channels());
                            // At once on the main thread; from other threads through it.
                            post_to_main_thread([this, webview_label, script = std::move(script)]() mutable {
                              run_script(webview_label, std::move(script));
                            });
                          });
  } catch (const std::exception&) {
    // A failing command must not unwind into WebKit; its request stays unanswered.
  }
}

void PageBridge::run_script(const std::string& webview_label, std::string script) {
  if (auto view = host_->find(webview_label); view && view->widget()) view->evaluate(std::move(script));
}

std::vector<std::string> PageBridge::open_webviews() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : window_of_webview_) {
    if (auto view = host_->find(label); view && view->widget()) labels.push_back(label);
  }
  return labels;
}

}  // namespace orvanel::shell::bridge
