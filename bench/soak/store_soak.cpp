// Store soak: the user's data when the program is killed at any moment.
//
// Each round starts the program on the same data directory, lets a page
// change its data all the time, and kills every process of the program (its
// process group, SIGKILL) at a random moment, 0 to 2.5 s after the page
// began; the next start shows what survived.
//
// cookies: twenty persistent cookies, ten set by the server's answer to the
//   page and ten by the page's script, two of them (one of each) changed in
//   every round, while the page has the server change a cookie `hot` every
//   5 ms. Every other cookie set more than a second before the kill must
//   come back, with its value, on the next start's first request; for those
//   changed less than a second before and for `hot`, it counts how often the
//   new value, an older one or none came back.
// storage: the page writes a localStorage entry and an IndexedDB record
//   (one transaction each) every 10 ms, over 100 slots in turn, and reports
//   the writes done and the transactions whose `complete` event fired. On
//   the next start every such transaction must have survived; for
//   localStorage it tells how old the newest lost write was at the kill.
//
// Prints the figures and a verdict per check; exits 1 when a check fails.
//
//   store_soak [cookies] [storage]   (both when none is named; KILL_ROUNDS
//                                     rounds each, default 200; SOAK_PROGRAM
//                                     runs another build of the local variant;
//                                     needs an X display and a session bus;
//                                     uses port 47800)
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_name.hpp"
#include "median.hpp"
#include "process_group.hpp"
#include "server_thread.hpp"

namespace {

using Clock = std::chrono::system_clock;  // the page's Date.now() is on it too
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr int kRingCookies = 10;  // of each kind
constexpr auto kLatestKill = 2500ms;
constexpr auto kSettled = 1s;
constexpr auto kStartTimeout = 60s;

bool verdict(bool ok, const std::string& what) {
  std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  return ok;
}

std::int64_t epoch_ms(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The cookie page of round `round`: sets its script cookie and reports, then
// has the server change `hot` every 5 ms.
std::string cookie_page(int round) {
  return R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
document.cookie = "j)" +
         std::to_string(round % kRingCookies) + "=r" + std::to_string(round) +
         R"(; max-age=31536000; path=/";
fetch("/stable", { method: "POST" }).then(function bump() {
  fetch("/bump").then(() => setTimeout(bump, 5));
});
</script></body></html>)";
}

// The storage page: reports what it finds, then writes every 10 ms.
std::string storage_page(std::int64_t start) {
  return R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const START = )" +
         std::to_string(start) +
         R"(, SLOTS = 100;
const state = { ls: {}, idb: {} };
for (let s = 0; s < SLOTS; s++) {
  const v = localStorage.getItem("slot" + s);
  if (v !== null) state.ls[s] = Number(v);
}
const opening = indexedDB.open("soak", 1);
opening.onupgradeneeded = () => opening.result.createObjectStore("slots", { keyPath: "slot" });
opening.onsuccess = () => {
  const db = opening.result;
  const all = db.transaction("slots").objectStore("slots").getAll();
  all.onsuccess = async () => {
    for (const r of all.result) state.idb[r.slot] = r.n;
    await fetch("/state", { method: "POST", body: JSON.stringify(state) });
    const ls = [], idb = [];
    let i = 0;
    const tick = () => {
      const slot = i % SLOTS, n = START + i;
      i += 1;
      localStorage.setItem("slot" + slot, String(n));
      ls.push([slot, n, Date.now()]);
      const tx = db.transaction("slots", "readwrite");
      tx.objectStore("slots").put({ slot, n });
      tx.oncomplete = () => idb.push([slot, n, Date.now()]);
      setTimeout(tick, 10);
    };
    tick();
    setInterval(() => {
      if (ls.length || idb.length)
        fetch("/log", { method: "POST", body: JSON.stringify({ ls: ls.splice(0), idb: idb.splice(0) }) });
    }, 50);
  };
};
</script></body></html>)";
}

// A write the page reported: its value and when it was made.
struct Write {
  std::int64_t n = 0;
  std::int64_t at_ms = 0;
};

class Server {
 public:
  Server() : listener_{{kPort}, SOUP_SERVER_LISTEN_IPV4_ONLY, on_request, this} {
    if (!listener_.ok()) std::fprintf(stderr, "store soak: %s\n", listener_.problem().c_str());
  }
  bool ok() const { return listener_.ok(); }

  // What the next start is served.
  void serve(std::string page, std::optional<std::string> set_cookie) {
    std::lock_guard lock{mutex_};
    page_ = std::move(page);
    set_cookie_ = std::move(set_cookie);
    first_cookie_.reset();
    began_.reset();
    state_.reset();
  }

  // The start's first request for the page (its Cookie header, "" without)
  // and the moment the page said it began; nothing at the deadline.
  std::optional<std::pair<std::string, Clock::time_point>> wait_began(std::chrono::seconds timeout) {
    std::unique_lock lock{mutex_};
    if (!changed_.wait_for(lock, timeout, [&] { return first_cookie_ && began_; })) return std::nullopt;
    return std::pair{*first_cookie_, *began_};
  }
  std::optional<std::string> state() {
    std::lock_guard lock{mutex_};
    return state_;
  }
  std::int64_t last_hot() {
    std::lock_guard lock{mutex_};
    return hot_;
  }
  // The newest write per slot reported since the last call.
  std::pair<std::map<int, Write>, std::map<int, Write>> take_writes() {
    std::lock_guard lock{mutex_};
    return {std::exchange(ls_, {}), std::exchange(idb_, {})};
  }

 private:
  static void record(std::map<int, Write>& into, const nlohmann::json& entries) {
    if (!entries.is_array()) return;
    for (const auto& e : entries) {
      if (!e.is_array() || e.size() != 3) continue;
      const int slot = e[0].get<int>();
      const Write w{e[1].get<std::int64_t>(), e[2].get<std::int64_t>()};
      if (!into.contains(slot) || into[slot].n < w.n) into[slot] = w;
    }
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path_text, GHashTable*,
                         gpointer data) noexcept {
    auto* self = static_cast<Server*>(data);
    const std::string path = path_text;
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(msg, 200, nullptr);
    std::unique_lock lock{self->mutex_};
    if (path == "/app/") {
      if (!self->first_cookie_) {
        const char* sent = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
        self->first_cookie_ = sent != nullptr ? sent : "";
      }
      if (self->set_cookie_) soup_message_headers_append(headers, "Set-Cookie", self->set_cookie_->c_str());
      soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, self->page_.data(),
                                       self->page_.size());
      self->changed_.notify_all();
      return;
    }
    if (path == "/stable") {
      self->began_ = Clock::now();
    } else if (path == "/state") {
      self->state_ = testsupport::request_body(msg);
      self->began_ = Clock::now();
    } else if (path == "/bump") {
      const std::string cookie = "hot=" + std::to_string(++self->hot_) + "; Max-Age=31536000; Path=/";
      soup_message_headers_append(headers, "Set-Cookie", cookie.c_str());
    } else if (path == "/log") {
      const auto log = nlohmann::json::parse(testsupport::request_body(msg), nullptr, false);
      if (log.is_object()) {
        record(self->ls_, log.value("ls", nlohmann::json::array()));
        record(self->idb_, log.value("idb", nlohmann::json::array()));
      }
    }
    self->changed_.notify_all();
    lock.unlock();
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string page_;
  std::optional<std::string> set_cookie_;
  std::optional<std::string> first_cookie_;
  std::optional<Clock::time_point> began_;
  std::optional<std::string> state_;
  std::int64_t hot_ = 0;
  std::map<int, Write> ls_, idb_;
  // Last: it stops answering before the state it answers from goes.
  testsupport::ServerThread listener_;
};

// Whether a process of the group `pgid` is still there. Reaps what this
// process inherited (it is their subreaper), so that the dead are gone.
bool group_alive(pid_t pgid) {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return kill(-pgid, 0) == 0;
}

// Kills every process of the program at once and waits until they are all
// gone and the session bus has let go of the program's name.
void kill_all(pid_t pgid, GDBusConnection* bus) {
  kill(-pgid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((group_alive(pgid) ||
          (bus != nullptr && testsupport::bus_name_owned(bus, testsupport::kApplicationBusName).value_or(false))) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
}

std::map<std::string, std::string> parse_cookie_header(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

struct Run {
  std::string program;
  std::map<std::string, std::string> env;
  std::filesystem::path log;
  int rounds = 200;
  std::mt19937 random{std::random_device{}()};
  GDBusConnection* bus = nullptr;

  pid_t start() { return testsupport::spawn_group({program}, {{env.begin(), env.end()}, log.string()}); }
  std::chrono::milliseconds kill_delay() {
    return std::chrono::milliseconds{std::uniform_int_distribution<int>{0, kLatestKill.count()}(random)};
  }
};

// Counts of what came back of a value that was changing at the kill.
struct Outcomes {
  int latest = 0, older = 0, none = 0;
  std::vector<std::int64_t> behind;  // how many changes behind, for the older ones
  std::string text() const {
    std::string out = "new value " + std::to_string(latest) + ", an older one " + std::to_string(older) + ", none " +
                      std::to_string(none);
    if (!behind.empty()) {
      out += " (older by " + std::to_string(*std::min_element(behind.begin(), behind.end())) + " to " +
             std::to_string(*std::max_element(behind.begin(), behind.end())) + " changes)";
    }
    return out;
  }
};

bool cookies(Server& server, Run& run) {
  struct Expected {
    std::string value;
    Clock::time_point set;
  };
  std::map<std::string, Expected> expected;
  Outcomes hot, recent;
  int checked = 0, lost = 0, lost_rounds = 0, failed_starts = 0;
  std::string lost_sample;
  // When the last round's kill was; none after a start that showed nothing.
  Clock::time_point killed{};
  bool after_kill = false;
  std::int64_t hot_at_kill = 0;
  for (int round = 0; round <= run.rounds; ++round) {
    server.serve(cookie_page(round), "h" + std::to_string(round % kRingCookies) + "=r" + std::to_string(round) +
                                         "; Max-Age=31536000; Path=/");
    const pid_t pgid = run.start();
    const auto began = server.wait_began(kStartTimeout);
    if (!began) {
      ++failed_starts;
      kill_all(pgid, run.bus);
      after_kill = false;
      continue;
    }
    const auto sent = parse_cookie_header(began->first);
    if (after_kill) {
      int lost_now = 0;
      for (auto it = expected.begin(); it != expected.end();) {
        const auto found = sent.find(it->first);
        const bool kept = found != sent.end() && found->second == it->second.value;
        if (it->second.set + kSettled < killed) {
          ++checked;
          if (!kept) {
            ++lost_now;
            if (lost_sample.empty()) lost_sample = it->first + "=" + it->second.value;
          }
        } else {
          (kept ? recent.latest : found != sent.end() ? recent.older : recent.none) += 1;
        }
        // From now on what came back is what there is.
        if (found == sent.end()) {
          it = expected.erase(it);
        } else {
          it->second.value = found->second;
          ++it;
        }
      }
      lost += lost_now;
      lost_rounds += lost_now > 0;
      const auto h = sent.find("hot");
      if (h == sent.end()) {
        ++hot.none;
      } else if (std::stoll(h->second) == hot_at_kill) {
        ++hot.latest;
      } else {
        ++hot.older;
        hot.behind.push_back(hot_at_kill - std::stoll(h->second));
      }
    }
    if (round == run.rounds) {
      kill_all(pgid, run.bus);
      break;
    }
    // Both of this round's cookies are in by the time the page said so.
    const std::string slot = std::to_string(round % kRingCookies);
    expected["h" + slot] = {"r" + std::to_string(round), began->second};
    expected["j" + slot] = {"r" + std::to_string(round), began->second};
    std::this_thread::sleep_for(run.kill_delay());
    killed = Clock::now();
    kill_all(pgid, run.bus);
    after_kill = true;
    // Nothing is asked for any more: the last value handed out.
    hot_at_kill = server.last_hot();
  }
  std::printf("cookies: %d kill rounds of %s (log in %s)\n", run.rounds, run.program.c_str(), run.log.c_str());
  std::printf("  cookies set more than %lld s before a kill: %d looked for, %d lost, in %d rounds%s\n",
              static_cast<long long>(std::chrono::seconds{kSettled}.count()), checked, lost, lost_rounds,
              lost_sample.empty() ? "" : (" (first: " + lost_sample + ")").c_str());
  std::printf("  cookies changed less than %lld s before a kill: %s\n",
              static_cast<long long>(std::chrono::seconds{kSettled}.count()), recent.text().c_str());
  std::printf("  the cookie changed every 5 ms: %s\n", hot.text().c_str());
  bool ok = verdict(failed_starts == 0,
                    "every start after a kill showed the page (" + std::to_string(failed_starts) + " did not)");
  ok &= verdict(lost == 0, "no cookie set more than a second before a kill was lost");
  return ok;
}

bool storage(Server& server, Run& run) {
  std::map<int, Write> ls_expected, idb_expected;
  std::vector<std::int64_t> ls_lost_ages, idb_lost_ages;
  int ls_checked = 0, idb_checked = 0, failed_starts = 0;
  Clock::time_point killed{};
  bool after_kill = false;
  for (int round = 0; round <= run.rounds; ++round) {
    server.serve(storage_page(std::int64_t{round} * 1000000 + 1), std::nullopt);
    const pid_t pgid = run.start();
    const auto began = server.wait_began(kStartTimeout);
    const auto state_text = server.state();
    const auto state = nlohmann::json::parse(state_text.value_or(""), nullptr, false);
    if (!began || !state.is_object()) {
      ++failed_starts;
      kill_all(pgid, run.bus);
      after_kill = false;
      continue;
    }
    auto compare = [](Clock::time_point at, std::map<int, Write>& wanted, const nlohmann::json& found,
                      std::vector<std::int64_t>& lost, int& checked) {
      for (auto& [slot, write] : wanted) {
        const std::string key = std::to_string(slot);
        const std::int64_t now = found.contains(key) ? found[key].get<std::int64_t>() : -1;
        ++checked;
        if (now < write.n) lost.push_back(epoch_ms(at) - write.at_ms);
        write = {now, 0};  // what there is now; written long ago
      }
      std::erase_if(wanted, [](const auto& entry) { return entry.second.n < 0; });
    };
    if (after_kill) {
      compare(killed, ls_expected, state.value("ls", nlohmann::json::object()), ls_lost_ages, ls_checked);
      compare(killed, idb_expected, state.value("idb", nlohmann::json::object()), idb_lost_ages, idb_checked);
    }
    if (round == run.rounds) {
      kill_all(pgid, run.bus);
      break;
    }
    (void)server.take_writes();  // nothing of this start's yet; clears the last one's
    std::this_thread::sleep_for(run.kill_delay());
    killed = Clock::now();
    kill_all(pgid, run.bus);
    after_kill = true;
    auto [ls, idb] = server.take_writes();
    for (const auto& [slot, write] : ls) ls_expected[slot] = write;
    for (const auto& [slot, write] : idb) idb_expected[slot] = write;
  }
  auto ages = [](std::vector<std::int64_t> v) {
    if (v.empty()) return std::string{"none"};
    std::sort(v.begin(), v.end());
    return std::to_string(v.size()) + ", made " + std::to_string(v.front()) + " to " + std::to_string(v.back()) +
           " ms before the kill (median " + std::to_string(v[v.size() / 2]) + " ms)";
  };
  std::printf("storage: %d kill rounds of %s (log in %s)\n", run.rounds, run.program.c_str(), run.log.c_str());
  std::printf("  localStorage writes the page had made (newest per slot): %d looked for; lost: %s\n", ls_checked,
              ages(ls_lost_ages).c_str());
  std::printf("  IndexedDB transactions whose complete event had fired: %d looked for; lost: %s\n", idb_checked,
              ages(idb_lost_ages).c_str());
  bool ok = verdict(failed_starts == 0,
                    "every start after a kill showed the page (" + std::to_string(failed_starts) + " did not)");
  ok &= verdict(idb_lost_ages.empty(), "every IndexedDB transaction whose complete event fired survived");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each part's figures as soon as it ends
  // The program's engine processes are reparented here when it is killed.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  Server server;
  if (!server.ok()) return 1;
  char pattern[] = "/tmp/orvanel-store-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  const char* program = std::getenv("SOAK_PROGRAM");
  const char* rounds = std::getenv("KILL_ROUNDS");
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::vector<std::string> named(argv + 1, argv + argc);
  auto wanted = [&](const char* part) { return named.empty() || std::count(named.begin(), named.end(), part) > 0; };
  bool ok = true;
  for (const char* part : {"cookies", "storage"}) {
    if (!wanted(part)) continue;
    Run run;
    run.program = program != nullptr ? program : ORVANEL_BINARY;
    run.env = {{"HOME", (root / part / "home").string()}, {"XDG_DATA_HOME", (root / part / "data").string()}};
    run.log = root / (std::string{part} + ".log");
    run.rounds = std::max(1, rounds != nullptr ? std::atoi(rounds) : 200);
    run.bus = bus;
    ok &= std::string{part} == "cookies" ? cookies(server, run) : storage(server, run);
  }
  if (ok) std::filesystem::remove_all(root);
  return ok ? 0 : 1;
}
