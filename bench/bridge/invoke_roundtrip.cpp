// Bridge benchmark: the in-page round trip of a refused `invoke`, for each
// transport (the `ipc` custom scheme; posted messages, forced by a
// content-security policy that blocks `ipc:` fetches), in Orvanel desktop's
// local variant against two floors measured in the same run by a bare GTK +
// WebKitGTK view that answers the same requests with a fixed refusal: the
// same `invoke` through the program's own page scripts (the floor of the
// native side), and, for the custom scheme, a bare fetch of the same POST
// (the floor of the whole request), which the floor's page makes in batches
// between its batches of invokes. The same page measures all of them:
// sequential calls in batches, the mean of each batch, the median over the
// batches. Runs alternate; medians over the runs and the ratios are printed,
// and the floor's invoke over the bare fetch batch by batch in the same page
// (the page side of the bridge alone, least disturbed by a busy machine).
//
//   invoke_roundtrip [ROUNDS]     (needs an X display and a session bus)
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
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_name.hpp"
#include "median.hpp"
#include "process_group.hpp"
#include "server_thread.hpp"
#include "temp_dir.hpp"

namespace {

using testsupport::median;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr auto kRunTimeout = 120s;
constexpr const char* kRefusal = "Command plugin:window|set_title not allowed by ACL";
// Blocks fetches to `ipc:` but lets the page post its result to its own origin.
constexpr const char* kBlockingPolicy = "connect-src 'self'";

// 300 warm-up calls, then 40 batches of 100 sequential calls. The clock
// pages get is coarse, so a batch is timed as a whole. With `withBare` (the
// floor program on the custom scheme) a batch of bare fetches follows or
// precedes each batch of invokes, so the two are measured side by side in
// the same page.
const char* const kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><script>
let warnings = 0;
const warn = console.warn;
console.warn = (...args) => { warnings += 1; warn.apply(console, args); };
const withBare = __WITH_BARE__;

// A refused invoke, as pages make it.
async function invokeOnce() {
  try {
    await window.__SHELL_INTERNALS__.invoke("plugin:window|set_title", { title: "bench" });
    return "resolved";
  } catch (e) {
    return e;
  }
}

// The floor under any invoke over the custom scheme: the same POST (URL,
// body, the four headers) made by hand with fetch, its answer read as JSON.
// Only the floor program answers it: the program holds a request whose key
// is not its own unanswered.
const bareUrl = "ipc://localhost/" + encodeURIComponent("plugin:window|set_title");
const bareHeaders = { "Content-Type": "application/json", "Shell-Callback": "1234567890",
                      "Shell-Error": "987654321", "Shell-Invoke-Key": "bench-invoke-key-000" };
async function bareOnce() {
  const response = await fetch(bareUrl, { method: "POST", body: JSON.stringify({ title: "bench" }),
                                          headers: bareHeaders });
  return response.json();
}

const answers = {};
async function batch(name, once, times) {
  const start = performance.now();
  for (let i = 0; i < 100; i++) answers[name] = String(await once());
  times.push((performance.now() - start) * 1000 / 100);
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};
async function run() {
  for (let i = 0; i < 300; i++) await invokeOnce();
  for (let i = 0; withBare && i < 300; i++) await bareOnce();
  const invoke = [];
  const bare = [];
  for (let b = 0; b < 40; b++) {
    if (withBare && b % 2) await batch("bare", bareOnce, bare);
    await batch("invoke", invokeOnce, invoke);
    if (withBare && !(b % 2)) await batch("bare", bareOnce, bare);
  }
  // The ratio of each invoke batch to its neighbouring bare batch.
  const ratios = bare.map((t, b) => invoke[b] / t);
  fetch("/result", { method: "POST", body: JSON.stringify({
    median: median(invoke), bare: withBare ? median(bare) : 0, pairedRatio: withBare ? median(ratios) : 0,
    answer: answers.invoke, bareAnswer: withBare ? answers.bare : answers.invoke, warnings }) });
}
window.addEventListener("load", () => setTimeout(run, 200));
</script></body></html>)";

// The page server, on its own thread and main context.
class Server {
 public:
  Server() : listener_{{kPort}, SOUP_SERVER_LISTEN_IPV4_ONLY, on_request, this} {
    if (!listener_.ok()) std::fprintf(stderr, "bench: %s\n", listener_.problem().c_str());
  }
  bool ok() const { return listener_.ok(); }

  // Serves the page (with or without the bare fetch beside invoke, with or
  // without the blocking policy) and forgets the last result.
  void prepare(bool blocking, bool with_bare) {
    std::lock_guard lock{mutex_};
    blocking_ = blocking;
    page_ = kPage;
    const std::string placeholder = "__WITH_BARE__";
    page_.replace(page_.find(placeholder), placeholder.size(), with_bare ? "true" : "false");
    result_.reset();
  }
  std::optional<std::string> wait_result(std::chrono::seconds timeout) {
    std::unique_lock lock{mutex_};
    changed_.wait_for(lock, timeout, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept {
    auto* self = static_cast<Server*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(msg, 200, nullptr);
    if (std::string{path} == "/result") {
      std::string body = testsupport::request_body(msg);
      {
        std::lock_guard lock{self->mutex_};
        self->result_ = std::move(body);
      }
      self->changed_.notify_all();
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
      return;
    }
    bool blocking = false;
    std::string page;
    {
      std::lock_guard lock{self->mutex_};
      blocking = self->blocking_;
      page = self->page_;
    }
    if (blocking) soup_message_headers_append(headers, "Content-Security-Policy", kBlockingPolicy);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page.data(), page.size());
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocking_ = false;
  std::string page_;
  std::optional<std::string> result_;
  // Last: it stops answering before the state it answers from goes.
  testsupport::ServerThread listener_;
};

// The engine's chatter is not part of the result.
pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& env) {
  // An earlier run's instance still holding the bus name would take this
  // launch over.
  testsupport::wait_bus_name_free();
  return testsupport::spawn_group(command, {{env.begin(), env.end()}, "/dev/null"});
}

// The text value of `"name":"..."` or the number of `"name":...` in a flat JSON object.
std::string field(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  auto at = json.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  if (json[at] == '"') {
    const auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  return json.substr(at, json.find_first_of(",}", at) - at);
}

struct Sample {
  double micros = 0;        // invoke
  double bare = 0;          // the bare fetch, when it was measured
  double paired_ratio = 0;  // invoke over the bare fetch, batch by batch in the same page
};

std::optional<Sample> run_once(Server& server, bool blocking, bool with_bare, const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& env, const char* who) {
  server.prepare(blocking, with_bare);
  const pid_t pid = spawn(command, env);
  if (pid <= 0) return std::nullopt;
  const auto result = server.wait_result(std::chrono::duration_cast<std::chrono::seconds>(kRunTimeout));
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::this_thread::sleep_for(300ms);  // let the killed children go
  if (!result) {
    std::fprintf(stderr, "bench: %s did not report\n", who);
    return std::nullopt;
  }
  // Only a run that was refused on the intended transport counts.
  if (field(*result, "answer") != kRefusal || field(*result, "bareAnswer") != kRefusal ||
      field(*result, "warnings") != (blocking ? "1" : "0")) {
    std::fprintf(stderr, "bench: %s run is not comparable: %s\n", who, result->c_str());
    return std::nullopt;
  }
  return Sample{std::atof(field(*result, "median").c_str()), std::atof(field(*result, "bare").c_str()),
                std::atof(field(*result, "pairedRatio").c_str())};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Server server;
  if (!server.ok()) return 1;

  const testsupport::TempDir dir{"orvanel-bench"};
  const std::filesystem::path& root = dir.path();
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/app/";
  const std::vector<std::string> ours{ORVANEL_BINARY};
  const std::map<std::string, std::string> ours_env{{"HOME", (root / "home").string()},
                                                    {"XDG_DATA_HOME", (root / "ours").string()}};
  const std::vector<std::string> floor{BASELINE_BINARY, url, (root / "floor" / "com.example.floor").string()};
  const std::map<std::string, std::string> floor_env{{"HOME", (root / "home").string()}};

  struct Transport {
    const char* name;
    bool blocking;
    bool with_bare;  // the floor program also makes the bare fetch
    std::vector<double> ours, floor, bare, floor_over_bare;
  };
  Transport transports[] = {{"custom scheme", false, true, {}, {}, {}, {}},
                            {"posted messages", true, false, {}, {}, {}, {}}};

  // A warm-up run each first: it creates the data directories.
  run_once(server, false, false, ours, ours_env, "orvanel");
  run_once(server, false, false, floor, floor_env, "floor");
  for (int i = 0; i < rounds; ++i) {
    for (auto& t : transports) {
      for (int which = 0; which < 2; ++which) {
        // Alternate which program goes first in a round.
        const bool our_turn = (which == 0) == (i % 2 == 0);
        if (our_turn) {
          if (const auto sample = run_once(server, t.blocking, false, ours, ours_env, "orvanel")) {
            t.ours.push_back(sample->micros);
          }
        } else if (const auto sample = run_once(server, t.blocking, t.with_bare, floor, floor_env, "floor")) {
          t.floor.push_back(sample->micros);
          if (t.with_bare) {
            t.bare.push_back(sample->bare);
            t.floor_over_bare.push_back(sample->paired_ratio);
          }
        }
      }
    }
  }

  std::printf("refused invoke, in-page round trip (median us per call, median of runs)\n");
  bool complete = true;
  for (const auto& t : transports) {
    if (t.ours.empty() || t.floor.empty()) {
      std::printf("  %-16s  no comparable runs\n", t.name);
      complete = false;
      continue;
    }
    const double o = median(t.ours), f = median(t.floor);
    std::printf("  %-16s  orvanel %6.1f us   floor %6.1f us   ratio ours/floor %.3f\n", t.name, o, f, o / f);
    if (t.with_bare) {
      const double b = median(t.bare);
      std::printf(
          "  %-16s  bare fetch %6.1f us   ratio ours/bare fetch %.3f (goal <= 1.10)   "
          "floor/bare fetch in the same page %.3f\n",
          "", b, o / b, median(t.floor_over_bare));
    }
    // Every run, to judge the spread.
    for (const auto& [label, runs] :
         {std::pair{"orvanel", &t.ours}, std::pair{"floor  ", &t.floor}, std::pair{"bare   ", &t.bare}}) {
      if (runs->empty()) continue;
      std::printf("  %-16s    %s runs:", "", label);
      for (double v : *runs) std::printf(" %.0f", v);
      std::printf("\n");
    }
  }
  return complete ? 0 : 1;
}
