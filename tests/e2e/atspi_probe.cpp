/*
 * Runs a Python helper as a child process and turns its standard output, one JSON object a line,
 * into lists that tests can search. probe_tree() starts a fresh helper for each try, while
 * FocusWatch keeps one running from its construction and reads its growing output again on each
 * request. The remaining functions look things up in such a list or print it.
 */
#include "atspi_probe.hpp"

#include <algorithm>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
const std::string kProbe = std::string{TEST_SOURCE_DIR} + "/e2e/helpers/atspi_probe.py";

// Parsing without exceptions drops any line that is not JSON, such as a stray message or a line
// still cut short.
AccessibleList lines_of(const std::string& text) {
  AccessibleList out;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) {
    auto value = json::parse(line, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

}  // namespace

AccessibleList probe_tree(pid_t pid, const std::function<bool(const AccessibleList&)>& wanted,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  AccessibleList tree;
  for (;;) {
    LaunchOptions options;
    options.args = {kProbe, "tree", std::to_string(pid)};
    options.capture_stdout = true;
    Process probe = Process::launch(kPython, options);
    // Output is read before the exit is awaited: a child blocked on a full pipe would not exit.
    tree = lines_of(probe.read_all_stdout(60s));
    probe.wait(5s);
    if (wanted(tree) || Clock::now() >= deadline) return tree;
    std::this_thread::sleep_for(300ms);
  }
}

bool holds(const AccessibleList& list, const std::string& role, const std::string& name, bool focused) {
  return std::any_of(list.begin(), list.end(), [&](const json& a) {
    // A missing key counts as an empty string or as not focused; a key of another type makes
    // value() throw.
    return a.value("role", "") == role && a.value("name", "") == name && (!focused || a.value("focused", false));
  });
}

std::string missing_from_labelled_page(const AccessibleList& list) {
  std::string out;
  // The list is depth first, so the application has to be its first entry.
  if (list.empty() || list.front().value("role", "") != "application" || list.front().value("name", "") != "Orvanel") {
    out += "application 'Orvanel'; ";
  }
  for (const auto& [role, name] :
       {std::pair{"frame", "Orvanel"}, std::pair{"document web", "Probe"}, std::pair{"heading", "Welcome"},
        std::pair{"entry", "Your name"}, std::pair{"push button", "Send"}, std::pair{"link", "More"}}) {
    if (!holds(list, role, name)) out += std::string{role} + " '" + name + "'; ";
  }
  return out;
}

std::string dump(const AccessibleList& list) {
  std::string out;
  for (const auto& a : list) out += "  " + a.dump() + "\n";
  return out;
}

FocusWatch::FocusWatch() {
  LaunchOptions options;
  options.args = {kProbe, "watch", "170"};
  options.capture_stdout = true;
  probe_.emplace(Process::launch(kPython, options));
  ready_ = probe_->wait_for_stdout("{\"ready\": true}", 30s);
}

AccessibleList FocusWatch::events(pid_t pid) {
  // Takes in what has come meanwhile (no line is ever empty, so this only reads).
  probe_->wait_for_stdout("\n\n", 300ms);
  AccessibleList out;
  // Parses everything printed since the start, so each call returns the full history and not just
  // what is new. The ready line has no "event" and drops out below.
  for (auto& line : lines_of(probe_->stdout_seen())) {
    if (line.contains("event") && line.value("app", -1) == pid) out.push_back(std::move(line));
  }
  return out;
}

AccessibleList FocusWatch::wait_events(pid_t pid, std::size_t count, std::chrono::milliseconds timeout) {
  // The loop needs no sleep, as events() itself waits up to 300 ms for output. The result may hold
  // more than count events, or fewer once the deadline has passed.
  const auto deadline = Clock::now() + timeout;
  auto seen = events(pid);
  while (seen.size() < count && Clock::now() < deadline) seen = events(pid);
  return seen;
}

}  // namespace e2e
