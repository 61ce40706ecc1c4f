/*
 * Turns an HTTP request into an InvokeRequest, and an Answer into an HTTP response, without shared
 * state. read_scheme_request checks the method, the web view, the content type, the invoke key,
 * the origin, the two ids and then the body; the first check that fails returns its response and
 * the rest are not run. The header helpers hand back either a value or a finished failure
 * response. Each response built here goes through with_cors.
 */
#include "shell/bridge/ipc_scheme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/bridge/media_type.hpp"
#include "support/decimal.hpp"
#include "support/encoding.hpp"

namespace orvanel::shell::bridge {

namespace {

// A page of another origin can read a response only with the first header, and sees Shell-Response
// only because the second one exposes it. Failures need both as much as answers do.
support::HttpResponse with_cors(support::HttpResponse response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
  return response;
}

support::HttpResponse text_response(int status, std::string body) {
  support::HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = std::move(body);
  return with_cors(std::move(response));
}

support::HttpResponse failure(std::string text) { return text_response(500, std::move(text)); }

// A header that must be present and text; nullopt plus the failure otherwise.
struct HeaderRead {
  // A view, not a copy: it must not outlive the text it points to.
  std::optional<std::string_view> value;
  std::optional<support::HttpResponse> failure;
};

// Exactly one member of the result is set, so callers test `failure` first and may then
// dereference `value` unchecked.
HeaderRead read_text_header(const support::HeaderList& headers, std::string_view name, const char* missing,
                            const char* not_text) {
  auto value = support::find_header(headers, name);
  if (!value) return {std::nullopt, failure(missing)};
  if (!support::is_visible_ascii(*value)) return {std::nullopt, failure(not_text)};
  return {value, std::nullopt};
}

// The callback and error ids: text headers holding a decimal number. `what`
// names the header in the failure texts ("callback", "error").
struct IdRead {
  std::uint32_t value = 0;
  std::optional<support::HttpResponse> failure;
};

IdRead read_id_header(const support::HeaderList& headers, std::string_view name, std::string_view what) {
  // The two texts name the header differently: for Shell-Callback they read "missing
  // Shell-Callback header" and "Shell callback header value must be a numeric string".
  const std::string missing = "missing " + std::string{name} + " header";
  const std::string prefix = "Shell " + std::string{what} + " header value must be a ";
  auto text = read_text_header(headers, name, missing.c_str(), (prefix + "string").c_str());
  if (text.failure) return {0, std::move(text.failure)};
  auto id = support::parse_u32(*text.value);
  if (!id) return {0, failure(prefix + "numeric string")};
  return {*id, std::nullopt};
}

}  // namespace

std::string json_error_text(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string{text};
}

std::string command_from_uri(std::string_view uri) {
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    auto path = rest.find('/');
    // A host with no path after it gives an empty command, not the host's name.
    rest = path == std::string_view::npos ? std::string_view{} : rest.substr(path);
  } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return support::percent_decode_utf8(rest);
}

support::HttpResponse webview_missing_response() { return failure("failed to acquire webview reference"); }

SchemeOutcome read_scheme_request(support::HttpRequest http, bool webview_exists) {
  // A preflight is answered before the web view check, so it gets the same reply whether or not
  // the view still exists.
  if (http.method == "OPTIONS") {
    support::HttpResponse response;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return with_cors(std::move(response));
  }
  if (http.method != "POST") return text_response(405, "only POST and OPTIONS are allowed");
  if (!webview_exists) return webview_missing_response();

  InvokeRequest request;
  request.command = command_from_uri(http.uri);

  // Stays in force when Content-Type is absent or not visible ASCII, so such a body is passed on
  // as raw bytes. A visible value that does not parse is a failure instead.
  MediaType media_type{"application", "octet-stream", {}};
  if (auto content_type = support::find_header(http.headers, "Content-Type");
      content_type && support::is_visible_ascii(*content_type)) {
    auto parsed = parse_media_type(*content_type);
    if (!parsed) return failure("unknown content type");
    media_type = std::move(*parsed);
  }

  auto key = read_text_header(http.headers, "Shell-Invoke-Key", "missing Shell-Invoke-Key header",
                              "Shell invoke key header value must be a string");
  if (key.failure) return std::move(*key.failure);
  // Copied into a string of its own, since the headers are moved away further down.
  request.invoke_key = std::string{*key.value};

  auto origin =
      read_text_header(http.headers, "Origin", "missing Origin header", "Origin header value must be a string");
  if (origin.failure) return std::move(*origin.failure);
  auto page_url = support::parse_url(*origin.value);
  if (!page_url) return failure("Origin header is not a valid URL");
  request.page_url = std::move(*page_url);

  auto callback = read_id_header(http.headers, "Shell-Callback", "callback");
  if (callback.failure) return std::move(*callback.failure);
  request.callback = callback.value;

  auto error = read_id_header(http.headers, "Shell-Error", "error");
  if (error.failure) return std::move(*error.failure);
  request.error = error.value;

  // Compared whole: a parameter makes it another media type.
  if (media_type == MediaType{"application", "octet-stream", {}}) {
    // The alternative put into `body` tells raw bytes (string) from a parsed value (json). The raw
    // body is moved, not copied.
    request.body.emplace<std::string>(std::move(http.body));
  } else if (media_type == MediaType{"application", "json", {}}) {
    // The parser throws on empty text, so an empty JSON body is turned into an empty object before
    // it gets there.
    if (http.body.empty()) {
      request.body.emplace<nlohmann::json>(nlohmann::json::object());
    } else {
      try {
        request.body.emplace<nlohmann::json>(nlohmann::json::parse(http.body));
      } catch (const nlohmann::json::exception& e) {
        return failure(json_error_text(e));
      }
    }
  } else {
    // "application/json; charset=utf-8" ends up here too, and its parameter appears in the failure
    // text.
    return failure("content type " + media_type.to_string() + " is not implemented");
  }

  // Must stay after the last header read: the checks above look into this list, and the move
  // empties it.
  request.headers = std::move(http.headers);
  return request;
}

support::HttpResponse answer_response(const Answer& answer) {
  support::HttpResponse response;
  response.status = 200;
  bool raw = answer.kind == Answer::Kind::OkRaw;
  response.headers.emplace_back("Content-Type", raw ? "application/octet-stream" : "application/json");
  // A command's error still travels with status 200; the page tells it from success by this
  // header. Status 500 is left to transport failures.
  response.headers.emplace_back("Shell-Response", answer.kind == Answer::Kind::Error ? "error" : "ok");
  response.body = answer.data;
  return with_cors(std::move(response));
}

}  // namespace orvanel::shell::bridge
