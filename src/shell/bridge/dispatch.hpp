#pragma once

// The native half of the page bridge: one dispatch procedure that both
// request transports (the `ipc` scheme and the `ipc` script message handler)
// end in. Pure code over plain data; the toolkit glue feeds it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/bridge/answer.hpp"
#include "shell/bridge/channels.hpp"
#include "shell/bridge/origin_rules.hpp"
#include "support/http.hpp"
#include "support/url.hpp"

namespace orvanel::context {
class CommandAuthority;
}

namespace orvanel::shell::bridge {

// One command request, from either transport.
struct InvokeRequest {
  std::string command;                             // full command text
  std::uint32_t callback = 0;                      // resolve callback id
  std::uint32_t error = 0;                         // reject callback id
  support::Url page_url;                           // the requesting page
  std::variant<nlohmann::json, std::string> body;  // JSON value, or raw bytes
  support::HeaderList headers;                     // request headers / options.headers
  std::string invoke_key;                          // as received
  bool custom_protocol_ipc_blocked = false;        // posted messages only
};

// The window and web view a request came from.
struct PageContext {
  std::string window_label;
  std::string webview_label;
};

// A built-in command group, reached as "plugin:<group>|<command>".
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  // Returns false, leaving `respond` untouched, when the group has no command
  // of that name (the dispatcher then refuses with "Command <name> not found").
  // Returning true means the group took the request: it calls `respond` once,
  // now or later (it may move the callback out to answer from elsewhere).
  virtual bool handle(std::string_view command_name, InvokeRequest& request, const PageContext& page,
                      AnswerCallback& respond) = 0;
};

// Command groups by name ("window", "event", ...).
using GroupRegistry = std::map<std::string, std::shared_ptr<CommandGroup>, std::less<>>;

// The application's own commands (any command without the "plugin:" prefix).
// Same contract as CommandGroup::handle with the full command text; an empty
// function knows no command.
using AppCommandHandler = std::function<bool(InvokeRequest& request, const PageContext& page, AnswerCallback& respond)>;

// Writes one line to standard error (without the trailing newline).
using ErrorLineSink = std::function<void(std::string line)>;

// What dispatch did with a request.
enum class DispatchOutcome {
  Taken,     // checked and passed on: `respond` is or will be called once
  WrongKey,  // dropped at the key check: `respond` was let go uncalled
};

class Dispatcher {
 public:
  // The channel group `__SHELL_CHANNEL__` is added to `groups` by the
  // dispatcher itself, backed by channels().
  Dispatcher(const context::CommandAuthority& authority, std::string invoke_key, OriginRules origin_rules,
             GroupRegistry groups, AppCommandHandler app_commands, ErrorLineSink error_line);

  // Checks and runs one request. `respond` is called at most once: never for
  // a request whose invoke key does not match, otherwise exactly once (now
  // or, for commands that finish later, from any thread). A request with the
  // wrong key must get no answer of any kind: WrongKey tells the transport
  // to keep its own means of answering unused.
  DispatchOutcome dispatch(InvokeRequest request, const PageContext& page, AnswerCallback respond);

  bool is_own_origin(const support::Url& page_url) const;
  ChannelStore& channels() { return *channels_; }

 private:
  const context::CommandAuthority& authority_;
  std::string invoke_key_;
  OriginRules origin_rules_;
  GroupRegistry groups_;
  AppCommandHandler app_commands_;
  ErrorLineSink error_line_;
  std::shared_ptr<ChannelStore> channels_;
};

}  // namespace orvanel::shell::bridge
