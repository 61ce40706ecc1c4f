#include "lib.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "context/app_address.hpp"
#include "context/context.hpp"
#include "shell/app_gtk.hpp"
#include "shell/builder.hpp"
#include "shell/engine/startup_gtk.hpp"
#include "shell/fatal.hpp"

namespace orvanel {

namespace {

// Runs before main: a program started with a standard descriptor closed must
// not later hand that number to a file it opens, and a fatal message written
// to a pipe nobody reads must not end the process through SIGPIPE.
__attribute__((constructor)) void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the lower ones are open by now.
    if (open("/dev/null", O_RDWR) != fd) std::abort();
  }
  signal(SIGPIPE, SIG_IGN);
}

// Where the context thread's fatal report says it was raised: a fixed place
// the report has always named, not a line of this file.
constexpr shell::SourceLocation kContextThreadNotCreated{"src/lib", 4, 10};

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // exactly 8 MiB
constexpr const char* kContextThreadName = "ctx-generate";

std::string os_error_debug(int code) {
  const char* name = strerrorname_np(code);
  return "OsError { code: " + std::to_string(code) + ", name: " + (name != nullptr ? name : "?") + ", message: \"" +
         std::strerror(code) + "\" }";
}

struct ContextJob {
  context::EmbeddedAssets assets;
  std::optional<context::AppContext> result;  // empty after a fatal error
};

void* create_context(void* data) noexcept {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    auto built = context::build_context(std::move(job->assets), context::kWebAppAddress);
    if (built) {
      job->result.emplace(std::move(built).value());
    } else {
      shell::write_fatal_report(shell::SourceLocation::here(), built.error().message);
    }
  } catch (const std::bad_alloc&) {
    std::abort();
  } catch (const std::exception& e) {
    shell::write_fatal_report(shell::SourceLocation::here(), e.what());
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  // Request bodies of many megabytes pass through the program, joined on GIO
  // workers. With the default of glibc's allocator (2.36), whose threshold
  // for giving such blocks their own mapping rises with every large block
  // freed, they land in the workers' heaps instead, whose tops are never
  // given back: a page could leave the program hundreds of megabytes larger.
  // A fixed threshold keeps every block of a mebibyte or more in a mapping of
  // its own, returned when it is freed; needed for as long as glibc keeps
  // that default.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  shell::ShellBuilder builder = shell::ShellBuilder::with_defaults();
  context::EmbeddedAssets assets;

  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  if (code == 0) code = pthread_create(&thread, &attributes, create_context, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    shell::fatal(kContextThreadNotCreated, "unable to create thread with 8MiB stack: " + os_error_debug(code));
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    shell::write_stderr("the generated application context failed during its creation\n");
    _exit(shell::kFatalExitStatus);
  }

  // The web engine starts beside the windows, in steps the shell takes
  // (shell/engine/startup_gtk.hpp).
  shell::LoadEngine load_engine = shell::engine::EngineStartup::steps(builder.invoke_key());
  const Error failure =
      shell::run_shell(std::move(builder), std::move(*job.result), std::move(load_engine), &argc, &argv);
  shell::fatal_run_error(failure);
}

}  // namespace orvanel
