// Web view benchmark: whole-process start-up to two moments the page reports
// to the local server, its first paint and its load event, and memory (PSS
// of the program and every process it started, once the page has loaded and
// settled), for Orvanel desktop's local variant against a bare GTK +
// WebKitGTK baseline loading the same page with the engine's sandbox on, as
// the program has it, and that baseline with the sandbox off. Runs alternate;
// medians, every run's figures and the ratios (ours / bare with the sandbox,
// and the sandbox's own cost: bare with / bare without) are printed.
//
//   startup_page [ROUNDS]     (needs an X display and a session bus)
//   BENCH_COLD=1 drops the page cache before every run (root only).
#include <fcntl.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.hpp"
#include "bus_name.hpp"
#include "process_group.hpp"
#include "process_tree.hpp"
#include "server_thread.hpp"
#include "temp_dir.hpp"

namespace {

using testsupport::median;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr auto kSettle = 3s;
constexpr auto kLoadTimeout = 60s;

// A callback of requestAnimationFrame runs right before a frame is drawn;
// one requested from the next such callback runs once that first frame, with
// the content above the script in it, has been drawn.
const char* const kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>Benchmark page</h1><p>Loaded.</p>
<script>
requestAnimationFrame(() => requestAnimationFrame(() => fetch("/painted", { method: "POST", body: "1" })));
window.addEventListener("load", () => fetch("/loaded", { method: "POST", body: "1" }));
</script>
</body></html>)";

// The same two reports and nothing else: what start-up costs before any
// content, where a fixed cost shows most.
const char* const kMinimalPage = R"(<!doctype html><meta charset="utf-8"><title>m</title><script>
requestAnimationFrame(() => requestAnimationFrame(() => fetch("/painted", { method: "POST", body: "1" })));
window.addEventListener("load", () => fetch("/loaded", { method: "POST", body: "1" }));
</script>)";

// BENCH_PAGE=minimal: the minimal page instead of the benchmark's page.
bool minimal_page() {
  const char* value = std::getenv("BENCH_PAGE");
  return value != nullptr && std::string{value} == "minimal";
}

// The page server, on its own thread and main context.
class Server {
 public:
  Server() : listener_{{kPort}, SOUP_SERVER_LISTEN_IPV4_ONLY, on_request, this} {
    if (!listener_.ok()) std::fprintf(stderr, "bench: %s\n", listener_.problem().c_str());
  }
  bool ok() const { return listener_.ok(); }

  struct Moments {
    std::optional<Clock::time_point> painted, loaded;
  };

  void reset() {
    std::lock_guard lock{mutex_};
    moments_ = {};
  }
  // Both moments, or what arrived by the deadline.
  Moments wait_moments(std::chrono::seconds timeout) {
    std::unique_lock lock{mutex_};
    changed_.wait_for(lock, timeout, [&] { return moments_.painted && moments_.loaded; });
    return moments_;
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept {
    auto* self = static_cast<Server*>(data);
    const std::string p = path;
    if (p == "/loaded" || p == "/painted") {
      {
        std::lock_guard lock{self->mutex_};
        auto& moment = p == "/loaded" ? self->moments_.loaded : self->moments_.painted;
        if (!moment) moment = Clock::now();
      }
      self->changed_.notify_all();
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
    const char* page = minimal_page() ? kMinimalPage : kPage;
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, page,
                                     std::char_traits<char>::length(page));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Moments moments_;
  // Last: it stops answering before the state it answers from goes.
  testsupport::ServerThread listener_;
};

// The engine's chatter is not part of the result.
pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& env) {
  return testsupport::spawn_group(command, {{env.begin(), env.end()}, "/dev/null"});
}

// Sum of "Pss:" over the tree, in KiB.
long pss_kib(pid_t root) {
  long total = 0;
  for (pid_t pid : testsupport::process_tree(root)) {
    std::ifstream rollup{"/proc/" + std::to_string(pid) + "/smaps_rollup"};
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) total += std::atol(line.c_str() + 4);
    }
  }
  return total;
}

struct Sample {
  double paint_ms = 0;
  double load_ms = 0;
  long pss = 0;
};

std::optional<Sample> run_once(Server& server, const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& env) {
  if (bench::cold_runs() && !bench::drop_caches()) {
    std::fprintf(stderr, "bench: cannot drop the page cache (BENCH_COLD=1 needs root)\n");
    std::exit(1);
  }
  server.reset();
  // An earlier run's instance still holding the bus name would take this
  // launch over.
  testsupport::wait_bus_name_free();
  const auto start = Clock::now();
  const pid_t pid = spawn(bench::as_run(command), env);
  if (pid <= 0) return std::nullopt;
  const auto moments = server.wait_moments(std::chrono::duration_cast<std::chrono::seconds>(kLoadTimeout));
  std::optional<Sample> sample;
  if (moments.painted && moments.loaded) {
    std::this_thread::sleep_for(kSettle);
    const auto since_start = [&](Clock::time_point t) {
      return std::chrono::duration<double, std::milli>(t - start).count();
    };
    sample = Sample{since_start(*moments.painted), since_start(*moments.loaded), pss_kib(pid)};
  }
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::this_thread::sleep_for(300ms);  // let the killed children go
  return sample;
}

// One program's figures over the runs.
struct Series {
  Series(const char* n, std::vector<std::string> c, std::map<std::string, std::string> e)
      : name{n}, command{std::move(c)}, env{std::move(e)} {}
  const char* name;
  std::vector<std::string> command;
  std::map<std::string, std::string> env;
  std::vector<double> paint, load, pss;
};

void print_row(const char* label, const Series& s) {
  std::printf("  %-26s %8.1f ms      %8.1f ms      %8.1f MiB\n", label, median(s.paint), median(s.load),
              median(s.pss) / 1024.0);
}

void print_ratio(const char* label, const Series& a, const Series& b, const char* goals) {
  std::printf("  %-26s %8.3f         %8.3f         %8.3f     %s\n", label, median(a.paint) / median(b.paint),
              median(a.load) / median(b.load), median(a.pss) / median(b.pss), goals);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  Server server;
  if (!server.ok()) return 1;

  const testsupport::TempDir dir{"orvanel-bench"};
  const std::filesystem::path& root = dir.path();
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/app/";
  const std::map<std::string, std::string> home{{"HOME", (root / "home").string()}};
  // Each program keeps its own persistent data directory across its runs.
  // The program's web processes run in the engine's sandbox, so its floor is
  // the bare view with the sandbox on; the bare view without it shows what
  // the sandbox itself costs.
  std::vector<Series> programs{
      {"orvanel-desktop-local",
       {bench::program_under_test(ORVANEL_BINARY)},
       {{"HOME", (root / "home").string()}, {"XDG_DATA_HOME", (root / "ours").string()}}},
      {"bare, sandbox on",
       {BASELINE_BINARY, url, (root / "sandboxed" / "com.example.baseline").string(), "sandbox"},
       home},
      {"bare, sandbox off", {BASELINE_BINARY, url, (root / "unconfined" / "com.example.baseline").string()}, home},
  };

  // One warm-up each: the first start creates the data directories.
  for (const auto& p : programs) run_once(server, p.command, p.env);

  const std::string load_at_start = bench::load_average();
  const std::size_t n = programs.size();
  for (int i = 0; i < rounds; ++i) {
    // Each round starts with the next program, so that none is always first
    // or always after the same one.
    for (std::size_t k = 0; k < n; ++k) {
      Series& p = programs[(static_cast<std::size_t>(i) + k) % n];
      const auto sample = run_once(server, p.command, p.env);
      if (!sample) {
        std::fprintf(stderr, "bench: %s did not report its first paint and load\n", p.name);
        continue;
      }
      p.paint.push_back(sample->paint_ms);
      p.load.push_back(sample->load_ms);
      p.pss.push_back(static_cast<double>(sample->pss));
    }
  }
  for (const auto& p : programs) {
    if (p.load.empty()) return 1;
  }
  const Series& ours = programs[0];
  const Series& bare = programs[1];
  const Series& unconfined = programs[2];

  std::printf(
      "web view start-up to the first paint and load event of %s (median of %zu / %zu / %zu runs, alternated%s%s; "
      "load %s at the start, %s at the end)\n",
      minimal_page() ? "a minimal page" : "the benchmark's page", ours.load.size(), bare.load.size(),
      unconfined.load.size(), bench::cold_runs() ? ", page cache dropped before every run" : "",
      bench::pinned_runs() ? ", all pinned to one CPU" : "", load_at_start.c_str(), bench::load_average().c_str());
  std::printf("  %s\n", ours.command.front().c_str());
  std::printf("                             first paint      load event       PSS\n");
  print_row("orvanel-desktop-local", ours);
  print_row("bare, sandbox on", bare);
  print_row("bare, sandbox off", unconfined);
  print_ratio("ours / bare (sandbox on)", ours, bare, "(goals: 1.02, 1.02, 1.05)");
  print_ratio("sandbox's own cost", bare, unconfined, "(bare on / bare off)");
  for (const auto& p : programs) {
    bench::print_runs((std::string{"first paint, "} + p.name).c_str(), p.paint);
    bench::print_runs((std::string{"load event, "} + p.name).c_str(), p.load);
  }
  return 0;
}
