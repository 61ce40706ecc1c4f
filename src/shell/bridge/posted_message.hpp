#pragma once

// The `ipc` script-message endpoint as pure functions, and the scripts that
// carry answers and channel messages back into the page.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge/dispatch.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace orvanel::shell::bridge {

// Reads a posted message: a JSON object with `cmd` (string), `callback` and
// `error` (unsigned 32-bit integers), `payload` (any JSON value),
// `__SHELL_INVOKE_KEY__` (string) and optionally `options` (null or an
// object with optional `headers`, an object of strings, and optional
// `customProtocolIpcBlocked`, a boolean). Other fields are ignored. The error
// is the description to show in the page's console.
Result<InvokeRequest> parse_posted_message(std::string_view text, support::Url page_url);

// `console.error(<description>)`, for a message that could not be read.
std::string console_error_script(std::string_view description);

// Where the answer of a posted request goes.
struct DeliveryRoute {
  std::uint32_t callback = 0;  // resolve id
  std::uint32_t error = 0;     // reject id
  // Object, array and raw answers travel as channel messages.
  bool via_channel = false;
};
DeliveryRoute delivery_route(const InvokeRequest& request);

// The script that settles a posted request with `answer`. Large channel
// messages are left in `channels` for the page to fetch.
std::string answer_script(const Answer& answer, const DeliveryRoute& route, ChannelStore& channels);

// The script that sends one channel message (an ok answer) to the page
// callback `channel_id`: in the script itself when small, otherwise stored in
// `channels` and fetched by the page with the channel-data fetch command.
std::string channel_message_script(std::uint32_t channel_id, const Answer& message, ChannelStore& channels);

}  // namespace orvanel::shell::bridge
