/*
 * Checks the manifest map that build_manifests returns, from outline to detail: group names,
 * default sets, sizes, then a rule applied to each permission, then single entries by name. Under
 * that rule a command yields one allow and one deny permission, both named through
 * permission_identifier. The map is built once for the suite and read through a const reference,
 * so no test can change what a later one sees.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::context {
namespace {

class Manifests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { manifests_ = new ManifestMap(build_manifests()); }
  static void TearDownTestSuite() { delete manifests_; }
  const ManifestMap& m() const { return *manifests_; }
  static ManifestMap* manifests_;
};
ManifestMap* Manifests::manifests_ = nullptr;

TEST(PermissionIdentifier, PrefixesAndHyphenates) {
  // The prefix is joined with a hyphen and each underscore becomes one, not just the first, as the
  // two in start_resize_dragging show.
  EXPECT_EQ(permission_identifier("allow", "set_title"), "allow-set-title");
  EXPECT_EQ(permission_identifier("deny", "start_resize_dragging"), "deny-start-resize-dragging");
  EXPECT_EQ(permission_identifier("allow", "close"), "allow-close");
}

TEST_F(Manifests, HasTheTenGroupsInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : m()) keys.push_back(key);
  // Keys are gathered in iteration order, so this fixes the order as well as the names. "core"
  // comes first because it is a prefix of the others.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window"}));
}

TEST_F(Manifests, CoreGathersTheOtherDefaultSets) {
  const Manifest& core = m().at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.permission_sets.empty());
  ASSERT_TRUE(core.default_permission.has_value());
  EXPECT_EQ(core.default_permission->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& ref : core.default_permission->permissions) {
    SCOPED_TRACE(ref);
    // Cuts at the last colon: "core:path:default" becomes "core:path", where the first colon would
    // leave just "core".
    const auto group = ref.substr(0, ref.rfind(':'));
    ASSERT_TRUE(m().contains(group));
    EXPECT_TRUE(m().at(group).default_permission.has_value());
  }
}

TEST_F(Manifests, GroupSizesMatchTheirCommandLists) {
  // commands counts each command once, although it yields two permissions. defaults counts the
  // entries of the default set, which can be fewer: 28 against 79 for core:window.
  struct Size {
    const char* key;
    std::size_t commands;
    std::size_t defaults;
  };
  const Size sizes[] = {{"core:app", 16, 8},   {"core:event", 4, 4},    {"core:image", 5, 5},
                        {"core:menu", 22, 22}, {"core:path", 8, 8},     {"core:resources", 1, 1},
                        {"core:tray", 12, 12}, {"core:webview", 18, 4}, {"core:window", 79, 28}};
  std::size_t permissions = 0;
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.key);
    const Manifest& manifest = m().at(s.key);
    // One allow and one deny for each command, so the 16 of core:app make 32.
    EXPECT_EQ(manifest.permissions.size(), 2 * s.commands);
    ASSERT_TRUE(manifest.default_permission.has_value());
    EXPECT_EQ(manifest.default_permission->permissions.size(), s.defaults);
    permissions += manifest.permissions.size();
  }
  // Twice the 165 commands that the nine rows add up to.
  EXPECT_EQ(permissions, 330u);
}

TEST_F(Manifests, EveryPermissionFollowsTheOneCommandRule) {
  for (const auto& [key, manifest] : m()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
    ASSERT_TRUE(manifest.default_permission.has_value());
    EXPECT_EQ(manifest.default_permission->identifier, "default");
    EXPECT_EQ(manifest.default_permission->description, "");

    std::vector<std::string> allowed, denied;
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.version || p.description || p.allowed_scope || p.denied_scope || p.platforms);
      // An identifier without the allow- prefix is taken as a deny. One with some other prefix
      // then fails when the name is rebuilt below.
      const bool allow = id.starts_with("allow-");
      const auto& listed = allow ? p.allowed_commands : p.denied_commands;
      const auto& other = allow ? p.denied_commands : p.allowed_commands;
      // Must stop the test when it fails, since listed[0] is read next.
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_TRUE(other.empty());
      // Rebuilds the map key from the command: "set_title" in a deny permission must give
      // "deny-set-title".
      EXPECT_EQ(permission_identifier(allow ? "allow" : "deny", listed[0]), id);
      (allow ? allowed : denied).push_back(listed[0]);
      // Byte order puts every allow- key before every deny- key.
      if (allow) {
        EXPECT_TRUE(denied.empty());
      }
    }
    // Both lists were filled in key order, so they are equal only if each command has both its
    // permissions. For "core" both are empty.
    EXPECT_EQ(allowed, denied);

    // The members of "core" name other groups' default sets, such as "core:path:default", and are
    // not keys of its own permissions.
    if (key == "core") continue;
    for (const auto& member : manifest.default_permission->permissions) {
      SCOPED_TRACE(member);
      EXPECT_TRUE(member.starts_with("allow-"));
      EXPECT_TRUE(manifest.permissions.contains(member));
    }
  }
}

TEST_F(Manifests, AllowAndDenyAreMirrorImages) {
  // Spells out the rule for one command with literal names, without relying on
  // permission_identifier.
  const auto& window = m().at("core:window").permissions;
  const Permission& allow = window.at("allow-set-title");
  const Permission& deny = window.at("deny-set-title");
  EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{"set_title"});
  EXPECT_TRUE(allow.denied_commands.empty());
  EXPECT_EQ(deny.denied_commands, std::vector<std::string>{"set_title"});
  EXPECT_TRUE(deny.allowed_commands.empty());
}

TEST_F(Manifests, HoldsCommandsOutsideTheDefaultSets) {
  // The size checks would still pass if one command were swapped for another; looking entries up
  // by name would show it for these.
  const std::pair<const char*, const char*> spots[] = {
      {"core:window", "allow-start-dragging"},
      {"core:window", "deny-set-visible-on-all-workspaces"},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:app", "allow-fetch-data-store-identifiers"},
      {"core:webview", "allow-set-webview-background-color"},
      {"core:tray", "allow-set-show-menu-on-left-click"},
      {"core:path", "deny-resolve-directory"},
  };
  for (const auto& [group, id] : spots) {
    EXPECT_TRUE(m().at(group).permissions.contains(id)) << group << " " << id;
  }
}

}  // namespace
}  // namespace orvanel::context
