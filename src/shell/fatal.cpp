#include "shell/fatal.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/result.hpp"

namespace orvanel::shell {

std::string format_fatal_report(std::string_view thread_name, long thread_id, SourceLocation where,
                                std::string_view message) {
  std::string out = "\n";
  out += "fatal error in thread `";
  out += thread_name;
  out += "` (";
  out += std::to_string(thread_id);
  out += ") at ";
  out += where.file;
  out += ':';
  out += std::to_string(where.line);
  out += ':';
  out += std::to_string(where.column);
  out += ":\n";
  out += message;
  out += "\nhint: set ";
  out += kBacktraceVariable;
  out += "=1 in the environment to print a backtrace\n";
  return out;
}

SourceLocation SourceLocation::here(std::source_location where) noexcept {
  std::string_view file = where.file_name();
  // Cuts at the last "/src/" and keeps "src/": "/w/src/shell/a.cpp" becomes "src/shell/a.cpp". A
  // path without that part stays whole.
  if (const auto at = file.rfind("/src/"); at != std::string_view::npos) file.remove_prefix(at + 1);
  return {file, static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column())};
}

namespace {

long os_thread_id() noexcept { return static_cast<long>(syscall(SYS_gettid)); }

bool backtrace_requested() noexcept {
  const char* value = std::getenv(kBacktraceVariable);
  // Unset, empty and exactly "0" mean no; other values, "00" included, mean yes.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

std::string current_thread_name() {
  // On Linux the initial thread's id equals the process id.
  if (os_thread_id() == static_cast<long>(getpid())) return "main";
  // Linux limits a thread name to 16 bytes, the ending zero included.
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

void write_stderr(std::string_view text) noexcept {
  // A write may take only part of the text, so the loop goes on with the rest; an interrupted call
  // is repeated.
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed pipe or full disk: nothing better to do
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_fatal_report(SourceLocation where, std::string_view message) noexcept {
  try {
    write_stderr(format_fatal_report(current_thread_name(), os_thread_id(), where, message));
  } catch (...) {
    // Formatting allocates and may throw; this literal needs no memory, so something is still
    // reported.
    write_stderr("\nfatal error (report could not be formatted)\n");
  }
  if (backtrace_requested()) {
    void* frames[128];
    const int count = backtrace(frames, 128);
    write_stderr("backtrace:\n");
    // Writes to the descriptor without calling malloc, unlike backtrace_symbols, so it can work
    // when memory has run out.
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
  }
}

std::string escaped_exception_message(std::string_view what_ran, std::exception_ptr error) {
  std::string message = "an exception escaped ";
  message += what_ran;
  try {
    // Rethrowing is the way to reach the exception's type and text; a null pointer must not be
    // rethrown, hence the test.
    if (error) std::rethrow_exception(error);
    message += " (none to report)";
  } catch (const std::exception& e) {
    message += ": ";
    message += e.what();
  } catch (...) {
    message += ": an exception of an unknown type";
  }
  return message;
}

void fatal_current_exception(SourceLocation where, std::string_view what_ran) noexcept {
  try {
    fatal(where, escaped_exception_message(what_ran, std::current_exception()));
  } catch (...) {
    // Reached when building the message itself throws, for example for lack of memory; the fixed
    // text needs no allocation.
    fatal(where, "an exception escaped work that must not fail");
  }
}

void fatal(SourceLocation where, std::string_view message) noexcept {
  write_fatal_report(where, message);
  // Unlike exit, this runs no atexit handlers or static destructors, which other threads could
  // still depend on.
  _exit(kFatalExitStatus);
}

namespace {

std::string escape_debug(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string debug_description(const Error& error) {
  return "Error { message: \"" + escape_debug(error.message) + "\" }";
}

void fatal_run_error(const Error& error) {
  constexpr SourceLocation kRunFailed{"src/lib", 5, 6};
  fatal(kRunFailed, "error while running Orvanel desktop: " + debug_description(error));
}

}  // namespace orvanel::shell
