/*
 * Turns the text a page posts into an InvokeRequest, and an Answer into JavaScript that calls back
 * into the page. delivery_route takes the callback ids and the channel choice from the request
 * before it is moved into the dispatcher, and answer_script uses them once the answer comes.
 * Answers are written into the script itself, except that large ones on the channel route are put
 * in the ChannelStore for the page to fetch by id. Message and answer content enters a script
 * through js_literal, so it stays data.
 */
#include "shell/bridge/posted_message.hpp"

#include <utility>

#include "shell/bridge/ipc_scheme.hpp"
#include "shell/bridge/script_literal.hpp"
#include "support/decimal.hpp"

namespace orvanel::shell::bridge {

namespace {

// A JSON answer up to this long goes straight into a channel callback.
constexpr std::size_t kMaxDirectChannelJson = 8191;
// Raw channel messages shorter than this go straight into a callback.
constexpr std::size_t kMaxDirectChannelRaw = 1023;
// Objects and arrays longer than this are embedded through JSON.parse, which
// engines read faster than an object literal of the same size.
constexpr std::size_t kMaxLiteralJson = 10240;

constexpr std::string_view kRunCallback = "window.__SHELL_INTERNALS__.runCallback(";

Error field_error(std::string_view field, std::string_view expected) {
  return Error{"invalid type for `" + std::string{field} + "`: expected " + std::string{expected}};
}

// `value_expression` is pasted in as code, so it must be a finished JavaScript expression: id 7
// with "data" ends in runCallback(7, data), which passes the variable and not a string.
std::string run_callback(std::uint32_t id, std::string_view value_expression) {
  return std::string{kRunCallback} + js_literal(id) + ", " + std::string{value_expression} + ")";
}

// Bytes are read as unsigned, so 0xFF becomes 255 rather than -1: the bytes 1 and 255 give new
// Uint8Array([1,255]).buffer. Each byte costs up to four characters of script.
std::string array_buffer(std::string_view bytes) {
  nlohmann::json values = nlohmann::json::array();
  for (unsigned char byte : bytes) values.push_back(byte);
  return "new Uint8Array(" + js_literal(values) + ").buffer";
}

// True when an object in `value` has a "__proto__" key, which an object
// literal would take as the object's prototype rather than an own property.
bool has_proto_key(const nlohmann::json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "__proto__" || has_proto_key(member)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& member : value) {
      if (has_proto_key(member)) return true;
    }
  }
  return false;
}

// The page-side value of an ok JSON answer or a JSON error value; nullopt when
// the text is not JSON.
std::optional<std::string> json_expression(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  // JSON.parse keeps "__proto__" as an own property. js_literal gets the text here and gives a
  // quoted string, while below it gets the parsed value and gives a literal. Scalars take the
  // literal form at any length.
  if ((value.is_object() || value.is_array()) && (text.size() > kMaxLiteralJson || has_proto_key(value))) {
    return "JSON.parse(" + js_literal(text) + ")";
  }
  return js_literal(value);
}

std::string invalid_answer_script(const DeliveryRoute& route) {
  // Only a faulty command can produce this; reject rather than pass off bad
  // text as an answer.
  return run_callback(route.error, js_literal("the command produced an answer that is not valid JSON"));
}

}  // namespace

Result<InvokeRequest> parse_posted_message(std::string_view text, support::Url page_url) {
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error{json_error_text(e)};
  }
  if (!message.is_object()) return Error{"invalid type: expected a posted message object"};

  // Presence is checked for all fields before any type, so a null payload passes but an absent one
  // does not. The operator[] lookups below rely on this, as on a non-const object they would
  // insert a missing key as null.
  for (const char* field : {"cmd", "callback", "error", "payload", "__SHELL_INVOKE_KEY__"}) {
    if (!message.contains(field)) return Error{"missing field `" + std::string{field} + "`"};
  }

  InvokeRequest request;
  const auto& cmd = message["cmd"];
  if (!cmd.is_string()) return field_error("cmd", "a string");
  request.command = cmd.get<std::string>();

  auto callback = support::json_u32(message["callback"]);
  if (!callback) return field_error("callback", "an unsigned 32-bit integer");
  request.callback = *callback;
  auto error = support::json_u32(message["error"]);
  if (!error) return field_error("error", "an unsigned 32-bit integer");
  request.error = *error;

  const auto& key = message["__SHELL_INVOKE_KEY__"];
  if (!key.is_string()) return field_error("__SHELL_INVOKE_KEY__", "a string");
  request.invoke_key = key.get<std::string>();

  // Null stands for no options at all, but a null `headers` or `customProtocolIpcBlocked` inside
  // the object fails its type check.
  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object()) return field_error("options", "an object");
    if (auto headers = options->find("headers"); headers != options->end()) {
      if (!headers->is_object()) return field_error("options.headers", "an object of strings");
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return field_error("options.headers", "an object of strings");
        request.headers.emplace_back(name, value.get<std::string>());
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
      if (!blocked->is_boolean()) return field_error("options.customProtocolIpcBlocked", "a boolean");
      request.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
  }

  request.body.emplace<nlohmann::json>(std::move(message["payload"]));
  request.page_url = std::move(page_url);
  return request;
}

std::string console_error_script(std::string_view description) {
  return "console.error(" + js_literal(std::string{description}) + ")";
}

// The fetch command must not answer by channel: a large answer would be stored again and would
// make the page send another fetch, without end. When the page reports the custom protocol as
// blocked, answers are embedded whatever their size.
DeliveryRoute delivery_route(const InvokeRequest& request) {
  return {request.callback, request.error,
          !request.custom_protocol_ipc_blocked && request.command != kChannelFetchCommand};
}

std::string answer_script(const Answer& answer, const DeliveryRoute& route, ChannelStore& channels) {
  switch (answer.kind) {
    case Answer::Kind::Error: {
      auto value = json_expression(answer.data);
      return value ? run_callback(route.error, *value) : invalid_answer_script(route);
    }
    case Answer::Kind::OkRaw:
      if (route.via_channel) return channel_message_script(route.callback, answer, channels);
      return run_callback(route.callback, array_buffer(answer.data));
    case Answer::Kind::OkJson:
      // Only the first character is looked at, so a scalar such as 42, or an object behind leading
      // white space, is written directly into the callback instead.
      if (route.via_channel && (answer.data.starts_with('{') || answer.data.starts_with('['))) {
        return channel_message_script(route.callback, answer, channels);
      }
      auto value = json_expression(answer.data);
      return value ? run_callback(route.callback, *value) : invalid_answer_script(route);
  }
  return {};
}

// Raw data of 1023 bytes still goes direct and 1024 is stored; for JSON the step is from 8191 to
// 8192. As that is below kMaxLiteralJson, a direct channel message uses JSON.parse only for a
// "__proto__" key. Short JSON that does not parse falls through to the store.
std::string channel_message_script(std::uint32_t channel_id, const Answer& message, ChannelStore& channels) {
  if (message.kind == Answer::Kind::OkRaw && message.data.size() <= kMaxDirectChannelRaw) {
    return run_callback(channel_id, array_buffer(message.data));
  }
  if (message.kind == Answer::Kind::OkJson && message.data.size() <= kMaxDirectChannelJson) {
    if (auto value = json_expression(message.data)) return run_callback(channel_id, *value);
  }
  // Storing comes first because the script carries the id. Message 5 for channel 7 makes the page
  // invoke the fetch command with the header value "5", then run callback 7 with the data. The id
  // is sent as a string since parse_posted_message refuses other header values. If the fetch
  // fails, the page logs the error and the callback is not run.
  auto message_id = channels.store(message);
  return "window.__SHELL_INTERNALS__.invoke(" + js_literal(std::string{kChannelFetchCommand}) + ", null, {headers: {" +
         js_literal(std::string{kChannelIdHeader}) + ": " + js_literal(std::to_string(message_id)) +
         "}}).then((data) => " + run_callback(channel_id, "data") + ").catch((e) => console.error(e))";
}

}  // namespace orvanel::shell::bridge
