/*
 * Feeds hand-built requests to read_scheme_request and finished answers to answer_response, then
 * compares statuses, headers and texts. The helpers valid_headers and post build a request that is
 * accepted as it stands, so a test can spoil one part and tie the outcome to it. Reading yields a
 * variant: failure_of looks for an immediate response and dispatched for an InvokeRequest, and
 * both turn the unexpected alternative into something a test can report. Later tests cover content
 * types, JSON errors, command decoding and nesting depth.
 */
#include "shell/bridge/ipc_scheme.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

// The error id is 4294967295, the largest 32-bit value, so tests that keep the default also show
// that the top of the range is accepted.
support::HeaderList valid_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "https://orvanel.kestrandllc.com"},
          {"Shell-Callback", "12"},
          {"Shell-Error", "4294967295"}};
}

// The default URI exercises the decoding too: %3A and %7C become ':' and '|', while the query and
// fragment are cut off, which leaves the command plugin:window|set_title.
support::HttpRequest post(support::HeaderList headers = valid_headers(), std::string body = "{\"a\":1}") {
  return {"POST", "ipc://localhost/plugin%3Awindow%7Cset_title?q=1#f", std::move(headers), std::move(body)};
}

// Erases the entries spelled exactly like `name`, then appends the new value, so a replaced header
// moves to the end of the list. With nullopt the header is gone; with "" it is present but empty,
// a difference several tests depend on.
void set_header(support::HeaderList& headers, const std::string& name, std::optional<std::string> value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  if (value) headers.emplace_back(name, *value);
}

// The "<absent>" marker keeps a missing header distinct from one that is present with an empty
// value.
std::string header(const support::HttpResponse& response, std::string_view name) {
  return std::string{support::find_header(response.headers, name).value_or("<absent>")};
}

// A page from another origin can read the response only with the first header, and can see
// Shell-Response only because the second exposes it.
void expect_cors(const support::HttpResponse& response) {
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
}

// The transport failure text of `request`, or "<dispatched>".
std::string failure_of(const support::HttpRequest& request) {
  auto outcome = read_scheme_request(request);
  // Returns a marker instead of failing, so a caller comparing texts sees at once that the request
  // was accepted, and MalformedJsonBodyIsDescribed can assert that it was not.
  if (std::holds_alternative<InvokeRequest>(outcome)) return "<dispatched>";
  const auto& response = std::get<support::HttpResponse>(outcome);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  expect_cors(response);
  return response.body;
}

// Records a failure with the response text and hands back a default request, so the caller's
// remaining checks still run and no exception is thrown for the wrong alternative.
InvokeRequest dispatched(const support::HttpRequest& request) {
  auto outcome = read_scheme_request(request);
  if (auto* failure = std::get_if<support::HttpResponse>(&outcome)) {
    ADD_FAILURE() << "answered at once: " << failure->body;
    return {};
  }
  return std::get<InvokeRequest>(std::move(outcome));
}

TEST(IpcScheme, MethodsOtherThanPost) {
  // If the request were dispatched instead, std::get would throw and GoogleTest would report the
  // exception as a failure of this test.
  auto options = std::get<support::HttpResponse>(read_scheme_request({"OPTIONS", "ipc://localhost/x", {}, ""}));
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.body, "");
  EXPECT_EQ(header(options, "Access-Control-Allow-Headers"), "*");
  expect_cors(options);

  // A wrong method wins over everything else, a vanished view included.
  for (const char* method : {"GET", "PUT", "post", ""}) {
    // The false argument marks the view as gone, yet the answer is still 405. Lower-case "post" is
    // refused as well, since the method is compared with regard to case.
    auto response = std::get<support::HttpResponse>(read_scheme_request({method, "ipc://localhost/x", {}, ""}, false));
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_EQ(response.body, "only POST and OPTIONS are allowed");
    expect_cors(response);
  }

  // With the right method the missing view is reported first: neither the absent headers nor the
  // garbage body shows in the text.
  auto gone = std::get<support::HttpResponse>(read_scheme_request(post({}, "garbage"), false));
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "failed to acquire webview reference");
  EXPECT_EQ(header(gone, "Content-Type"), "text/plain");
  expect_cors(gone);
  EXPECT_EQ(gone.body, webview_missing_response().body);
}

TEST(IpcScheme, WellFormedPostBecomesARequest) {
  auto headers = valid_headers();
  headers.emplace_back("X-Extra", "yes");
  auto request = dispatched(post(headers));
  EXPECT_EQ(request.command, "plugin:window|set_title");
  EXPECT_EQ(request.invoke_key, "key");
  EXPECT_EQ(request.callback, 12u);
  EXPECT_EQ(request.error, 4294967295u);
  EXPECT_EQ(request.page_url.scheme(), "https");
  EXPECT_EQ(request.page_url.host(), "orvanel.kestrandllc.com");
  EXPECT_EQ(std::get<nlohmann::json>(request.body), nlohmann::json({{"a", 1}}));
  // The list is compared whole and in order, so the unknown X-Extra header must be passed on and
  // the headers already consumed must not be removed.
  EXPECT_EQ(request.headers, headers);
  EXPECT_FALSE(request.custom_protocol_ipc_blocked);
}

// Each row breaks its own check and every later one, so the text shows that
// the checks run in this order.
TEST(IpcScheme, HeaderChecksInOrder) {
  struct Step {
    const char* header;
    std::optional<std::string> value;
    const char* failure;
  };
  // Content-Type is emptied rather than removed, because a request without it is accepted and its
  // body taken as raw bytes.
  const Step steps[] = {
      {"Content-Type", "", "unknown content type"},
      {"Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Shell-Callback", std::nullopt, "missing Shell-Callback header"},
      {"Shell-Error", std::nullopt, "missing Shell-Error header"},
  };
  for (std::size_t row = 0; row < std::size(steps); ++row) {
    auto headers = valid_headers();
    // Row 2, for example, removes Origin, Shell-Callback and Shell-Error and keeps the first two
    // headers valid; the reply must name Origin, although the later headers and the body are wrong
    // too.
    for (std::size_t i = row; i < std::size(steps); ++i) set_header(headers, steps[i].header, steps[i].value);
    EXPECT_EQ(failure_of(post(headers, "not json")), steps[row].failure) << "row " << row;
  }
  // Finally the body.
  EXPECT_NE(failure_of(post(valid_headers(), "not json")), "<dispatched>");
}

TEST(IpcScheme, HeaderFailureTexts) {
  struct Case {
    const char* header;
    std::optional<std::string> value;
    const char* failure;
  };
  // Control characters and non-ASCII bytes are refused as not being a string before the value is
  // interpreted. The ids then take decimal digits only, with no sign, blank or fraction, and must
  // fit 32 bits: 4294967296 is one more than the largest allowed.
  const Case cases[] = {
      {"Shell-Invoke-Key", "k\x01y", "Shell invoke key header value must be a string"},
      {"Shell-Invoke-Key", "k\xc3\xa9y", "Shell invoke key header value must be a string"},
      {"Origin", "caf\xc3\xa9", "Origin header value must be a string"},
      {"Origin", "not a url", "Origin header is not a valid URL"},
      {"Origin", "", "Origin header is not a valid URL"},
      {"Shell-Callback", "\x7f", "Shell callback header value must be a string"},
      {"Shell-Callback", "abc", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "-1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "+1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", " 1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
      {"Shell-Error", "\x80", "Shell error header value must be a string"},
      {"Shell-Error", "1.0", "Shell error header value must be a numeric string"},
      {"Shell-Error", "99999999999999999999", "Shell error header value must be a numeric string"},
  };
  for (const auto& c : cases) {
    auto headers = valid_headers();
    set_header(headers, c.header, c.value);
    EXPECT_EQ(failure_of(post(headers)), c.failure) << c.header << ": " << c.value.value_or("<absent>");
  }
  // Header names are matched without regard to case; leading zeros are still decimal.
  auto headers = valid_headers();
  // The usual spelling has to be removed first, because set_header compares names exactly and
  // would leave two headers that both match.
  set_header(headers, "Shell-Callback", std::nullopt);
  headers.emplace_back("shell-callback", "007");
  EXPECT_EQ(dispatched(post(headers)).callback, 7u);
}

TEST(IpcScheme, BodyByContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::variant<nlohmann::json, std::string> expected;  // a string alternative is raw bytes
  };
  // The length is passed because the bytes begin with NUL; built from the pointer alone, the
  // string would be empty.
  const std::string bytes("\0\x01\xff{", 4);
  // A missing or unreadable type means raw bytes. Recognised types match without regard to case or
  // surrounding blanks, and an empty body declared as JSON becomes an empty object instead of a
  // parse error.
  const Case cases[] = {
      {std::nullopt, bytes, bytes},
      {"application/json\x80", bytes, bytes},  // not text: treated as absent
      {"application/octet-stream", bytes, bytes},
      {"  Application/Octet-Stream ", bytes, bytes},
      {"application/json", "", nlohmann::json::object()},
      {"application/json", "[1,\"\\u2028\"]", nlohmann::json::array({1, "\u2028"})},
      {"APPLICATION/JSON;", "null", nlohmann::json(nullptr)},  // a parameter without a name is dropped
  };
  for (const auto& c : cases) {
    auto headers = valid_headers();
    set_header(headers, "Content-Type", c.content_type);
    // Comparing the variants also compares which alternative they hold, so raw bytes cannot pass
    // for a JSON string with the same content.
    EXPECT_EQ(dispatched(post(headers, c.body)).body, c.expected) << c.content_type.value_or("<absent>");
  }
}

TEST(IpcScheme, UnsupportedAndInvalidContentTypes) {
  struct Case {
    std::string content_type;
    std::string failure;
  };
  // Text that is not a media type gets the general message, while a well-formed but unsupported
  // one is quoted back in normal form: "Application/JSON;Charset=UTF-8" becomes "application/json;
  // charset=UTF-8", with names in lower case and the value untouched. A charset parameter makes
  // even application/json unsupported.
  const Case cases[] = {
      {"", "unknown content type"},
      {"   ", "unknown content type"},
      {"json", "unknown content type"},
      {"application/", "unknown content type"},
      {"/json", "unknown content type"},
      {"appli cation/json", "unknown content type"},
      {"text/plain", "content type text/plain is not implemented"},
      {"application/json; charset=utf-8", "content type application/json; charset=utf-8 is not implemented"},
      {"Application/JSON;Charset=UTF-8", "content type application/json; charset=UTF-8 is not implemented"},
      {"application/octet-stream; x=\"a b\"", "content type application/octet-stream; x=\"a b\" is not implemented"},
      {"multipart/form-data; boundary=x", "content type multipart/form-data; boundary=x is not implemented"},
  };
  for (const auto& c : cases) {
    auto headers = valid_headers();
    set_header(headers, "Content-Type", c.content_type);
    EXPECT_EQ(failure_of(post(headers)), c.failure) << c.content_type;
  }
}

TEST(IpcScheme, MalformedJsonBodyIsDescribed) {
  // Besides broken syntax, the bodies include a complete value followed by more text and a string
  // that is not valid UTF-8.
  for (const char* body : {"{", "{\"a\":}", "[1] 2", "\"\xff\"", "nul"}) {
    auto text = failure_of(post(valid_headers(), body));
    EXPECT_NE(text, "<dispatched>") << body;
    EXPECT_NE(text.find("parse error"), std::string::npos) << text;
    // The JSON library starts its messages with a bracketed "json.exception" tag, which must not
    // reach the page.
    EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
  }
}

TEST(IpcScheme, CommandFromUri) {
  struct Case {
    const char* uri;
    const char* command;
  };
  // The host plays no part, and just one leading slash is removed, so "//double" gives "/double".
  // Escapes are decoded as UTF-8: %FF alone is invalid and turns into U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"ipc://localhost/greet", "greet"},
      {"ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch", "plugin:__SHELL_CHANNEL__|fetch"},
      {"ipc://localhost/a%20b?x=1", "a b"},
      {"ipc://other-host/x#frag", "x"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost//double", "/double"},
      {"ipc://localhost/%FF", "\xef\xbf\xbd"},
      {"ipc:/greet", "greet"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_from_uri(c.uri), c.command) << c.uri;
}

TEST(IpcScheme, AnswerResponses) {
  struct Case {
    Answer answer;
    const char* content_type;
    const char* shell_response;
  };
  const Case cases[] = {
      {Answer::ok_json({{"x", 1}}), "application/json", "ok"},
      {Answer::ok_raw(std::string("\0\xff", 2)), "application/octet-stream", "ok"},
      {Answer::refusal("Command greet not found"), "application/json", "error"},
  };
  for (const auto& c : cases) {
    auto response = answer_response(c.answer);
    // A refusal has status 200 too; the page tells it from a success by Shell-Response, not by the
    // status.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(response, "Shell-Response"), c.shell_response);
    EXPECT_EQ(response.body, c.answer.data);
    expect_cors(response);
  }
  // The refusal text is sent as a JSON string, quotes included, to agree with its application/json
  // type.
  EXPECT_EQ(answer_response(Answer::refusal("Command greet not found")).body, "\"Command greet not found\"");
}

// A page can nest JSON as deep as its body is long; reading it must not
// recurse once per level, or a few megabytes of "[" would end the program.
TEST(IpcScheme, DeeplyNestedBodiesAreReadWithoutRecursion) {
  constexpr std::size_t kDepth = 500'000;  // 16 bytes of an 8 MiB stack per level
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  const auto request = dispatched(post(valid_headers(), nested));
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(request.body));
  // Only the outermost type is checked, since dumping a value this deep with the JSON library
  // would itself recurse once per level.
  EXPECT_TRUE(std::get<nlohmann::json>(request.body).is_array());
  // Here the reader fails with all 500,000 arrays still open, so abandoning a half-built value
  // must not recurse either.
  EXPECT_NE(failure_of(post(valid_headers(), std::string(kDepth, '[') + "x")).find("syntax error"), std::string::npos);
}

}  // namespace
}  // namespace orvanel::shell::bridge
