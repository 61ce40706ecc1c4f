#include "shell/engine/sandbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace orvanel::shell::engine {

namespace {

// Enough for bubblewrap's few lines; the rest of a flood is dropped.
constexpr std::size_t kMaxStderr = 16 * 1024;

// The last line that has anything on it, with control characters made spaces.
std::string last_line(std::string_view text) {
  std::string_view line;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view current = text.substr(0, end);
    if (current.find_first_not_of(" \t\r") != std::string_view::npos) line = current;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::string out;
  for (const char c : line) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  const auto first = out.find_first_not_of(' ');
  const auto last = out.find_last_not_of(' ');
  return first == std::string::npos ? std::string{} : out.substr(first, last - first + 1);
}

std::string one_line(std::string text) {
  for (auto& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

SandboxProbe SandboxProbe::start(const char* bubblewrap) {
  SandboxProbe probe;
  probe.bubblewrap_ = bubblewrap;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    probe.result_ =
        ProbeResult{ProbeResult::Outcome::Missing, std::string{"cannot make a pipe: "} + std::strerror(errno)};
    return probe;
  }
  support::UniqueFd read_end{fds[0]};
  const support::UniqueFd write_end{fds[1]};

  // What the engine's container check runs, which needs what its web
  // processes need: a user namespace (unless bubblewrap is privileged), and
  // process, network, host name, IPC and mount namespaces of their own.
  std::vector<std::string> args{probe.bubblewrap_, "--ro-bind",         "/",   "/", "--proc", "/proc", "--dev", "/dev",
                                "--unshare-all",   "--die-with-parent", "true"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
  // The program ignores SIGPIPE; bubblewrap starts as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&probe.pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    probe.pid_ = -1;
    probe.result_ = ProbeResult{ProbeResult::Outcome::Missing, probe.bubblewrap_ + ": " + std::strerror(rc)};
    return probe;
  }
  probe.stderr_ = std::move(read_end);
  return probe;
}

SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : pid_{std::exchange(other.pid_, -1)},
      stderr_{std::move(other.stderr_)},
      bubblewrap_{std::move(other.bubblewrap_)},
      result_{std::move(other.result_)} {}

SandboxProbe::~SandboxProbe() { reap(true); }

void SandboxProbe::reap(bool kill_first) noexcept {
  if (pid_ <= 0) return;
  if (kill_first) kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

const ProbeResult& SandboxProbe::result(std::chrono::milliseconds timeout) {
  if (result_) return *result_;
  // Its standard error ends when it and everything it started have ended.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd entry{stderr_.get(), POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[1024];
    const ssize_t n = read(stderr_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    if (text.size() < kMaxStderr) text.append(buffer, static_cast<std::size_t>(n));
  }
  stderr_.reset();
  if (!ended) {
    reap(true);
    result_ = ProbeResult{ProbeResult::Outcome::TimedOut, last_line(text)};
    return *result_;
  }
  int status = 0;
  pid_t got = -1;
  while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result_ = ProbeResult{};
    return *result_;
  }
  ProbeResult failed{ProbeResult::Outcome::Failed, last_line(text)};
  if (got > 0) failed.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_ = std::move(failed);
  return *result_;
}

SandboxFacts read_sandbox_facts(SandboxProbe& probe) {
  SandboxFacts facts;
  if (const char* off = std::getenv(kSandboxOffVariable)) facts.sandbox_off_variable = off;
  facts.in_snap =
      std::getenv("SNAP") != nullptr && std::getenv("SNAP_NAME") != nullptr && std::getenv("SNAP_REVISION") != nullptr;
  facts.dbus_proxy_present = access(kDbusProxyPath, X_OK) == 0;
  facts.probe = probe.result();
  return facts;
}

std::optional<std::string> sandbox_refusal(const SandboxFacts& facts) {
  // The engine reads the variable as "off" for any value but "0".
  if (facts.sandbox_off_variable && *facts.sandbox_off_variable != "0") {
    return std::string{"the environment variable "} + kSandboxOffVariable + " turns it off";
  }
  if (facts.in_snap) return std::string{"inside a Snap the engine runs web pages without it"};
  switch (facts.probe.outcome) {
    case ProbeResult::Outcome::Confined:
      break;
    case ProbeResult::Outcome::Missing:
      return one_line("bubblewrap cannot be started (" + facts.probe.message + ")");
    case ProbeResult::Outcome::Failed:
      if (!facts.probe.message.empty()) return one_line(facts.probe.message);
      return "bubblewrap failed with status " + std::to_string(facts.probe.exit_status);
    case ProbeResult::Outcome::TimedOut:
      return "bubblewrap did not finish a test run in " + std::to_string(kProbeTimeout.count() / 1000) + " seconds";
  }
  // The engine starts it for every web process and stops the program when it cannot.
  if (!facts.dbus_proxy_present) return std::string{"xdg-dbus-proxy ("} + kDbusProxyPath + ") is not installed";
  return std::nullopt;
}

std::string sandbox_refusal_line(std::string_view program, std::string_view reason) {
  std::string line{program};
  line += ": web pages are not shown: the sandbox for web content cannot start: ";
  line += one_line(std::string{reason});
  line += '\n';
  return line;
}

SandboxNotice sandbox_notice(const std::string& name, std::string_view reason) {
  return {name,
          name +
              " shows web pages only inside a sandbox that keeps them away from your files, and that sandbox "
              "cannot start on this computer. An administrator can allow it (see \"man orvanel-desktop\").",
          "Reason: " + std::string{reason}};
}

}  // namespace orvanel::shell::engine
