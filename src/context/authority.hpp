#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions.hpp"
#include "support/url.hpp"

namespace orvanel::context {

// Where a request comes from: the application's own pages, or a remote page.
struct RequestOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  support::Url url;  // the page URL (meaningful for Remote)
};

// Where a grant applies.
struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // for Remote: a URL pattern the page URL must match
};

struct GrantEntry {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web view labels
  std::optional<std::uint64_t> scope_id;
};

// The resolved grants handed to the authority with the manifests.
struct GrantTable {
  bool has_app_acl = false;
  std::map<std::string, std::vector<GrantEntry>> allowed_commands;
  std::map<std::string, std::vector<GrantEntry>> denied_commands;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json> global_scopes;
};

// Decides whether a page may run a command. Immutable after construction;
// thread-safe (its lock guards only the resolve call and the flag read).
class CommandAuthority {
 public:
  CommandAuthority(ManifestMap manifests, GrantTable grants);
  // Copies and moves take the tables and start with a fresh lock. They belong
  // to construction time: nothing may use the source meanwhile.
  CommandAuthority(const CommandAuthority& other);
  CommandAuthority(CommandAuthority&& other) noexcept;
  CommandAuthority& operator=(const CommandAuthority& other);
  CommandAuthority& operator=(CommandAuthority&& other) noexcept;

  // The grants that let `command` run for these labels and origin; nullopt
  // when none does.
  std::optional<std::vector<GrantEntry>> resolve(std::string_view command, std::string_view window_label,
                                                 std::string_view webview_label, const RequestOrigin& origin) const;
  bool has_app_acl() const;

  const ManifestMap& manifests() const { return manifests_; }
  const GrantTable& grants() const { return grants_; }

 private:
  ManifestMap manifests_;
  GrantTable grants_;
  mutable std::mutex mutex_;
};

// Glob match for label patterns: "*" any run, "?" one character, "[...]" a class.
bool glob_match(std::string_view pattern, std::string_view text);

// Match of a remote grant's URL pattern against a page URL's serialisation
// (href): "*" matches any run of characters, everything else only itself.
bool url_pattern_match(std::string_view pattern, std::string_view href);

}  // namespace orvanel::context
