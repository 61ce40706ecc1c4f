// Start-up cost of the application context: it is built once per launch,
// before the window appears, so it should stay within a few milliseconds.
#include <benchmark/benchmark.h>

#include "context/context.hpp"

namespace {

using namespace orvanel::context;

constexpr const char* kAddress = "https://orvanel.kestrandllc.com/app/";

void BM_BuildContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = build_context(EmbeddedAssets{}, kAddress);
    if (!context.ok()) state.SkipWithError(context.error().message.c_str());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

void BM_BuildManifests(benchmark::State& state) {
  for (auto _ : state) {
    auto manifests = build_manifests();
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_BuildManifests)->Unit(benchmark::kMicrosecond);

// The refusal path every page request takes.
void BM_ResolveRefused(benchmark::State& state) {
  const CommandAuthority authority{build_manifests(), GrantTable{}};
  const RequestOrigin origin{RequestOrigin::Kind::Remote, *orvanel::support::parse_url(kAddress)};
  for (auto _ : state) {
    auto grants = authority.resolve("plugin:window|set_title", "main", "main", origin);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(BM_ResolveRefused);

}  // namespace
