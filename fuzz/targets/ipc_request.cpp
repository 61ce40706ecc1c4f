// The `ipc` scheme endpoint as a page reaches it: any method, URI, header
// list and body, through the request checks and dispatch to the answer.
//
// Input: the method on the first line, the URI on the second, then one
// header per line ("Name: value", split at the first ':') up to an empty
// line; everything after that is the body, byte for byte.
//
// Properties: an immediate answer is one of the endpoint's own (preflight,
// 405, a 500 transport failure as text), with the access-control headers; a
// dispatched request with the right key gets exactly one answer, the refusal
// this product gives that command from that origin, as a 200 with
// `Shell-Response: error`; with any other key it gets no answer and one
// standard-error line without the key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bridge_fixture.hpp"
#include "shell/bridge/ipc_scheme.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

std::string_view next_line(std::string_view& input) {
  const auto end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

support::HttpRequest read_input(std::string_view input) {
  support::HttpRequest http;
  http.method = next_line(input);
  http.uri = next_line(input);
  while (!input.empty()) {
    const std::string_view line = next_line(input);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    http.headers.emplace_back(name, value);
  }
  http.body = input;
  return http;
}

void check_cors(const support::HttpResponse& response, const std::string& what) {
  FUZZ_CHECK(support::find_header(response.headers, "Access-Control-Allow-Origin") == "*", what);
  FUZZ_CHECK(support::find_header(response.headers, "Access-Control-Expose-Headers") == "Shell-Response", what);
  for (const auto& [name, value] : response.headers) FUZZ_CHECK(support::is_visible_ascii(value), what);
}

bool is_transport_failure(const std::string& body) {
  static const char* const kTexts[] = {
      "unknown content type",
      "missing Shell-Invoke-Key header",
      "Shell invoke key header value must be a string",
      "missing Origin header",
      "Origin header value must be a string",
      "Origin header is not a valid URL",
      "missing Shell-Callback header",
      "Shell callback header value must be a string",
      "Shell callback header value must be a numeric string",
      "missing Shell-Error header",
      "Shell error header value must be a string",
      "Shell error header value must be a numeric string",
  };
  for (const char* text : kTexts) {
    if (body == text) return true;
  }
  if (body.starts_with("content type ") && body.ends_with(" is not implemented")) return true;
  // The JSON reader's description of a body it cannot read.
  return body.starts_with("parse error") || body.starts_with("number overflow");
}

void check_immediate(const support::HttpRequest& http, const support::HttpResponse& response) {
  const std::string what = shown(http.method) + " -> " + std::to_string(response.status) + " " + shown(response.body);
  check_cors(response, what);
  if (http.method == "OPTIONS") {
    FUZZ_CHECK(response.status == 200 && response.body.empty(), what);
    FUZZ_CHECK(support::find_header(response.headers, "Access-Control-Allow-Headers") == "*", what);
    return;
  }
  FUZZ_CHECK(support::find_header(response.headers, "Content-Type") == "text/plain", what);
  if (http.method != "POST") {
    FUZZ_CHECK(response.status == 405 && response.body == "only POST and OPTIONS are allowed", what);
    return;
  }
  FUZZ_CHECK(response.status == 500 && is_transport_failure(response.body), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& bridge = fuzz::bridge_fixture();
  const support::HttpRequest http = read_input({reinterpret_cast<const char*>(data), size});

  if (http.method == "POST") {
    const auto gone = shell::bridge::read_scheme_request(http, /*webview_exists=*/false);
    const auto* response = std::get_if<support::HttpResponse>(&gone);
    FUZZ_CHECK(response && response->status == 500 && response->body == "failed to acquire webview reference",
               shown(http.uri));
  }

  auto outcome = shell::bridge::read_scheme_request(http);
  if (const auto* response = std::get_if<support::HttpResponse>(&outcome)) {
    check_immediate(http, *response);
    return 0;
  }
  FUZZ_CHECK(http.method == "POST", shown(http.method));
  auto& request = std::get<shell::bridge::InvokeRequest>(outcome);
  const bool right_key = request.invoke_key == fuzz::kInvokeKey;
  const std::string expected = fuzz::expected_refusal(request.command, request.page_url, request.headers);
  const std::string uri = shown(http.uri);

  int answers = 0;
  shell::bridge::Answer answer;
  bridge.dispatcher.dispatch(std::move(request), {"main", "main"}, [&](shell::bridge::Answer a) {
    ++answers;
    answer = std::move(a);
  });
  if (!right_key) {
    FUZZ_CHECK(answers == 0 && bridge.error_lines.size() == 1, uri);
    fuzz::check_error_line(bridge.error_lines.front());
    return 0;
  }
  FUZZ_CHECK(answers == 1 && bridge.error_lines.empty(), uri);
  FUZZ_CHECK(fuzz::refusal_text(answer) == expected,
             uri + ": " + shown(answer.data) + " instead of " + shown(expected));
  const auto response = shell::bridge::answer_response(answer);
  const std::string what = uri + " -> " + shown(response.body);
  FUZZ_CHECK(response.status == 200 && response.body == answer.data, what);
  FUZZ_CHECK(support::find_header(response.headers, "Shell-Response") == "error", what);
  FUZZ_CHECK(support::find_header(response.headers, "Content-Type") == "application/json", what);
  check_cors(response, what);
  return 0;
}
