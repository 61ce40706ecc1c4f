#include "shell/webview/webview_host_webkit.hpp"

#include "shell/webview/asset_scheme_webkit.hpp"
#include "shell/webview/view_definition.hpp"
#include "shell/webview/window_origin.hpp"

namespace orvanel::shell::webview {

WebView* WebViewHost::find(const std::string& label) const {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : found->second.get();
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
