#include "shell/bridge/dispatch.hpp"

#include <algorithm>
#include <utility>

#include "context/authority.hpp"
#include "shell/bridge/script_literal.hpp"
#include "support/decimal.hpp"
#include "support/utf8.hpp"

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
    if (header && support::is_visible_ascii(*header)) id = support::parse_u32(*header, /*allow_plus=*/true);
    if (!id) {
      respond(Answer::refusal("missing channel id header"));
      return true;
    }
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

// Lets only the first answer through, whichever thread gives it.
AnswerCallback answer_once(AnswerCallback respond) {
  struct State {
    std::atomic<bool> done{false};
    AnswerCallback respond;
  };
  auto state = std::make_shared<State>();
  state->respond = std::move(respond);
  return [state](Answer answer) {
    if (state->done.exchange(true)) return;
    AnswerCallback first = std::move(state->respond);
    if (first) first(std::move(answer));
  };
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

Answer Answer::ok_json(const nlohmann::json& value) { return {Kind::OkJson, json_text(value)}; }

Answer Answer::ok_raw(std::string bytes) { return {Kind::OkRaw, std::move(bytes)}; }

Answer Answer::refusal(std::string_view text) { return {Kind::Error, json_text(nlohmann::json(std::string{text}))}; }

std::uint32_t ChannelStore::store(Answer message) {
  std::lock_guard lock{mutex_};
  // Skip ids still in use after the counter wraps.
  while (messages_.contains(next_id_)) ++next_id_;
  auto id = next_id_++;
  messages_.insert_or_assign(id, std::move(message));
  return id;
}

void ChannelStore::put(std::uint32_t id, Answer message) {
  std::lock_guard lock{mutex_};
  messages_.insert_or_assign(id, std::move(message));
}

std::optional<Answer> ChannelStore::take(std::uint32_t id) {
  std::lock_guard lock{mutex_};
  auto found = messages_.find(id);
  if (found == messages_.end()) return std::nullopt;
  Answer message = std::move(found->second);
  messages_.erase(found);
  return message;
}

bool is_own_origin(const OriginRules& rules, const support::Url& page_url) {
  const auto& asset = rules.asset_address;
  if (page_url.scheme() == asset.scheme() && page_url.host() == asset.host()) return true;

  const auto& frontend = rules.frontend_location;
  bool frontend_is_web = frontend.scheme() == "http" || frontend.scheme() == "https";
  const auto& own = frontend_is_web ? frontend : asset;
  if (page_url.scheme() == own.scheme() && page_url.host() == own.host() && page_url.port() == own.port()) {
    return true;
  }

  return std::find(rules.app_schemes.begin(), rules.app_schemes.end(), page_url.scheme()) != rules.app_schemes.end();
}

std::string wrong_key_line(std::string_view expected, std::string_view received) {
  // Characters as the escaper counts them (a maximal invalid subpart is one);
  // the shown ones end at `cut`. The shown part decodes alone as it did in
  // the whole: a step stopped by the byte after it stops at the end alike.
  std::size_t cut = 0;
  std::size_t shown = 0;
  std::size_t total = 0;
  for (std::size_t at = 0; at < received.size(); ++total) {
    at += support::decode_utf8(received, at).length;
    if (shown < kShownKeyCharacters) {
      cut = at;
      ++shown;
    }
  }
  std::string line = "dropped a command request with a non-matching __SHELL_INVOKE_KEY__: received " +
                     ascii_json_string(received.substr(0, cut));
  if (total > shown) {
    line += " (the first " + std::to_string(shown) + " of " + std::to_string(total) + " characters)";
  }
  // A received value that merely contains the key must not print it either.
  // The key is visible ASCII without quote or backslash, so it can only show
  // where the page sent it; the whole line is searched all the same.
  replace_all(line, expected, "<invoke key>");
  return line;
}

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // Every byte of the received value is compared against some byte of the
  // expected key, so the loop's length and work never depend on the secret.
  std::size_t diff = expected.size() ^ received.size();
  if (expected.empty()) return received.empty();
  for (std::size_t i = 0; i < received.size(); ++i) {
    diff |= static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return diff == 0;
}

Dispatcher::Dispatcher(const context::CommandAuthority& authority, std::string invoke_key, OriginRules origin_rules,
                       GroupRegistry groups, AppCommandHandler app_commands, ErrorLineSink error_line)
    : authority_{authority},
      invoke_key_{std::move(invoke_key)},
      origin_rules_{std::move(origin_rules)},
      groups_{std::move(groups)},
      app_commands_{std::move(app_commands)},
      error_line_{std::move(error_line)},
      channels_{std::make_shared<ChannelStore>()} {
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
    group_name = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      rest.remove_prefix(bar + 1);
      command_name = rest.substr(0, rest.find('|'));
    }
  }

  bool remote = origin.kind == context::RequestOrigin::Kind::Remote;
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
    if (!group->second->handle(command_name, request, page, answer) && answer) {
      answer(Answer::refusal("Command " + command_name + " not found"));
    }
    return DispatchOutcome::Taken;
  }

  if ((!app_commands_ || !app_commands_(request, page, answer)) && answer) {
    answer(Answer::refusal("Command " + command + " not found"));
  }
  return DispatchOutcome::Taken;
}

}  // namespace orvanel::shell::bridge
