#pragma once

// The `ipc` URL scheme endpoint as pure functions: the glue hands over the
// request as plain data and sends back what these return.

#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge/dispatch.hpp"
#include "support/http.hpp"

namespace orvanel::shell::bridge {

// An answer to send at once (a preflight, a wrong method, a transport
// failure), or a request to dispatch; its answer goes out through
// answer_response().
using SchemeOutcome = std::variant<support::HttpResponse, InvokeRequest>;

// Reads one request of the scheme. `webview_exists` tells whether the view
// that issued it is still there; a POST from a vanished view gets
// webview_missing_response() before anything else is read.
//
// In transport failure texts a media type is written in its parsed form:
// lower-case "type/subtype", then "; name=value" per parameter (see
// MediaType::to_string), so "Text/Plain" shows as "text/plain".
// The request is taken by value so that a large body moves into the
// dispatched request instead of being copied.
SchemeOutcome read_scheme_request(support::HttpRequest request, bool webview_exists = true);

// The 200 response carrying a dispatched request's answer.
support::HttpResponse answer_response(const Answer& answer);

// The answer for a request whose web view no longer exists.
support::HttpResponse webview_missing_response();

// The command named by a request URI: its path without the leading "/",
// percent-decoded as UTF-8.
std::string command_from_uri(std::string_view uri);

// The JSON reader's description of a syntax error, without its internal
// "[json.exception...]" tag.
std::string json_error_text(const std::exception& error);

}  // namespace orvanel::shell::bridge
