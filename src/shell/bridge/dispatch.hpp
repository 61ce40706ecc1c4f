#pragma once

// The native half of the page bridge: one dispatch procedure that both
// request transports (the `ipc` scheme and the `ipc` script message handler)
// end in. Pure code over plain data; the toolkit glue feeds it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http.hpp"
#include "support/url.hpp"

namespace orvanel::context {
class CommandAuthority;
}

namespace orvanel::shell::bridge {

// The command whose answer is fetched by pages for large channel messages.
inline constexpr std::string_view kChannelGroup = "__SHELL_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

// What a request is answered with.
//   OkJson: `data` is JSON text.
//   OkRaw:  `data` is raw bytes.
//   Error:  `data` is the JSON text of the error value; refusals are JSON strings.
struct Answer {
  enum class Kind { OkJson, OkRaw, Error };
  Kind kind = Kind::Error;
  std::string data;

  static Answer ok_json(const nlohmann::json& value);
  static Answer ok_raw(std::string bytes);
  // An error whose value is the JSON string `text`.
  static Answer refusal(std::string_view text);

  bool operator==(const Answer&) const = default;
};

// Takes the answer of one request. Called at most once; may be called from
// any thread, at any later time.
using AnswerCallback = std::function<void(Answer)>;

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

// Runs a script in the page of the web view with that label (main thread).
using PageScriptRunner = std::function<void(const std::string& webview_label, std::string script)>;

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

// Messages of channels too large to be delivered in a script, kept until the
// page fetches them. Thread-safe.
class ChannelStore {
 public:
  // Keeps `message` (an ok answer) and returns the id to fetch it with.
  std::uint32_t store(Answer message);
  // Keeps `message` under `id`, replacing what was there.
  void put(std::uint32_t id, Answer message);
  // Removes and returns the message under `id`.
  std::optional<Answer> take(std::uint32_t id);

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, Answer> messages_;
  std::uint32_t next_id_ = 0;
};

// What makes a page URL the application's own origin.
struct OriginRules {
  support::Url asset_address;            // the `shell` scheme's own address, "shell://localhost"
  support::Url frontend_location;        // the configured front-end location
  std::vector<std::string> app_schemes;  // schemes registered by the application itself
};

// True when `page_url` counts as the application's own origin.
bool is_own_origin(const OriginRules& rules, const support::Url& page_url);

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
  const std::shared_ptr<ChannelStore>& channel_store() const { return channels_; }

 private:
  const context::CommandAuthority& authority_;
  std::string invoke_key_;
  OriginRules origin_rules_;
  GroupRegistry groups_;
  AppCommandHandler app_commands_;
  ErrorLineSink error_line_;
  std::shared_ptr<ChannelStore> channels_;
};

// How much of a non-matching key the standard-error line shows, in characters.
inline constexpr std::size_t kShownKeyCharacters = 64;

// The one standard-error line for a request whose invoke key does not match.
// The received value is cut to kShownKeyCharacters characters and written as
// a JSON string of ASCII only (controls, non-ASCII, line and paragraph
// separators and bidirectional controls as \u escapes), so whatever a page
// sends stays on one line and cannot drive the terminal; `expected` never
// appears in it.
std::string wrong_key_line(std::string_view expected, std::string_view received);

// Constant-time comparison: the time taken depends only on the length of
// `received`, never on where it first differs from `expected`.
bool invoke_key_matches(std::string_view expected, std::string_view received);

}  // namespace orvanel::shell::bridge
