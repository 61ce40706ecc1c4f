/*
 * Holds the whole configuration as plain data: Config owns its application, build, bundle and
 * extension settings by value, down to one WindowConfig per window. There are no methods and no
 * cross-checks between fields, so code that fills or reads these structs must handle combinations
 * that make no sense together. An empty std::optional records that a value was not configured,
 * while a plain member cannot be told apart from its default once it holds the same value.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/url.hpp"

// Every configured value, as configured. The fields only other platforms act on (title-bar
// style, tabbing, window effects, activities and the like) are recorded but never read on Linux.

namespace orvanel::context {

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };

// Where a window's page comes from.
struct WebAppUrl {
  enum class Kind { External, CustomProtocol, App };
  // Selects which of the two fields below counts. Set it together with the matching field, because
  // nothing ties them: setting only app_path leaves the kind at External with a
  // default-constructed url.
  Kind kind = Kind::External;
  support::Url url;      // External and CustomProtocol
  std::string app_path;  // App
};

struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// A plain flag, or a margin kept free at the work area's edges.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

struct Position {
  double x = 0;
  double y = 0;
};

struct Color {
  // The last member starts at 255 and the others at 0, so Color{10, 20, 30} holds 10, 20, 30, 255.
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// One window and its web view. Sizes and positions are logical pixels.
struct WindowConfig {
  // Every entry starts with this same label, so a second window needs its own to be told apart.
  // Grants match glob patterns against labels, so renaming one can change which grants apply.
  std::string label = "main";
  bool create = true;
  WebAppUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  // Zero is a real coordinate, so test for presence, not value; either one may be set without the
  // other.
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  // Limits are stored without being compared to the size: a min_width of 900 can stand beside the
  // default width of 800.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // A configured false still makes has_value() true, so look inside the variant before treating
  // this as switched on.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  bool no_redirection_bitmap = false;
  // Theme has no neutral value, so empty is the only way to say that none was chosen.
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<support::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  // Disabled is an explicit choice and differs from leaving this empty.
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  bool limit_navigations_to_app_bound_domains = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;
};

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;  // allowed paths
};

enum class CommandPattern { Brownfield, Isolation };

struct SecurityConfig {
  std::optional<std::string> csp;
  // Independent of csp: neither policy falls back to the other here.
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  CommandPattern pattern = CommandPattern::Brownfield;
  std::vector<std::string> capabilities;
  // Names compare case-sensitively in this map, so "X-A" and "x-a" are two entries.
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  // Starts empty, so a default AppConfig describes no window at all.
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;  // none configured
  bool macos_private_api = false;
  bool with_global_api = false;
  bool enable_gtk_app_id = false;  // the application-identifier switch
};

struct BuildConfig {
  std::optional<support::Url> frontend_dist;  // the front-end location
  std::optional<support::Url> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::vector<std::string> features;
};

struct BundleConfig {
  bool active = false;
  std::vector<std::string> icon;
  std::optional<std::string> publisher;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> homepage;
  std::vector<std::string> resources;
  std::vector<std::string> file_associations;
};

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Values stay raw JSON of any shape, so check the type before reading. Look names up with find,
  // since operator[] would insert a null entry for a missing one.
  std::map<std::string, nlohmann::json> plugins;  // extension settings
};

}  // namespace orvanel::context
