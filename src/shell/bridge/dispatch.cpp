#include "shell/bridge/dispatch.hpp"

#include <optional>
#include <utility>

#include "context/authority.hpp"
#include "shell/bridge/invoke_key_check.hpp"
#include "support/decimal.hpp"

namespace orvanel::shell::bridge {

namespace {

// Serves `plugin:__SHELL_CHANNEL__|fetch`: hands a stored channel message to
// the page that asked for it by id.
class ChannelGroup final : public CommandGroup {
 public:
  explicit ChannelGroup(std::shared_ptr<ChannelStore> store) : store_{std::move(store)} {}

  bool handle(std::string_view command_name, InvokeRequest& request, const PageContext&,
              AnswerCallback& respond) override {
    if (command_name != "fetch") return false;
    auto header = support::find_header(request.headers, kChannelIdHeader);
    std::optional<std::uint32_t> id;
    // An absent header, one with other than visible ASCII and one that is no number all leave `id`
    // empty and share one refusal.
    if (header && support::is_visible_ascii(*header)) id = support::parse_u32(*header, /*allow_plus=*/true);
    if (!id) {
      respond(Answer::refusal("missing channel id header"));
      return true;
    }
    // Taking removes the message, so a second fetch of the same id is refused with "data not
    // found" unless something was stored under it again.
    if (auto message = store_->take(*id)) {
      respond(std::move(*message));
    } else {
      respond(Answer::refusal("data not found"));
    }
    return true;
  }

 private:
  std::shared_ptr<ChannelStore> store_;
};

}  // namespace

// `authority` is kept by reference and must outlive the dispatcher; the other arguments are moved
// in.
Dispatcher::Dispatcher(const context::CommandAuthority& authority, std::string invoke_key, OriginRules origin_rules,
                       GroupRegistry groups, AppCommandHandler app_commands, ErrorLineSink error_line)
    : authority_{authority},
      invoke_key_{std::move(invoke_key)},
      origin_rules_{std::move(origin_rules)},
      groups_{std::move(groups)},
      app_commands_{std::move(app_commands)},
      error_line_{std::move(error_line)},
      channels_{std::make_shared<ChannelStore>()} {
  // Replaces a group the caller may have registered under this name, so fetches are answered from
  // the same store that channels() hands out.
  groups_.insert_or_assign(std::string{kChannelGroup}, std::make_shared<ChannelGroup>(channels_));
}

bool Dispatcher::is_own_origin(const support::Url& page_url) const {
  return bridge::is_own_origin(origin_rules_, page_url);
}

DispatchOutcome Dispatcher::dispatch(InvokeRequest request, const PageContext& page, AnswerCallback respond) {
  context::RequestOrigin origin;
  origin.kind =
      is_own_origin(request.page_url) ? context::RequestOrigin::Kind::Local : context::RequestOrigin::Kind::Remote;
  origin.url = request.page_url;

  if (!invoke_key_matches(invoke_key_, request.invoke_key)) {
    if (error_line_) error_line_(wrong_key_line(invoke_key_, request.invoke_key));
    return DispatchOutcome::WrongKey;
  }

  AnswerCallback answer = answer_once(std::move(respond));
  // Refers into `request`, which handlers receive as mutable. An application handler that returns
  // false must leave the command text intact, as the final refusal reads it.
  const std::string& command = request.command;

  auto grants = authority_.resolve(command, page.window_label, page.webview_label, origin);
  bool app_acl = authority_.has_app_acl();

  constexpr std::string_view kPluginPrefix = "plugin:";
  bool is_plugin = command.starts_with(kPluginPrefix);
  std::string group_name;
  std::string command_name;
  if (is_plugin) {
    std::string_view rest = std::string_view{command}.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    // "plugin:event|listen" gives group "event" and command "listen"; a further bar and what
    // follows it are ignored. Without a bar the whole rest is the group and the command stays
    // empty.
    group_name = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      rest.remove_prefix(bar + 1);
      command_name = rest.substr(0, rest.find('|'));
    }
  }

  bool remote = origin.kind == context::RequestOrigin::Kind::Remote;
  // An application command from a local page needs no grant unless the application has its own
  // access list. The channel fetch is exempt for every page. Refusing before the lookup gives an
  // ungranted page the same text whether or not the group exists.
  if ((is_plugin || remote || app_acl) && command != kChannelFetchCommand && !grants) {
    answer(Answer::refusal("Command " + command + " not allowed by ACL"));
    return DispatchOutcome::Taken;
  }

  if (is_plugin) {
    auto group = groups_.find(group_name);
    if (group == groups_.end() || !group->second) {
      answer(Answer::refusal("plugin " + group_name + " not found"));
      return DispatchOutcome::Taken;
    }
    // `answer` is tested as well because a handler may have moved it out, and calling an empty
    // std::function throws.
    if (!group->second->handle(command_name, request, page, answer) && answer) {
      answer(Answer::refusal("Command " + command_name + " not found"));
    }
    return DispatchOutcome::Taken;
  }

  // With no application handler set, the first test short-circuits and the command is refused as
  // not found.
  if ((!app_commands_ || !app_commands_(request, page, answer)) && answer) {
    answer(Answer::refusal("Command " + command + " not found"));
  }
  return DispatchOutcome::Taken;
}

}  // namespace orvanel::shell::bridge
