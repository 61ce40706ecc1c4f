#include "shell/webview/webview_webkit.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#include "shell/fatal.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/webview/endpoints.hpp"
#include "shell/webview/web_context.hpp"

namespace orvanel::shell::webview {

namespace {

// The button events the side-button handlers need, added at view creation.
constexpr gint kSideButtonEventMask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK;

const char* const kOwnerKey = "orvanel-webview";

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

ButtonModifiers modifiers_of(guint state) {
  ButtonModifiers m;
  m.primary = (state & GDK_BUTTON1_MASK) != 0;
  m.middle = (state & GDK_BUTTON2_MASK) != 0;
  m.secondary = (state & GDK_BUTTON3_MASK) != 0;
  m.shift = (state & GDK_SHIFT_MASK) != 0;
  m.control = (state & GDK_CONTROL_MASK) != 0;
  m.alt = (state & GDK_MOD1_MASK) != 0;
  m.super = (state & GDK_SUPER_MASK) != 0;
  return m;
}

// Whether the window has a place for the keyboard besides `view`: the hang
// bar's buttons, a message of ours.
bool other_focus_stop(GtkWidget* widget, GtkWidget* view) {
  if (widget == view || !gtk_widget_get_visible(widget) || !gtk_widget_is_sensitive(widget)) return false;
  if (gtk_widget_get_can_focus(widget)) return true;
  if (!GTK_IS_CONTAINER(widget)) return false;
  struct Search {
    GtkWidget* view;
    bool found = false;
  } search{view};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        s->found = s->found || other_focus_stop(child, s->view);
      },
      &search);
  return search.found;
}

// Tab (Shift+Tab when `backward`) as the keyboard would send it to the view.
void send_tab(GtkWidget* view, bool backward) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
  if (window == nullptr || keyboard == nullptr) return;  // no keyboard, no Tab
  guint16 keycode = 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(view)), GDK_KEY_Tab, &keys,
                                        &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    const std::unique_ptr<GdkEvent, CFree<gdk_event_free>> event{gdk_event_new(type)};
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = backward ? GDK_SHIFT_MASK : 0;
    event->key.keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    event->key.hardware_keycode = keycode;
    event->key.string = g_strdup("");
    gdk_event_set_device(event.get(), keyboard);
    gtk_widget_event(view, event.get());
  }
}

}  // namespace

// The C callbacks and the building steps that need the view's state.
struct WebViewGlue {
  static WebKitWebView* construct(WebView& self, bool automation);
  static void connect_page_policies(WebView& self, const WebViewDefinition& definition, bool automation);
  static void install_scripts(WebView& self, const std::vector<InitScript>& scripts);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    auto* self = static_cast<WebView*>(data);
    // Once the first page is in (or the offline page in its place), not
    // before: loading the dictionaries holds the main thread, which the page
    // needs on its way to the screen.
    if (event == WEBKIT_LOAD_FINISHED && !std::exchange(self->spelling_asked_, true)) {
      post_later(LoopTurn::AfterEvents, [weak = self->weak_from_this()] {
        if (const auto alive = weak.lock()) check_spelling(alive->context_.get());
      });
    }
    // The offline and recovery pages are ours, not pages of the web: nothing
    // to report. Both hear of every event, to know which document is shown.
    const bool offline_page = self->offline_ && self->offline_->load_changed(event);
    const bool recovery_page = self->watch_ && self->watch_->load_changed(event);
    if (offline_page || recovery_page || !self->hooks_.on_page_load) return;
    if (event == WEBKIT_LOAD_COMMITTED) self->hooks_.on_page_load(PageLoad::Started, current_uri(view));
    if (event == WEBKIT_LOAD_FINISHED) self->hooks_.on_page_load(PageLoad::Finished, current_uri(view));
  }

  static void on_first_commit(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<WebView*>(data);
    for (const auto& script : self->queue_.commit()) self->run_script(script);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer data) noexcept {
    auto* self = static_cast<WebView*>(data);
    return self->offline_ ? self->offline_->load_failed(event, uri, error) : FALSE;
  }

  // Tab past the page's last control (Shift+Tab before its first): the engine
  // gives the focus back to the window, which has nothing else to focus and
  // would give it to the view's widget itself, an empty stop that a screen
  // reader announces as an unnamed filler, with nothing focused in the page.
  // Instead the focus stays in the page and goes round to its first (last)
  // control, as in a one-page application: the page, which has just let go of
  // its focus, gets the Tab again.
  static gboolean on_focus(GtkWidget* widget, GtkDirectionType direction, gpointer data) noexcept {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    // Coming in from elsewhere in the window: GTK's own handling.
    if (!gtk_widget_has_focus(widget)) return FALSE;
    if (other_focus_stop(gtk_widget_get_toplevel(widget), widget)) return FALSE;
    auto* self = static_cast<WebView*>(data);
    // The engine hands the key it gave the focus away on back to GTK too,
    // whose window then asks again: already seen to.
    const std::unique_ptr<GdkEvent, CFree<gdk_event_free>> current{gtk_get_current_event()};
    if (current && (current->type == GDK_KEY_PRESS || current->type == GDK_KEY_RELEASE)) return TRUE;
    // The page let our own Tab through as well: it has no control to focus.
    if (std::exchange(self->tab_sent_, true)) {
      self->tab_sent_ = false;
      return TRUE;
    }
    const bool backward = direction == GTK_DIR_TAB_BACKWARD;
    post_later(LoopTurn::AfterEvents, [weak = self->weak_from_this(), backward] {
      if (auto view = weak.lock(); view && view->view_) send_tab(GTK_WIDGET(view->view_), backward);
    });
    return TRUE;
  }

  // A key of the user's (not one we sent) starts a new round.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
    if (event->send_event == 0) static_cast<WebView*>(data)->tab_sent_ = false;
    return FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) noexcept {
    auto* self = static_cast<WebView*>(data);
    attach_downloads(WEBKIT_WEB_VIEW(widget), nullptr);
    self->view_ = nullptr;
    if (self->leave_) self->leave_->stop();
    if (self->downloads_) self->downloads_->stop();
    if (self->offline_) self->offline_->stop();
    if (self->watch_) self->watch_->stop();
    if (self->store_) self->store_->release(self->label_);
    if (!self->hooks_.on_destroyed) return;
    try {
      self->hooks_.on_destroyed();
    } catch (...) {
      // Nothing may unwind into GTK, and the close path must not fail quietly.
      fatal_current_exception(SourceLocation::here(), "the close of a web view");
    }
  }

  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
    if (!is_side_button(event->button)) return FALSE;
    auto* self = static_cast<WebView*>(data);
    SideButtonEvent side;
    switch (event->type) {
      case GDK_BUTTON_PRESS:
        side.press = true;
        break;
      case GDK_2BUTTON_PRESS:
        side.press = true;
        side.click_count = 2;
        break;
      case GDK_3BUTTON_PRESS:
        side.press = true;
        side.click_count = 3;
        break;
      case GDK_BUTTON_RELEASE:
        side.press = false;
        break;
      default:
        std::abort();  // GTK delivers only button events here
    }
    side.button = event->button;
    side.x = event->x;
    side.y = event->y;
    side.modifiers = modifiers_of(event->state);
    self->side_buttons_ = apply_side_button(self->side_buttons_, side);
    self->run_script(side_button_script(side, self->side_buttons_));
    return TRUE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
    auto* self = static_cast<WebView*>(data);
    if (!self->view_ || !self->hooks_.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    GCharPtr text{value ? jsc_value_to_string(value) : nullptr};
    try {
      self->hooks_.on_message(text ? text.get() : "", current_uri(self->view_));
    } catch (...) {
      // A failing handler drops the message; nothing may unwind into WebKit.
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
    auto* self = static_cast<WebView*>(data);
    const ApplicationInfo& info = self->app_info_;
    const std::unique_ptr<WebKitApplicationInfo, CFree<webkit_application_info_unref>> app{
        webkit_application_info_new()};
    webkit_application_info_set_name(app.get(), info.name.c_str());
    webkit_application_info_set_version(app.get(), info.major, info.minor, info.micro);
    webkit_automation_session_set_application_info(session, app.get());
    // The session is the engine's: the handler lives as long as it does and
    // holds the view weakly.
    auto* weak = new std::weak_ptr<WebView>(self->weak_from_this());
    g_signal_connect_data(
        session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) noexcept -> WebKitWebView* {
          auto view = static_cast<std::weak_ptr<WebView>*>(p)->lock();
          return view ? view->view_ : nullptr;
        }),
        weak, [](gpointer p, GClosure*) noexcept { delete static_cast<std::weak_ptr<WebView>*>(p); }, GConnectFlags{});
  }
};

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
  // WebKit draws its own scrollbars, not the GTK theme's.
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

WebKitWebView* WebViewGlue::construct(WebView& self, bool automation) {
  self.content_manager_ = adopt(webkit_user_content_manager_new());
  GObjectPtr<WebKitWebsitePolicies> policies =
      adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", self.context_.get(), "user-content-manager", self.content_manager_.get(),
      "is-controlled-by-automation", automation ? TRUE : FALSE, "website-policies", policies.get(), nullptr));
  self.view_ = view;
  // The widget's own accessible is only the socket the page's tree hangs
  // from. As the engine makes it, a filler, GTK announces it as the focus,
  // unnamed and empty, whenever the window is activated, in place of what is
  // focused in the page. GTK reports no focus for a redundant object, and
  // screen readers pass over one: the focus they hear of is the page's.
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(view)), ATK_ROLE_REDUNDANT_OBJECT);
  // The widget keeps its C++ state alive; the state holds no reference back.
  g_object_set_data_full(G_OBJECT(view), kOwnerKey, new std::shared_ptr<WebView>(self.shared_from_this()),
                         [](gpointer p) noexcept { delete static_cast<std::shared_ptr<WebView>*>(p); });
  self.connect(view, "destroy", G_CALLBACK(on_destroy));
  return view;
}

void WebViewGlue::connect_page_policies(WebView& self, const WebViewDefinition& definition, bool automation) {
  WebKitWebView* view = self.view_;
  self.connect(view, "load-changed", G_CALLBACK(on_load_changed));
  if (definition.url != "about:blank") {
    self.offline_ = std::make_unique<OfflineGuard>(view, definition.url, definition.app_name);
    self.connect(view, "load-failed", G_CALLBACK(on_load_failed));
  }
  self.connect(view, "focus", G_CALLBACK(on_focus));
  self.connect(view, "key-press-event", G_CALLBACK(on_key_press));
  gtk_widget_add_events(GTK_WIDGET(view), kSideButtonEventMask);
  self.connect(view, "button-press-event", G_CALLBACK(on_button));
  self.connect(view, "button-release-event", G_CALLBACK(on_button));
  self.connect(self.content_manager_.get(), "script-message-received::ipc", G_CALLBACK(on_script_message));
  webkit_user_content_manager_register_script_message_handler(self.content_manager_.get(),
                                                              std::string{kIpcName}.c_str());
  if (definition.drag_drop_enabled)
    self.drags_ = std::make_unique<FileDrags>(view, std::move(self.hooks_.on_file_drop));
  if (automation) {
    self.connect(self.context_.get(), "automation-started", G_CALLBACK(on_automation_started));
  }
}

void WebViewGlue::install_scripts(WebView& self, const std::vector<InitScript>& scripts) {
  for (const auto& script : scripts) {
    const std::unique_ptr<WebKitUserScript, CFree<webkit_user_script_unref>> user_script{webkit_user_script_new(
        script.source.c_str(),
        script.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    webkit_user_content_manager_add_script(self.content_manager_.get(), user_script.get());
  }
  // Connected after the page policies' load handler: a commit is reported
  // before the scripts queued for it run.
  self.connect(self.view_, "load-changed", G_CALLBACK(on_first_commit));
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
  self->hooks_ = std::move(hooks);
  self->store_ = &store;
  self->app_info_ = storage.app_info;
  const bool automation = !definition.incognito && storage.automation;
  self->context_ = definition.incognito
                       ? confined(adopt(webkit_web_context_new_ephemeral()))
                       : GObjectPtr<WebKitWebContext>{WEBKIT_WEB_CONTEXT(g_object_ref(storage.context.get()))};
  WebKitWebContext* context = self->context_.get();
  if (proxy.value()) apply_proxy(context, *proxy.value());

  WebKitWebView* view = WebViewGlue::construct(*self, automation);
  apply_background(view, definition);
  apply_settings(view, context, definition);
  WebViewGlue::connect_page_policies(*self, definition, automation);
  GtkOverlay* overlay = pack(container, view);
  self->notices_ = std::make_shared<window::NoticeStack>(overlay);
  self->downloads_ = std::make_unique<ViewDownloads>(view, self->notices_);
  attach_downloads(view, self->downloads_.get());
  handle_downloads(context);
  self->navigation_ =
      std::make_unique<NavigationPolicy>(view, self->hooks_.navigation, *self->downloads_, self->notices_);
  self->leave_ = std::make_unique<LeaveGuard>(view);
  if (definition.url != "about:blank") {
    self->watch_ = std::make_unique<PageWatch>(view, overlay, definition.url, definition.app_name);
  }
  g_object_set_data_full(G_OBJECT(view), kWebViewLabelKey, g_strdup(definition.label.c_str()), g_free);
  // Scripts and schemes are in place before the first load: the start page may use both.
  WebViewGlue::install_scripts(*self, scripts);
  register_schemes(context, storage, definition.incognito, std::move(schemes));
  load_and_show(view, definition);
  return self;
}

}  // namespace orvanel::shell::webview
