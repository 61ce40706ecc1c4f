// Web view benchmark: whole-process start-up to two moments the page reports
// to the local server, its first paint and its load event, and memory (PSS
// of the program and every process it started, once the page has loaded and
// settled), for Orvanel desktop's local variant against a bare GTK +
// WebKitGTK baseline loading the same page. Runs alternate; medians, every
// run's figures and the ratios (ours / baseline) are printed.
//
//   startup_page [ROUNDS]     (needs an X display and a session bus)
//   BENCH_COLD=1 drops the page cache before every run (root only).
#include <dirent.h>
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
#include "process_group.hpp"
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
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kPage,
                                     std::char_traits<char>::length(kPage));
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

// The process and all its descendants, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest{text.substr(close + 2)};
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// Sum of "Pss:" over the tree, in KiB.
long pss_kib(pid_t root) {
  long total = 0;
  for (pid_t pid : process_tree(root)) {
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
  const auto start = Clock::now();
  const pid_t pid = spawn(command, env);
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  Server server;
  if (!server.ok()) return 1;

  const testsupport::TempDir dir{"orvanel-bench"};
  const std::filesystem::path& root = dir.path();
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/app/";
  // Each program keeps its own persistent data directory across its runs.
  const std::vector<std::string> ours{bench::program_under_test(ORVANEL_BINARY)};
  const std::map<std::string, std::string> ours_env{{"HOME", (root / "home").string()},
                                                    {"XDG_DATA_HOME", (root / "ours").string()}};
  const std::vector<std::string> baseline{BASELINE_BINARY, url, (root / "baseline" / "com.example.baseline").string()};
  const std::map<std::string, std::string> baseline_env{{"HOME", (root / "home").string()}};

  // One warm-up each: the first start creates the data directories.
  run_once(server, ours, ours_env);
  run_once(server, baseline, baseline_env);

  const std::string load_at_start = bench::load_average();
  std::vector<double> ours_paint, base_paint, ours_load, base_load;
  std::vector<long> ours_pss, base_pss;
  for (int i = 0; i < rounds; ++i) {
    for (int which = 0; which < 2; ++which) {
      // Alternate which program goes first in a round.
      const bool our_turn = (which == 0) == (i % 2 == 0);
      const auto sample = our_turn ? run_once(server, ours, ours_env) : run_once(server, baseline, baseline_env);
      if (!sample) {
        std::fprintf(stderr, "bench: %s did not report its first paint and load\n", our_turn ? "orvanel" : "baseline");
        continue;
      }
      (our_turn ? ours_paint : base_paint).push_back(sample->paint_ms);
      (our_turn ? ours_load : base_load).push_back(sample->load_ms);
      (our_turn ? ours_pss : base_pss).push_back(sample->pss);
    }
  }
  if (ours_load.empty() || base_load.empty()) return 1;

  const double paint_ours = median(ours_paint), paint_base = median(base_paint);
  const double load_ours = median(ours_load), load_base = median(base_load);
  const double pss_ours = median(ours_pss), pss_base = median(base_pss);
  std::printf(
      "web view start-up to the page's first paint and load event (median of %zu / %zu runs%s; load %s at the "
      "start, %s at the end)\n",
      ours_load.size(), base_load.size(), bench::cold_runs() ? ", page cache dropped before every run" : "",
      load_at_start.c_str(), bench::load_average().c_str());
  std::printf("  %s\n", ours.front().c_str());
  std::printf("                         first paint      load event       PSS\n");
  std::printf("  orvanel-desktop-local  %8.1f ms      %8.1f ms      %8.1f MiB\n", paint_ours, load_ours,
              pss_ours / 1024.0);
  std::printf("  baseline               %8.1f ms      %8.1f ms      %8.1f MiB\n", paint_base, load_base,
              pss_base / 1024.0);
  std::printf("  ratio ours/baseline    %8.3f         %8.3f         %8.3f     (goals: 1.02, 1.02, 1.05)\n",
              paint_ours / paint_base, load_ours / load_base, pss_ours / pss_base);
  bench::print_runs("first paint, ours", ours_paint);
  bench::print_runs("first paint, baseline", base_paint);
  bench::print_runs("load event, ours", ours_load);
  bench::print_runs("load event, baseline", base_load);
  return 0;
}
