/*
 * Builds the map of permission manifests, one for each command group, from static lists of names.
 * Every listed command gives two permissions, one that allows it and one that denies it, with
 * identifiers made by permission_identifier. Default sets name their members as plain text, so the
 * link between a set's entry and a command rests on matching spelling alone. build_manifests adds
 * `core` first, which holds only references to the other groups' sets, then goes through
 * permission_groups and copies the names into strings the result owns.
 */
#include "context/permissions.hpp"

namespace orvanel::context {
namespace {

// The members are views that own no text, so entries must come from storage that lives for the
// program, such as string literals.
struct PermissionGroup {
  // Becomes the manifest's key in the map, and must match the part before ":default" in
  // kCoreDefaultSet.
  std::string_view key;
  // Written as finished identifiers, with prefix and hyphens: "allow-set-icon" stands for the
  // command "set_icon".
  std::vector<std::string_view> default_set;  // identifiers, in the order they are listed
  // Written with underscores. Each entry gets its allow and deny permissions whether or not the
  // default set names it: "app_hide" has both, yet "core:app" does not list it by default.
  std::vector<std::string_view> commands;     // byte order
};

// Every group but `core`, in key order. `core` only gathers the others'
// default sets.
const std::vector<PermissionGroup>& permission_groups() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The language makes this first initialisation thread-safe, which matters because the
  // context is built on a thread of its own.
  static const std::vector<PermissionGroup> groups = {
      {"core:app",
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"},
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"}},
      {"core:event",
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"},
       {"emit", "emit_to", "listen", "unlisten"}},
      {"core:image",
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"},
       {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"core:menu",
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"},
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"},
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"core:resources", {"allow-close"}, {"close"}},
      {"core:tray",
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"},
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"}},
      {"core:window",
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"},
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_fullscreen_on_monitor",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
  };
  return groups;
}

// The `core` default set: the nine groups' default sets, in this order.
constexpr std::string_view kCoreDefaultSet[] = {"core:path:default",      "core:event:default", "core:window:default",
                                                "core:webview:default",   "core:app:default",   "core:image:default",
                                                "core:resources:default", "core:menu:default",  "core:tray:default"};

// The fixed name "default" is what references such as "core:menu:default" end in, so the two must
// change together. The description is left empty.
PermissionSet default_set(std::vector<std::string> members) { return PermissionSet{"default", "", std::move(members)}; }

// Only "allow" is tested for: any other prefix puts the command on the denied list, so an
// unexpected prefix denies instead of allowing. For ("deny", "set_title") the identifier is
// "deny-set-title", denied_commands holds "set_title" and allowed_commands stays empty. The
// optional fields stay unset, which for platforms means every platform.
Permission command_permission(std::string_view prefix, std::string_view command) {
  Permission p;
  // The identifier has hyphens, while the command list keeps the name with its underscores, so the
  // two spellings cannot be compared directly.
  p.identifier = permission_identifier(prefix, command);
  (prefix == "allow" ? p.allowed_commands : p.denied_commands).emplace_back(command);
  return p;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  // An empty command would give just the prefix and its hyphen, such as "allow-".
  std::string id{prefix};
  id += '-';
  // Only underscores change; letter case and other characters pass through. Names that differ only
  // in '_' and '-' would therefore end up with the same identifier.
  for (char c : command) id += (c == '_') ? '-' : c;
  return id;
}

// Makes a fresh map on each call and returns it by value, so the caller owns it and may move it
// on. It holds ten manifests: `core` and the nine groups.
ManifestMap build_manifests() {
  ManifestMap manifests;

  // `core` gets no permissions of its own. A group added to permission_groups joins the core
  // defaults only when kCoreDefaultSet names it too.
  Manifest core;
  // The iterator pair makes the vector build an owning string from each view, in the array's
  // order.
  core.default_permission = default_set({std::begin(kCoreDefaultSet), std::end(kCoreDefaultSet)});
  manifests.emplace("core", std::move(core));

  for (const auto& group : permission_groups()) {
    Manifest m;
    // Copies the group's identifiers as they stand; they are not looked up among the permissions
    // created below.
    m.default_permission = default_set({group.default_set.begin(), group.default_set.end()});
    // The map orders the identifiers: every allow- before every deny-.
    for (const std::string_view prefix : {"allow", "deny"}) {
      // Each command passes here twice, once for each prefix. "core:event" has 4 commands and so
      // ends up with 8 permissions, of which its default set names the 4 allowing ones.
      for (const auto command : group.commands) {
        auto p = command_permission(prefix, command);
        // Copied before the move below, since the identifier is needed both as the map key and
        // inside the permission.
        auto id = p.identifier;
        // emplace keeps an entry that is already there, so a command listed twice still gives a
        // single allow and a single deny permission.
        m.permissions.emplace(std::move(id), std::move(p));
      }
    }
    // The key is copied into a string of the map's own. A repeated group key would be ignored
    // here, leaving the first group's manifest in place.
    manifests.emplace(std::string{group.key}, std::move(m));
  }
  return manifests;
}

}  // namespace orvanel::context
