#pragma once

// How many downloads nobody asked for a page may put to the user, and what
// the user is told of each download. (Which ones the user asked for is
// UserActions'.) Pure.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::shell::webview {

using DownloadClock = std::chrono::steady_clock;

// After a question is answered (or its download went), the page's next
// downloads nobody asked for wait this long before one is asked about: a
// page cannot put one question after another to a user who said no.
inline constexpr std::chrono::seconds kAskPause{5};

// Downloads nobody asked for are put to the user one at a time, and not one
// right after another. While a question is open, every other such download
// of the view is refused and counted in it; in the pause after it, they are
// refused and counted in one line of their own. Nothing of them is
// announced one by one.
class AskGate {
 public:
  enum class Decision {
    Ask,
    CountInQuestion,  // refused; the open question says how many
    CountInLine,      // refused; the line says how many
  };
  Decision arrive(DownloadClock::time_point now);
  // The open question was answered, or its download went.
  void closed(DownloadClock::time_point now);
  // The line went (it goes by itself): the next count starts a new one.
  void line_gone() noexcept { in_line_ = 0; }

  bool open() const noexcept { return open_; }
  // Refused since the open question was asked.
  unsigned in_question() const noexcept { return in_question_; }
  // Refused since the line came up.
  unsigned in_line() const noexcept { return in_line_; }

 private:
  bool open_ = false;
  std::optional<DownloadClock::time_point> closed_at_;
  unsigned in_question_ = 0;
  unsigned in_line_ = 0;
};

// How a download failed, as far as the user is concerned.
enum class DownloadFailure {
  Network,      // the connection broke or the server failed
  Destination,  // the file could not be written
  Cancelled,    // the user or the window's close stopped it
};

// What the user reads of a download.
std::string downloading_text(std::string_view name);                     // "Downloading report.csv…"
std::string saved_text(std::string_view name, std::string_view folder);  // "Saved report.csv in Downloads"
// "Could not save report.csv: " and `reason`.
std::string failed_text(std::string_view name, std::string_view reason);
// "This page wants to save thesis.odt.", and a second sentence when
// `refused` other downloads were refused while it asked.
std::string ask_text(std::string_view name, unsigned refused);
// The line for downloads refused outside a question: "This page tried to
// save 3 more files, which were not saved."
std::string refused_text(unsigned refused);

// The reason for a failure the engine reported with `engine_message`; a
// file that could not be written on a disk with no space left says so
// (`disk_full`), whatever words the engine found for it.
std::string engine_failure_reason(DownloadFailure failure, std::string_view engine_message, bool disk_full);

// The folder as the user knows it: its last component ("Downloads").
std::string folder_display_name(std::string_view folder);

}  // namespace orvanel::shell::webview
