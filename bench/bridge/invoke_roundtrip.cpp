// Bridge benchmark: the in-page round trip of a refused `invoke`, for each
// transport (the `ipc` custom scheme; posted messages, forced by a
// content-security policy that blocks `ipc:` fetches), in Orvanel desktop's
// local variant against two floors measured in the same run by a bare GTK +
// WebKitGTK view that answers the same requests with a fixed refusal: the
// same `invoke` through the program's own page scripts (the floor of the
// native side), and, for the custom scheme, a bare fetch of the same POST
// (the floor of the whole request). The same page measures all of them:
// sequential calls in batches, the mean of each batch, the median over the
// batches. Runs alternate; medians over the runs and the ratios are printed.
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

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr auto kRunTimeout = 120s;
constexpr const char* kRefusal = "Command plugin:window|set_title not allowed by ACL";
// Blocks fetches to `ipc:` but lets the page post its result to its own origin.
constexpr const char* kBlockingPolicy = "connect-src 'self'";

// 300 warm-up calls, then 40 batches of 100 sequential calls. The clock
// pages get is coarse, so a batch is timed as a whole. The call measured is
// put in between.
const char* const kPageHead = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><script>
let warnings = 0;
const warn = console.warn;
console.warn = (...args) => { warnings += 1; warn.apply(console, args); };
)";
const char* const kPageTail = R"(
async function run() {
  let answer;
  for (let i = 0; i < 300; i++) answer = await once();
  const batches = [];
  for (let b = 0; b < 40; b++) {
    const start = performance.now();
    for (let i = 0; i < 100; i++) answer = await once();
    batches.push((performance.now() - start) * 1000 / 100);
  }
  batches.sort((a, b) => a - b);
  const median = (batches[19] + batches[20]) / 2;
  fetch("/result", { method: "POST", body: JSON.stringify({ median, answer: String(answer), warnings }) });
}
window.addEventListener("load", () => setTimeout(run, 200));
</script></body></html>)";

// A refused invoke, as pages make it.
const char* const kInvokeOnce = R"(
async function once() {
  try {
    await window.__SHELL_INTERNALS__.invoke("plugin:window|set_title", { title: "bench" });
    return "resolved";
  } catch (e) {
    return e;
  }
})";

// The floor under any invoke over the custom scheme: the same POST (URL,
// body, the four headers) made by hand with fetch, its answer read as JSON.
// Only the floor program answers it: the program would hold a request with
// a key that is not its own unanswered.
const char* const kBareFetchOnce = R"(
const bareUrl = "ipc://localhost/" + encodeURIComponent("plugin:window|set_title");
const bareHeaders = { "Content-Type": "application/json", "Shell-Callback": "1234567890",
                      "Shell-Error": "987654321", "Shell-Invoke-Key": "bench-invoke-key-000" };
async function once() {
  const response = await fetch(bareUrl, { method: "POST", body: JSON.stringify({ title: "bench" }),
                                          headers: bareHeaders });
  return response.json();
})";

// The page server, on its own thread and main context.
class Server {
 public:
  Server() {
    std::mutex started_mutex;
    std::condition_variable started;
    bool ready = false;
    thread_ = std::thread([&] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      SoupServer* server = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(server, nullptr, on_request, this, nullptr);
      GError* error = nullptr;
      ok_ = soup_server_listen_local(server, kPort, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
      if (error) {
        std::fprintf(stderr, "bench: cannot listen on %u: %s\n", kPort, error->message);
        g_error_free(error);
      }
      {
        std::lock_guard lock{started_mutex};
        ready = true;
      }
      started.notify_all();
      if (ok_) g_main_loop_run(loop_);
      soup_server_disconnect(server);
      g_object_unref(server);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock{started_mutex};
    started.wait(lock, [&] { return ready; });
  }
  ~Server() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) noexcept -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_context_unref(context_);
  }
  bool ok() const { return ok_; }

  // Serves the page (the bare fetch or invoke, with or without the blocking
  // policy) and forgets the last result.
  void prepare(bool blocking, bool bare) {
    std::lock_guard lock{mutex_};
    blocking_ = blocking;
    page_ = std::string{kPageHead} + (bare ? kBareFetchOnce : kInvokeOnce) + kPageTail;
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
      GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
      {
        std::lock_guard lock{self->mutex_};
        self->result_ = std::string(bytes ? bytes : "", size);
      }
      g_bytes_unref(body);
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

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocking_ = false;
  std::string page_;
  std::optional<std::string> result_;
};

pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& s : command) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const int null_fd = ::open("/dev/null", 0);
    if (null_fd >= 0) dup2(null_fd, 2);  // the engine's chatter is not part of the result
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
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
  double micros = 0;
};

std::optional<Sample> run_once(Server& server, bool blocking, bool bare, const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& env, const char* who) {
  server.prepare(blocking, bare);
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
  const std::string answer = field(*result, "answer");
  const std::string warnings = field(*result, "warnings");
  if (answer != kRefusal || warnings != (blocking ? "1" : "0")) {
    std::fprintf(stderr, "bench: %s run is not comparable: %s\n", who, result->c_str());
    return std::nullopt;
  }
  return Sample{std::atof(field(*result, "median").c_str())};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Server server;
  if (!server.ok()) return 1;

  char pattern[] = "/tmp/orvanel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/app/";
  const std::vector<std::string> ours{ORVANEL_BINARY};
  const std::map<std::string, std::string> ours_env{{"HOME", (root / "home").string()},
                                                    {"XDG_DATA_HOME", (root / "ours").string()}};
  const std::vector<std::string> floor{BASELINE_BINARY, url, (root / "floor" / "com.example.floor").string()};
  const std::map<std::string, std::string> floor_env{{"HOME", (root / "home").string()}};

  // What is run: the program or the floor program, invoking or (the floor
  // program only) making the bare fetch.
  struct Kind {
    const char* name;
    bool ours;
    bool bare;
    std::vector<double> runs;
  };
  struct Transport {
    const char* name;
    bool blocking;
    std::vector<Kind> kinds;
  };
  Transport transports[] = {
      {"custom scheme", false, {{"orvanel", true, false, {}}, {"floor", false, false, {}}, {"bare fetch", false, true, {}}}},
      {"posted messages", true, {{"orvanel", true, false, {}}, {"floor", false, false, {}}}},
  };
  const auto run = [&](const Transport& t, const Kind& k) {
    return k.ours ? run_once(server, t.blocking, false, ours, ours_env, "orvanel")
                  : run_once(server, t.blocking, k.bare, floor, floor_env, k.name);
  };

  // A warm-up run each first: it creates the data directories.
  run_once(server, false, false, ours, ours_env, "orvanel");
  run_once(server, false, false, floor, floor_env, "floor");
  for (int i = 0; i < rounds; ++i) {
    for (auto& t : transports) {
      // Which kind goes first turns with the round.
      const std::size_t n = t.kinds.size();
      for (std::size_t j = 0; j < n; ++j) {
        Kind& k = t.kinds[(j + static_cast<std::size_t>(i)) % n];
        if (const auto sample = run(t, k)) k.runs.push_back(sample->micros);
      }
    }
  }
  std::filesystem::remove_all(root);

  std::printf("refused invoke, in-page round trip (median us per call, median of runs)\n");
  bool complete = true;
  for (const auto& t : transports) {
    std::vector<double> medians;
    for (const auto& k : t.kinds) {
      if (k.runs.empty()) complete = false;
      medians.push_back(k.runs.empty() ? 0 : median(k.runs));
    }
    if (std::find(medians.begin(), medians.end(), 0.0) != medians.end()) {
      std::printf("  %-16s  no comparable runs\n", t.name);
      continue;
    }
    std::printf("  %-16s ", t.name);
    for (std::size_t j = 0; j < t.kinds.size(); ++j) std::printf("  %s %8.1f us", t.kinds[j].name, medians[j]);
    std::printf("\n  %-16s   ratio ours/floor %.3f", "", medians[0] / medians[1]);
    if (t.kinds.size() > 2) {
      std::printf("   ratio ours/bare fetch %.3f (goal <= 1.10)   floor/bare fetch %.3f", medians[0] / medians[2],
                  medians[1] / medians[2]);
    }
    std::printf("\n");
    // Every run, to judge the spread.
    for (const auto& k : t.kinds) {
      std::printf("  %-16s    %-10s runs:", "", k.name);
      for (double v : k.runs) std::printf(" %.0f", v);
      std::printf("\n");
    }
  }
  return complete ? 0 : 1;
}
