// The native work behind one refused page request on the custom scheme:
// reading the request, dispatching it and building the answer, as the
// `ipc` endpoint does for every `invoke`.
#include <benchmark/benchmark.h>

#include "context/context.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/bridge/ipc_scheme.hpp"

namespace {

using namespace orvanel;

// Given to the dispatcher and sent in the Shell-Invoke-Key header alike; with differing keys the
// request would be held unanswered instead of refused.
constexpr const char* kKey = "0123456789abcdefghij";

void BM_RefuseSchemeRequest(benchmark::State& state) {
  // The grant table is empty, so no command is allowed and the dispatch ends in a refusal.
  // Authority, rules and request are built once, outside the timed loop.
  const context::CommandAuthority authority{context::build_manifests(), context::GrantTable{}};
  shell::bridge::OriginRules rules{
      *support::parse_url("shell://localhost"), *support::parse_url("http://127.0.0.1:47800/app/"), {}};
  shell::bridge::Dispatcher dispatcher{authority, kKey, rules, {}, {}, {}};
  support::HttpRequest http;
  http.method = "POST";
  // Percent-encoded as pages send it: %3A is ':' and %7C is '|', giving plugin:window|set_title.
  http.uri = "ipc://localhost/plugin%3Awindow%7Cset_title";
  http.headers = {{"Content-Type", "application/json"},
                  {"Shell-Callback", "3141592653"},
                  {"Shell-Error", "2718281828"},
                  {"Shell-Invoke-Key", kKey},
                  {"Origin", "http://127.0.0.1:47800"},
                  {"Accept", "*/*"},
                  {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"}};
  http.body = R"({"title":"bench"})";
  for (auto _ : state) {
    // Read afresh in each iteration because dispatch takes the request by move; std::get would
    // throw if reading had yielded the other alternative.
    auto outcome = shell::bridge::read_scheme_request(http);
    // Filled by reference from the answer callback, so the answer must arrive before this
    // iteration ends.
    support::HttpResponse response;
    (void)dispatcher.dispatch(std::move(std::get<shell::bridge::InvokeRequest>(outcome)), {"main", "main"},
                              [&](shell::bridge::Answer answer) { response = shell::bridge::answer_response(answer); });
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_RefuseSchemeRequest);

}  // namespace
