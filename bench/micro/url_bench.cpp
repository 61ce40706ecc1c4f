/*
 * Times parse_url on absolute, relative and non-ASCII-host input, and once together with href().
 * Results go through DoNotOptimize so the compiler cannot drop the work.
 */
#include "support/url.hpp"

#include <benchmark/benchmark.h>

namespace {

using orvanel::support::parse_url;

void BM_ParseTypicalHttpsUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse_url("https://orvanel.kestrandllc.com/app/index.html?x=1#top");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseTypicalHttpsUrl);

void BM_ParseRelativeAgainstBase(benchmark::State& state) {
  // Parsed once outside the loop, so only resolution is timed: "../" leaves /app/, giving
  // /assets/main.js.
  const auto base = parse_url("https://orvanel.kestrandllc.com/app/index.html?x=1#top");
  for (auto _ : state) {
    auto url = parse_url("../assets/main.js?v=10.3.0", &*base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseRelativeAgainstBase);

void BM_ParseAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse_url("http://127.0.0.1:47800/app/Some%20Page/index.html?q=a+b");
    auto href = url->href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_ParseAndSerialise);

void BM_ParseInternationalHost(benchmark::State& state) {
  for (auto _ : state) {
    // The literal is split because a hex escape takes every hex digit after it, and the "c" of
    // "cher" is one.
    auto url = parse_url(
        "https://b\xC3\xBC"
        "cher.example/app/");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalHost);

}  // namespace
