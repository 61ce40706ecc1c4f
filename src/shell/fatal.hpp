#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace orvanel {
// From support/result.hpp, not included here: it declares `Status`, which
// X11's headers, included before this one in some glue, define as a macro.
struct Error;
}  // namespace orvanel

namespace orvanel::shell {

// Where a fatal stop was raised, as "file:line:column" in the report.
struct SourceLocation {
  std::string_view file;
  unsigned line = 0;
  unsigned column = 0;

  // The caller's place in the source tree, as "src/...".
  static SourceLocation here(std::source_location where = std::source_location::current()) noexcept;
};

// Exit status of every fatal stop.
inline constexpr int kFatalExitStatus = 101;

// The environment variable that makes a fatal report end with a backtrace.
inline constexpr const char* kBacktraceVariable = "ORVANEL_BACKTRACE";

// The report's text: an empty line, a header naming the thread, its OS id
// and the location, the message, and a hint on getting a backtrace. Pure.
std::string format_fatal_report(std::string_view thread_name, long thread_id, SourceLocation where,
                                std::string_view message);

// Name under which the calling thread appears in reports: "main" for the
// process's initial thread, else the thread's OS name. Any thread.
std::string current_thread_name();

// Writes the report for the calling thread to standard error (write errors,
// EPIPE included, are ignored), then a backtrace when asked for by the
// environment. Any thread; returns.
void write_fatal_report(SourceLocation where, std::string_view message) noexcept;

// Writes the report and ends the process with status 101 at once; nothing
// is destroyed and nothing touches the disk. Any thread.
[[noreturn]] void fatal(SourceLocation where, std::string_view message) noexcept;

// The debug form of an error value, as fatal reports show it:
// `Error { message: "..." }`, its `"`, `\` and newlines escaped. Pure.
std::string debug_description(const Error& error);

// The stop of a run that failed with `error`: "error while running Orvanel
// desktop: " and its debug form, raised at the place such reports have
// always named (src/lib:5:6), not a line of a file. Any thread.
[[noreturn]] void fatal_run_error(const Error& error);

// The message of a fatal stop for an exception that escaped `what_ran`:
// the exception's own text when it has one.
std::string escaped_exception_message(std::string_view what_ran, std::exception_ptr error);

// A fatal stop for the exception being handled: call it in a catch block of
// work that must not fail quietly (work on the main loop: a swallowed failure
// could leave a process running without a window). Any thread.
[[noreturn]] void fatal_current_exception(SourceLocation where, std::string_view what_ran) noexcept;

// Writes `text` to standard error, ignoring failures. Any thread.
void write_stderr(std::string_view text) noexcept;

}  // namespace orvanel::shell
