#include "shell/webview/webview_webkit.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "shell/fatal.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/webview/web_context.hpp"

namespace orvanel::shell::webview {

namespace {

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

}  // namespace

WebView::~WebView() = default;

void WebView::connect(gpointer instance, const char* signal, GCallback handler) {
  signals_.emplace_back(instance, g_signal_connect(instance, signal, handler, this));
}

void WebView::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebView::evaluate(std::string script) {
  if (auto now = queue_.submit(std::move(script))) run_script(*now);
}

void WebView::close_requested(std::function<void()> proceed) {
  if (!leave_ || view_ == nullptr) {
    proceed();
    return;
  }
  leave_->close_requested(std::move(proceed));
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* self = static_cast<WebView*>(data);
  // The offline and recovery pages are ours, not pages of the web: nothing
  // to report. Both hear of every event, to know which document is shown.
  const bool offline_page = self->offline_ && self->offline_->load_changed(event);
  const bool recovery_page = self->watch_ && self->watch_->load_changed(event);
  if (offline_page || recovery_page || !self->on_page_load_) return;
  if (event == WEBKIT_LOAD_COMMITTED) self->on_page_load_(PageLoad::Started, current_uri(view));
  if (event == WEBKIT_LOAD_FINISHED) self->on_page_load_(PageLoad::Finished, current_uri(view));
}

void WebView::on_first_commit(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<WebView*>(data);
  for (const auto& script : self->queue_.commit()) self->run_script(script);
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer data) noexcept {
  auto* self = static_cast<WebView*>(data);
  return self->offline_ ? self->offline_->load_failed(event, uri, error) : FALSE;
}

void WebView::on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* self = static_cast<WebView*>(data);
  // The rooms that borrow the widget let go of it now; the view's own
  // handlers go with it.
  self->view_ = nullptr;
  if (self->tab_wrap_) self->tab_wrap_->stop();
  if (self->script_messages_) self->script_messages_->stop();
  if (self->automation_) self->automation_->stop();
  if (self->leave_) self->leave_->stop();
  if (self->downloads_) self->downloads_->stop();
  if (self->offline_) self->offline_->stop();
  if (self->watch_) self->watch_->stop();
  if (self->keys_) self->keys_->stop();
  if (self->store_) self->store_->release(self->label_);
  if (!self->on_destroyed_) return;
  try {
    self->on_destroyed_();
  } catch (...) {
    // Nothing may unwind into GTK, and the close path must not fail quietly.
    fatal_current_exception(SourceLocation::here(), "the close of a web view");
  }
}

namespace {

Result<std::optional<std::string>> proxy_of(const WebViewDefinition& definition) {
  if (!definition.proxy_url) return std::optional<std::string>{};
  auto uri = proxy_uri(*definition.proxy_url);
  if (!uri) return uri.error();
  return std::optional<std::string>{std::move(uri).value()};
}

void apply_proxy(WebKitWebContext* context, const std::string& proxy) {
  const char* no_bypass[] = {nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), no_bypass);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

void apply_background(WebKitWebView* view, const WebViewDefinition& definition) {
  if (definition.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (const auto& c = definition.background_color) {
    const GdkRGBA colour{(*c)[0] / 255.0, (*c)[1] / 255.0, (*c)[2] / 255.0, (*c)[3] / 255.0};
    webkit_web_view_set_background_color(view, &colour);
  }
}

// Everything not set here keeps WebKitGTK's default.
void apply_settings(WebKitWebView* view, WebKitWebContext* context, const WebViewDefinition& definition) {
  if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view)) {
    webkit_input_method_context_set_enable_preedit(im, FALSE);
  }
  // WebKit draws its own scrollbars, not the GTK theme's. Deprecated since
  // WebKitGTK 2.46, whose documentation says the call does nothing in a build
  // that draws with Skia; it goes once every engine we build for is one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (definition.clipboard) webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  // No text selects WebKitGTK's standard user agent.
  webkit_settings_set_user_agent(settings, definition.user_agent ? definition.user_agent->c_str() : nullptr);
  if (definition.devtools) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (definition.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
}

// The window's box gets the view filling it and following its size, inside
// an overlay: what we put over a page that hangs goes over it, so that the
// page keeps its size and, while nothing is shown, all of its input.
GtkOverlay* pack(GtkWidget* container, WebKitWebView* view) {
  if (container == nullptr) return nullptr;
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  if (GTK_IS_BOX(container)) {
    gtk_box_pack_start(GTK_BOX(container), overlay, TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(container), overlay);
  }
  gtk_widget_show(overlay);
  return GTK_OVERLAY(overlay);
}

void register_schemes(WebKitWebContext* context, StorageContext& storage, bool own_context, SchemeTable schemes) {
  for (auto& [name, handler] : schemes) {
    if (claim_scheme(storage.schemes, name, own_context)) register_scheme(context, name, std::move(handler));
  }
}

void load_and_show(WebKitWebView* view, const WebViewDefinition& definition) {
  if (definition.url != "about:blank") webkit_web_view_load_uri(view, definition.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(view));
  if (definition.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
}

}  // namespace

WebKitWebView* WebView::construct(bool automation) {
  content_manager_ = adopt(webkit_user_content_manager_new());
  GObjectPtr<WebKitWebsitePolicies> policies =
      adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                            content_manager_.get(), "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, "website-policies", policies.get(), nullptr));
  view_ = view;
  // The widget's own accessible is only the socket the page's tree hangs
  // from. As the engine makes it, a filler, GTK announces it as the focus,
  // unnamed and empty, whenever the window is activated, in place of what is
  // focused in the page. GTK reports no focus for a redundant object, and
  // screen readers pass over one: the focus they hear of is the page's. Seen
  // with WebKitGTK 2.50 and GTK 3.24.38; the role can go once the engine's
  // accessible is one that GTK does not announce as the focus.
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(view)), ATK_ROLE_REDUNDANT_OBJECT);
  connect(view, "destroy", G_CALLBACK(on_destroy));
  return view;
}

void WebView::install_scripts(const std::vector<InitScript>& scripts) {
  for (const auto& script : scripts) {
    const std::unique_ptr<WebKitUserScript, CFree<webkit_user_script_unref>> user_script{webkit_user_script_new(
        script.source.c_str(),
        script.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    webkit_user_content_manager_add_script(content_manager_.get(), user_script.get());
  }
  // Connected after the load handler of create_webview: a commit is reported
  // before the scripts queued for it run.
  connect(view_, "load-changed", G_CALLBACK(on_first_commit));
}

Result<std::shared_ptr<WebView>> create_webview(WebContextStore& store, GtkWidget* container,
                                                const WebViewDefinition& definition,
                                                const std::vector<InitScript>& bridge_scripts, SchemeTable schemes,
                                                WebViewHooks hooks) {
  assert_main_thread();
  // What can fail comes first, before the view's WebKit objects are made.
  auto proxy = proxy_of(definition);
  if (!proxy) return proxy.error();
  const std::vector<InitScript> scripts = initialization_scripts(bridge_scripts, definition.zoom_hotkeys_enabled);

  std::lock_guard lock{store.mutex()};
  StorageContext& storage =
      store.acquire(definition.data_directory, definition.label, std::getenv("SHELL_WEBVIEW_AUTOMATION"));

  std::shared_ptr<WebView> self{new WebView()};
  self->label_ = definition.label;
  self->on_page_load_ = std::move(hooks.on_page_load);
  self->on_destroyed_ = std::move(hooks.on_destroyed);
  self->store_ = &store;
  const bool automation = !definition.incognito && storage.automation;
  self->context_ = definition.incognito
                       ? confined(adopt(webkit_web_context_new_ephemeral()))
                       : GObjectPtr<WebKitWebContext>{WEBKIT_WEB_CONTEXT(g_object_ref(storage.context.get()))};
  WebKitWebContext* context = self->context_.get();
  if (proxy.value()) apply_proxy(context, *proxy.value());

  WebKitWebView* view = self->construct(automation);
  apply_background(view, definition);
  apply_settings(view, context, definition);
  // The policies that need nothing around the view. The spelling start
  // hears of a load before the view reports it: its check is posted ahead
  // of what the report posts.
  self->spelling_ = std::make_unique<SpellingStart>(view, context);
  self->connect(view, "load-changed", G_CALLBACK(WebView::on_load_changed));
  if (definition.url != "about:blank") {
    self->offline_ = std::make_unique<OfflineGuard>(view, definition.url, definition.app_name);
    self->connect(view, "load-failed", G_CALLBACK(WebView::on_load_failed));
  }
  self->tab_wrap_ = std::make_unique<ViewTabWrap>(view);
  self->side_buttons_ = std::make_unique<ViewSideButtons>(view);
  self->script_messages_ =
      std::make_unique<ScriptMessages>(view, self->content_manager_.get(), std::move(hooks.on_message));
  if (definition.drag_drop_enabled) self->drags_ = std::make_unique<FileDrags>(view, std::move(hooks.on_file_drop));
  if (automation) self->automation_ = std::make_unique<ViewAutomation>(context, view, storage.app_info);

  // Those that show something over the page, once it is packed.
  GtkOverlay* overlay = pack(container, view);
  self->notices_ = std::make_shared<window::NoticeStack>(overlay);
  self->user_actions_ = std::make_unique<ViewUserActions>(view);
  self->downloads_ = std::make_unique<ViewDownloads>(view, self->user_actions_->actions(), self->notices_);
  handle_downloads(context);
  self->navigation_ = std::make_unique<NavigationPolicy>(view, std::move(hooks.navigation),
                                                         self->user_actions_->actions(), self->notices_);
  self->new_windows_ = std::make_unique<NewWindows>(view, self->user_actions_->actions(), *self->downloads_,
                                                    *self->navigation_, self->notices_, definition.app_name);
  self->leave_ = std::make_unique<LeaveGuard>(view);
  if (definition.url != "about:blank") {
    self->watch_ = std::make_unique<PageWatch>(view, overlay, definition.url, definition.app_name);
  }
  self->keys_ = std::make_unique<PageKeys>(view, self->content_manager_.get(), overlay);
  g_object_set_data_full(G_OBJECT(view), kWebViewLabelKey, g_strdup(definition.label.c_str()), g_free);
  // Scripts and schemes are in place before the first load: the start page may use both.
  self->install_scripts(scripts);
  register_schemes(context, storage, definition.incognito, std::move(schemes));
  load_and_show(view, definition);
  return self;
}

}  // namespace orvanel::shell::webview
