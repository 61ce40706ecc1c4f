#pragma once

// The native half of the page bridge as the program sets it up: the
// compiled-in application context (its command authority has no grants), the
// built-in command groups, the event group and a fixed invoke key; plus what
// this product must answer to a well-formed request with that key.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/context.hpp"
#include "fuzz_check.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/bridge/event_commands.hpp"
#include "shell/bridge/event_layer.hpp"
#include "support/http.hpp"

namespace orvanel::fuzz {

// Shaped like a real key: 20 characters of the Z85 alphabet.
inline constexpr std::string_view kInvokeKey = "rQ&1x]V.8@Lm+Zk3!aW9";
inline constexpr std::string_view kAppPage = "http://127.0.0.1:47800/app/";

// The built-in groups besides `event`; their commands are never reached.
class UnavailableGroup final : public shell::bridge::CommandGroup {
 public:
  bool handle(std::string_view, shell::bridge::InvokeRequest&, const shell::bridge::PageContext&,
              shell::bridge::AnswerCallback&) override {
    return false;
  }
};

struct BridgeFixture {
  BridgeFixture()
      : context{make_context()},
        events{[this](const std::string&, std::string script) { scripts.push_back(std::move(script)); },
               [] { return std::vector<std::string>{"main"}; }},
        dispatcher{context.authority,
                   std::string{kInvokeKey},
                   origin_rules(),
                   groups(),
                   shell::bridge::AppCommandHandler{},
                   [this](std::string line) { error_lines.push_back(std::move(line)); }} {}

  static context::AppContext make_context() {
    auto built = context::build_context({}, kAppPage);
    FUZZ_CHECK(built.ok(), "the application context builds");
    return std::move(built).value();
  }

  shell::bridge::OriginRules origin_rules() const {
    shell::bridge::OriginRules rules;
    rules.asset_address = *support::parse_url("shell://localhost");
    rules.frontend_location = *context.config.build.frontend_dist;
    return rules;
  }

  shell::bridge::GroupRegistry groups() {
    shell::bridge::GroupRegistry registry;
    for (const char* name : {"path", "window", "webview", "app", "resources", "image", "menu"}) {
      registry.emplace(name, std::make_shared<UnavailableGroup>());
    }
    registry.emplace("event", std::make_shared<shell::bridge::EventCommandGroup>(events));
    return registry;
  }

  context::AppContext context;
  std::vector<std::string> scripts;
  std::vector<std::string> error_lines;
  shell::bridge::EventLayer events;
  shell::bridge::Dispatcher dispatcher;
};

// The one fixture of the process (building the context once is enough).
inline BridgeFixture& bridge_fixture() {
  static BridgeFixture* fixture = new BridgeFixture();
  fixture->scripts.clear();
  fixture->error_lines.clear();
  return *fixture;
}

// The application's own origin here: the local application's address, or
// the `shell` scheme's own host.
inline bool own_origin(const support::Url& page) {
  if (page.scheme() == "shell" && page.host() == "localhost") return true;
  return page.scheme() == "http" && page.host() == "127.0.0.1" && page.port() == 47800;
}

// A decimal unsigned 32-bit number, one leading "+" allowed; leading zeros
// do not count towards its size.
inline bool channel_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  return text.size() < 10 || (text.size() == 10 && text <= "4294967295");
}

// The refusal text of a request with the right key, from the table of
// outcomes of this product (no grants, no application commands, no stored
// channel messages).
inline std::string expected_refusal(const std::string& command, const support::Url& page,
                                    const support::HeaderList& headers) {
  if (command == "plugin:__SHELL_CHANNEL__|fetch") {
    const auto id = support::find_header(headers, "Shell-Channel-Id");
    const bool valid = id && support::is_visible_ascii(*id) && channel_id(*id);
    return valid ? "data not found" : "missing channel id header";
  }
  if (command.starts_with("plugin:") || !own_origin(page)) return "Command " + command + " not allowed by ACL";
  return "Command " + command + " not found";
}

// The text of a refusal answer.
inline std::string refusal_text(const shell::bridge::Answer& answer) {
  FUZZ_CHECK(answer.kind == shell::bridge::Answer::Kind::Error, answer.data);
  const auto value = nlohmann::json::parse(answer.data, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(value.is_string(), shown(answer.data));
  return value.get<std::string>();
}

// The standard-error line for a dropped request: one line, never the key.
inline void check_error_line(const std::string& line) {
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, shown(line));
  FUZZ_CHECK(line.find(kInvokeKey) == std::string::npos, shown(line));
}

}  // namespace orvanel::fuzz
