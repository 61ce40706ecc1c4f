#pragma once

// The window while the web application cannot be reached: which failed loads
// show our own offline page, when the application's address is tried again,
// and the text of that page. Pure; the web view glue only carries it out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::shell::webview {

// Error domains as GLib names them (the string of a GError's domain quark).
inline constexpr std::string_view kResolverErrorDomain = "g-resolver-error-quark";
inline constexpr std::string_view kIoErrorDomain = "g-io-error-quark";
inline constexpr std::string_view kTlsErrorDomain = "g-tls-error-quark";

// The codes of GIO's GIOErrorEnum and GTlsError this program tells apart.
namespace io_error {
inline constexpr int kTimedOut = 24;
inline constexpr int kHostNotFound = 28;
inline constexpr int kHostUnreachable = 37;
inline constexpr int kNetworkUnreachable = 38;
inline constexpr int kConnectionRefused = 39;
inline constexpr int kProxyFailed = 40;
inline constexpr int kConnectionClosed = 44;  // also "broken pipe": a reset connection
inline constexpr int kNotConnected = 45;
}  // namespace io_error
namespace tls_error {
inline constexpr int kUnavailable = 0;  // no TLS support on this machine
}

// True when a load failed because the network let it down: the name did not
// resolve, the connection was refused, reset, cut or timed out, no route or
// proxy, or the TLS connection failed. A cancelled load or an answer the
// server gave is not such a failure.
bool is_network_failure(std::string_view domain, int code) noexcept;

// True when `uri` is the application's own address `app_address` (a fragment aside).
bool is_application_address(std::string_view uri, std::string_view app_address);

// Automatic retries: 2 s, then twice as long each time, at most 60 s.
class RetrySchedule {
 public:
  static constexpr std::chrono::milliseconds kFirst{2000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  // The delay before the next retry; the one after it is twice as long.
  std::chrono::milliseconds next() noexcept;
  // Back to the first delay.
  void reset() noexcept { upcoming_ = kFirst; }

 private:
  std::chrono::milliseconds upcoming_ = kFirst;
};

// A main-frame load event, as the view reports it.
enum class MainFrameLoad { Started, Committed, Finished };

// What the window does about the application's address. One per web view;
// the glue tells it what happened and carries out the step it answers.
class OfflineRecovery {
 public:
  struct Step {
    bool show_offline_page = false;  // put the offline page in place of the failed load
    bool load_application = false;   // load the application's address now
    // Ask whether the application's address answers, from the offline page
    // and without leaving it; the answer goes to probe_finished.
    bool probe_application = false;
    bool cancel_retry = false;                           // drop the pending retry
    std::optional<std::chrono::milliseconds> arm_retry;  // retry after this delay
    // The load event belongs to the offline page, not to a page of the web:
    // page-load reports leave it out.
    bool offline_document = false;
    bool operator==(const Step&) const = default;
  };

  explicit OfflineRecovery(std::string app_address) : app_address_{std::move(app_address)} {}

  // True from a failure of the application's address until a page of the
  // web arrives again.
  bool offline() const noexcept { return offline_; }

  // A load of the main frame failed at `stage` (Started: before anything
  // arrived; Committed: part of the page had arrived). Only a network
  // failure of the application's address before anything arrived counts;
  // the rest keeps the engine's own handling (an empty step).
  Step load_failed(MainFrameLoad stage, std::string_view uri, std::string_view domain, int code);
  // The main frame's load progress, the offline page's own included.
  Step load_changed(MainFrameLoad event);
  // The pending retry is due. While the offline page is shown, a retry only
  // asks whether the application answers: a failed one leaves the page, its
  // focus, scroll position and what a screen reader reads as they were.
  Step retry_due();
  // The answer to a probe: `answered` when the application's address gave
  // any answer at all (an error page of the server included).
  Step probe_finished(bool answered);
  // The system's network monitor changed its mind about the network.
  Step network_changed(bool available);

 private:
  enum class Document { Web, OfflineRequested, Offline };
  Step load_application();
  Step probe();

  std::string app_address_;
  RetrySchedule schedule_;
  bool offline_ = false;
  bool retry_armed_ = false;
  bool probing_ = false;
  Document document_ = Document::Web;
};

// `text` with the five characters that matter in HTML text and attribute
// values replaced by character references.
std::string escape_html(std::string_view text);

// One of our own pages (pages/: the offline page, the recovery page) from its
// template: every "{{name}}" becomes the application's name and every
// "{{error}}" the error text, both escaped. Everything else in the template
// stays as it is.
std::string own_page(std::string_view page_template, std::string_view app_name, std::string_view error_text);

}  // namespace orvanel::shell::webview
