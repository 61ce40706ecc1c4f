#pragma once

// Whether web content can run confined here. The engine confines its web
// processes with bubblewrap; where that cannot work it either stops the whole
// program (a user namespace it cannot make) or, in a few places of its own
// choosing (a container it cannot sandbox in, a Snap, an environment variable),
// runs web content unconfined without a word (WebKitGTK 2.50). Neither may
// happen here: the program finds out first, with a test run of bubblewrap
// started as early as possible, and loads no web engine at all when the
// sandbox cannot start. The test run can go once the engine tells the
// program that its sandbox cannot start, instead of ending it, and never
// runs web content unconfined on its own.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/unique_fd.hpp"

namespace orvanel::shell::engine {

// Where Debian's engine looks for its helpers (fixed when it was built).
inline constexpr const char* kBubblewrapPath = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxyPath = "/usr/bin/xdg-dbus-proxy";

// The variable that makes the engine run web content unconfined (any value but "0").
inline constexpr const char* kSandboxOffVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// How long the program waits for the test run at most.
inline constexpr std::chrono::milliseconds kProbeTimeout{10000};

// What a test run of bubblewrap showed.
struct ProbeResult {
  enum class Outcome {
    Confined,  // it made the namespaces the engine needs and ran a program in them
    Missing,   // it could not be started at all
    Failed,    // it ended without success
    TimedOut,  // it did not end in time
  };
  Outcome outcome = Outcome::Confined;
  std::string message;  // its last line on standard error, or why it could not start
  int exit_status = 0;  // Failed: its exit status (128 + signal when it was killed)
  bool operator==(const ProbeResult&) const = default;
};

// A test run of bubblewrap in the background, with the namespaces the engine
// asks it for (user, process, network, host name, IPC, mounts, a /proc and a
// /dev of their own). Owns the child: it is ended and reaped when the probe
// goes unfinished.
class SandboxProbe {
 public:
  // Starts `bubblewrap` (a path) now.
  static SandboxProbe start(const char* bubblewrap = kBubblewrapPath);

  SandboxProbe(SandboxProbe&& other) noexcept;
  SandboxProbe& operator=(SandboxProbe&&) = delete;
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;
  ~SandboxProbe();

  // Waits for the run to end, at most `timeout` (a run still going then is
  // ended), and gives what it showed. The same answer on every later call.
  const ProbeResult& result(std::chrono::milliseconds timeout = kProbeTimeout);

 private:
  SandboxProbe() = default;
  void reap(bool kill_first) noexcept;

  pid_t pid_ = -1;
  support::UniqueFd stderr_;  // read end of the child's standard error
  std::string bubblewrap_;
  std::optional<ProbeResult> result_;
};

// Everything the decision reads, as plain values.
struct SandboxFacts {
  std::optional<std::string> sandbox_off_variable;  // kSandboxOffVariable's value, when set
  bool in_snap = false;                             // SNAP, SNAP_NAME and SNAP_REVISION all set
  bool dbus_proxy_present = true;                   // kDbusProxyPath is executable
  ProbeResult probe;
};

// Reads the environment and the file system, and waits for `probe`.
SandboxFacts read_sandbox_facts(SandboxProbe& probe);

// Why web content cannot run confined, or nothing when it can: one line of
// text, for people (no newline in it).
std::optional<std::string> sandbox_refusal(const SandboxFacts& facts);

// The one line (with its newline) that standard error gets when the sandbox
// cannot start.
std::string sandbox_refusal_line(std::string_view program, std::string_view reason);

// What each window shows in place of its page when the sandbox cannot start
// for `reason`; `name` is the product's.
struct SandboxNotice {
  std::string title;
  std::string text;    // what happened and what to do
  std::string detail;  // the reason
};
SandboxNotice sandbox_notice(const std::string& name, std::string_view reason);

}  // namespace orvanel::shell::engine
