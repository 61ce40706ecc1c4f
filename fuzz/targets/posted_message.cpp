// The posted-message endpoint: any message text a page can post, from the
// application's own page and from another site.
//
// Properties: a message that cannot be read becomes a console error script
// that is safe to run and carries the reader's description; a readable one
// with the right key gets exactly one answer, the refusal this product gives
// that command from that origin, delivered by a safe script that calls the
// reject callback; with any other key it gets no answer and one
// standard-error line without the key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../bridge_fixture.hpp"
#include "../script_safety.hpp"
#include "shell/bridge/posted_message.hpp"
#include "support/utf8.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

const char* const kPages[] = {"http://127.0.0.1:47800/app/", "http://localhost:47801/elsewhere?x#y"};

void post(std::string_view text, const char* page_text) {
  auto& bridge = fuzz::bridge_fixture();
  const auto page = *support::parse_url(page_text);
  auto parsed = shell::bridge::parse_posted_message(text, page);
  if (!parsed) {
    const std::string script = shell::bridge::console_error_script(parsed.error().message);
    fuzz::check_script(script);
    constexpr std::string_view kCall = "console.error(";
    FUZZ_CHECK(script.starts_with(kCall) && script.ends_with(")"), shown(script));
    const std::string literal = script.substr(kCall.size(), script.size() - kCall.size() - 1);
    fuzz::check_literal(literal);
    // The description may quote the page's bytes: invalid UTF-8 is replaced.
    FUZZ_CHECK(nlohmann::json::parse(literal) == support::to_valid_utf8(parsed.error().message), shown(script));
    return;
  }
  shell::bridge::InvokeRequest& request = parsed.value();
  FUZZ_CHECK(request.page_url == page, shown(text));
  const bool right_key = request.invoke_key == fuzz::kInvokeKey;
  const std::string expected = fuzz::expected_refusal(request.command, page, request.headers);
  const auto route = shell::bridge::delivery_route(request);

  int answers = 0;
  shell::bridge::Answer answer;
  bridge.dispatcher.dispatch(std::move(request), {"main", "main"}, [&](shell::bridge::Answer a) {
    ++answers;
    answer = std::move(a);
  });
  if (!right_key) {
    FUZZ_CHECK(answers == 0 && bridge.error_lines.size() == 1, shown(text));
    fuzz::check_error_line(bridge.error_lines.front());
    return;
  }
  FUZZ_CHECK(answers == 1 && bridge.error_lines.empty(), shown(text));
  FUZZ_CHECK(fuzz::refusal_text(answer) == expected, shown(text) + ": " + shown(answer.data));

  shell::bridge::ChannelStore channels;
  const std::string script = shell::bridge::answer_script(answer, route, channels);
  fuzz::check_script(script);
  const std::string call = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(route.error) + ", ";
  FUZZ_CHECK(script.starts_with(call) && script.ends_with(")"), shown(script));
  const std::string literal = script.substr(call.size(), script.size() - call.size() - 1);
  fuzz::check_literal(literal);
  FUZZ_CHECK(nlohmann::json::parse(literal) == expected, shown(script));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* page : kPages) post(text, page);
  return 0;
}
