#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::context {

enum class TargetPlatform { Linux, MacOS, Windows, Android, IOS };

// A named list of permission references. A reference to another group is
// written "<group key>:<identifier>".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in the order given
};

struct Permission {
  std::optional<std::uint64_t> version;  // positive when present
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<TargetPlatform>> platforms;  // nullopt: every platform
};

// The permissions that exist for one command group.
struct Manifest {
  std::optional<PermissionSet> default_permission;
  std::map<std::string, Permission> permissions;         // by identifier, byte order
  std::map<std::string, PermissionSet> permission_sets;  // by identifier
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifests by group key ("core", "core:window", ...), byte order.
using ManifestMap = std::map<std::string, Manifest>;

// "allow-" or "deny-" followed by the command with '_' turned into '-':
// ("allow", "set_title") -> "allow-set-title".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The manifests of the shell's built-in command groups: one allow- and one
// deny- permission per command, and each group's default set.
ManifestMap build_manifests();

}  // namespace orvanel::context
