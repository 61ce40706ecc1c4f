#include "shell/engine/sandbox.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace orvanel::shell::engine {
namespace {

using namespace std::chrono_literals;
using Outcome = ProbeResult::Outcome;

TEST(Sandbox, WebContentRunsOnlyWhereTheSandboxCanStart) {
  const ProbeResult confined{};
  const ProbeResult no_namespace{Outcome::Failed,
                                 "bwrap: Creating new namespace failed: nesting depth or "
                                 "/proc/sys/user/max_*_namespaces exceeded (ENOSPC)",
                                 1};
  struct Case {
    const char* why;
    SandboxFacts facts;
    std::optional<std::string> refusal;
  } cases[] = {
      {"everything in place", {std::nullopt, false, true, confined}, std::nullopt},
      {"the engine reads 0 as on", {"0", false, true, confined}, std::nullopt},
      {"the variable set to 1",
       {"1", false, true, confined},
       "the environment variable WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns it off"},
      {"the variable set, empty",
       {"", false, true, confined},
       "the environment variable WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns it off"},
      {"the variable wins over a working bubblewrap",
       {"yes", false, true, no_namespace},
       "the environment variable WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns it off"},
      {"a Snap", {std::nullopt, true, true, confined}, "inside a Snap the engine runs web pages without it"},
      {"no user namespaces: bubblewrap's own words", {std::nullopt, false, true, no_namespace}, no_namespace.message},
      {"bubblewrap failed without a word",
       {std::nullopt, false, true, {Outcome::Failed, "", 137}},
       "bubblewrap failed with status 137"},
      {"bubblewrap missing",
       {std::nullopt, false, true, {Outcome::Missing, "/usr/bin/bwrap: No such file or directory", 0}},
       "bubblewrap cannot be started (/usr/bin/bwrap: No such file or directory)"},
      {"bubblewrap stuck",
       {std::nullopt, false, true, {Outcome::TimedOut, "", 0}},
       "bubblewrap did not finish a test run in 10 seconds"},
      {"the engine's D-Bus proxy missing",
       {std::nullopt, false, false, confined},
       "xdg-dbus-proxy (/usr/bin/xdg-dbus-proxy) is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sandbox_refusal(c.facts), c.refusal);
  }
}

TEST(Sandbox, StandardErrorGetsOneLine) {
  EXPECT_EQ(sandbox_refusal_line("orvanel-desktop", "first\nsecond\r"),
            "orvanel-desktop: web pages are not shown: the sandbox for web content cannot start: first second \n");
}

// Stand-ins for bubblewrap: small scripts in a folder of their own.
class SandboxProbeTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir_.path() / name;
    std::ofstream{path} << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  testsupport::TempDir dir_{"orvanel-sandbox-test"};
};

TEST_F(SandboxProbeTest, TellsARunThatWorkedFromOneThatFailedAndKeepsItsLastWords) {
  auto worked = SandboxProbe::start(script("works", "echo chatter >&2; exit 0").c_str());
  EXPECT_EQ(worked.result(), ProbeResult{});

  auto failed = SandboxProbe::start(
      script("fails", "echo 'bwrap: first' >&2; echo 'bwrap: setting up uid map: Permission denied' >&2; exit 1")
          .c_str());
  EXPECT_EQ(failed.result(), (ProbeResult{Outcome::Failed, "bwrap: setting up uid map: Permission denied", 1}));
  EXPECT_EQ(failed.result(), (ProbeResult{Outcome::Failed, "bwrap: setting up uid map: Permission denied", 1}))
      << "the same answer again";

  auto killed = SandboxProbe::start(script("killed", "kill -KILL $$").c_str());
  EXPECT_EQ(killed.result(), (ProbeResult{Outcome::Failed, "", 128 + 9}));
}

TEST_F(SandboxProbeTest, AMissingOrStuckBubblewrapIsAnAnswerToo) {
  const std::string missing = (dir_.path() / "absent").string();
  auto absent = SandboxProbe::start(missing.c_str());
  EXPECT_EQ(absent.result(), (ProbeResult{Outcome::Missing, missing + ": No such file or directory", 0}));

  auto stuck = SandboxProbe::start(script("stuck", "echo 'waiting' >&2; exec sleep 30").c_str());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(stuck.result(300ms), (ProbeResult{Outcome::TimedOut, "waiting", 0}));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the wait has a deadline";
}

}  // namespace
}  // namespace orvanel::shell::engine
