/*
 * Assembles the application context from compiled-in constants and one address given by the
 * caller. Small helpers each fill one section of the configuration and return it by value;
 * build_context parses the address and the version, puts the sections together and moves
 * everything into the result. A failed parse returns an Error at once, so the caller gets either a
 * complete context or none. The icon pixels and most package texts are passed on as pointers to
 * static data, so they stay valid wherever the context is moved.
 */
#include "context/context.hpp"

#include <utility>

#include "context/default_icon.hpp"
#include "context/permissions.hpp"
#include "support/url.hpp"

namespace orvanel::context {
namespace {

// Goes into both the config and the package info. run_shell hands the config's copy to
// g_set_prgname, so a change here also changes the X11 window class.
constexpr const char* kProductName = "Orvanel";
constexpr const char* kVersion = ORVANEL_VERSION;  // the project's version, from the build
// Serves as the GTK application id and as an input to storage_directory, so changing it affects
// both how a running instance is found and where stored data is looked for.
constexpr const char* kIdentifier = "com.kestrandllc.orvanel";
constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Orvanel";
constexpr const char* kAuthors = "Kestrand LLC";
constexpr const char* kDescription = "Orvanel desktop application";
constexpr const char* kPackageName = "orvanel-desktop";

// Every value of the product's window, set explicitly: the struct's own
// defaults are those of the serialised form, not the product's.
WindowConfig main_window(support::Url url) {
  WindowConfig w;
  w.label = kWindowLabel;
  // Shell::start skips a definition where this is false; as this is the only window, none would
  // open.
  w.create = true;
  w.url = WebAppUrl{WebAppUrl::Kind::External, std::move(url), {}};
  w.user_agent = std::nullopt;
  w.drag_drop_enabled = true;
  w.center = true;
  w.x = std::nullopt;
  w.y = std::nullopt;
  w.width = 1440.0;
  w.height = 900.0;
  // Below the starting 1440 by 900, so the window can shrink from its first size; no maximum is
  // set.
  w.min_width = 390.0;
  w.min_height = 650.0;
  w.max_width = std::nullopt;
  w.max_height = std::nullopt;
  w.prevent_overflow = std::nullopt;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = kWindowTitle;
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  // Shell::start waits for the first paint of a visible window before it creates web views; if
  // this were false it would queue them at once.
  w.visible = true;
  w.decorations = true;
  w.always_on_bottom = false;
  w.always_on_top = false;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.window_classname = std::nullopt;
  w.no_redirection_bitmap = false;
  w.theme = std::nullopt;
  w.title_bar_style = TitleBarStyle::Visible;
  w.traffic_light_position = std::nullopt;
  w.hidden_title = false;
  w.accept_first_mouse = false;
  w.tabbing_identifier = std::nullopt;
  w.additional_browser_args = std::nullopt;
  w.shadow = true;
  w.window_effects = std::nullopt;
  w.incognito = false;
  w.parent = std::nullopt;
  w.proxy_url = std::nullopt;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.devtools = std::nullopt;
  w.background_color = std::nullopt;
  w.background_throttling = std::nullopt;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  w.disable_input_accessory_view = false;
  w.data_directory = std::nullopt;
  w.data_store_identifier = std::nullopt;
  w.scroll_bar_style = ScrollBarStyle::Default;
  w.limit_navigations_to_app_bound_domains = false;
  w.activity_name = std::nullopt;
  w.created_by_activity_name = std::nullopt;
  w.requested_by_scene_identifier = std::nullopt;
  w.general_autofill_enabled = true;
  return w;
}

SecurityConfig security() {
  SecurityConfig s;
  s.csp = std::nullopt;
  s.dev_csp = std::nullopt;
  s.freeze_prototype = false;
  s.dangerous_disable_asset_csp_modification = false;
  s.asset_protocol = AssetProtocolConfig{false, {}};
  s.pattern = CommandPattern::Brownfield;
  s.capabilities = {};
  s.headers = std::nullopt;
  return s;
}

BundleConfig bundle() {
  // Only the icon list is set; the other fields keep the struct's defaults.
  BundleConfig b;
  b.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  return b;
}

}  // namespace

const std::vector<unsigned char>* EmbeddedAssets::find(const std::string& key) const {
  const auto it = assets.find(key);
  // A missing key gives null, while an empty file gives a pointer to an empty vector. The pointer
  // is borrowed and lasts as long as the entry stays in the map.
  return it == assets.end() ? nullptr : &it->second;
}

Result<AppContext> build_context(EmbeddedAssets assets, std::string_view web_app_address) {
  Config config;
  config.schema = std::nullopt;
  config.product_name = kProductName;
  config.main_binary_name = std::nullopt;
  config.version = kVersion;
  config.identifier = kIdentifier;

  // The same address twice: the window's page and the front-end location.
  auto window_url = support::parse_url(web_app_address);
  if (!window_url) return Error{"invalid web application address: " + std::string{web_app_address}};
  // Parsed into a second value because each one is moved to its own owner below.
  auto frontend = support::parse_url(web_app_address);
  if (!frontend) return Error{"invalid front-end location: " + std::string{web_app_address}};

  config.app.windows.push_back(main_window(std::move(*window_url)));
  config.app.security = security();
  config.app.tray_icon = false;
  config.app.macos_private_api = false;
  config.app.with_global_api = false;
  // On: a second launch reaches the running instance instead of opening the
  // same storage a second time.
  config.app.enable_gtk_app_id = true;

  config.build.frontend_dist = std::move(*frontend);
  config.build.dev_url = std::nullopt;
  config.bundle = bundle();
  config.plugins = {};

  auto version = support::parse_semver(kVersion);
  if (!version) return Error{std::string{"invalid package version: "} + kVersion};
  PackageInfo package{kProductName, std::move(*version), kAuthors, kDescription, kPackageName};

  // The manifests say which permissions exist; the grant table beside them starts empty.
  CommandAuthority authority{build_manifests(), GrantTable{}};

  // The values are matched to AppContext's members by position, so their order must follow the
  // declaration.
  return AppContext{
      std::move(config),
      std::move(package),
      Icon{kDefaultIconRgba, kDefaultIconBytes, kDefaultIconWidth, kDefaultIconHeight},
      std::move(authority),
      std::move(assets),
  };
}

}  // namespace orvanel::context
