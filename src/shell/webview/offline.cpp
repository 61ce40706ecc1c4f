#include "shell/webview/offline.hpp"

#include <algorithm>

#include "support/url.hpp"

namespace orvanel::shell::webview {

bool is_network_failure(std::string_view domain, int code) noexcept {
  if (domain == kResolverErrorDomain) return true;
  if (domain == kTlsErrorDomain) return code != tls_error::kUnavailable;
  if (domain != kIoErrorDomain) return false;
  switch (code) {
    case io_error::kTimedOut:
    case io_error::kHostNotFound:
    case io_error::kHostUnreachable:
    case io_error::kNetworkUnreachable:
    case io_error::kConnectionRefused:
    case io_error::kProxyFailed:
    case io_error::kConnectionClosed:
    case io_error::kNotConnected:
      return true;
    default:
      return false;
  }
}

namespace {

std::optional<std::string> without_fragment(std::string_view uri) {
  auto url = support::parse_url(uri);
  if (!url) return std::nullopt;
  std::string href = url->href();
  if (const auto& fragment = url->fragment()) href.resize(href.size() - fragment->size() - 1);
  return href;
}

}  // namespace

bool is_application_address(std::string_view uri, std::string_view app_address) {
  const auto a = without_fragment(uri);
  return a && a == without_fragment(app_address);
}

std::chrono::milliseconds RetrySchedule::next() noexcept {
  const auto now = upcoming_;
  upcoming_ = std::min(upcoming_ * 2, kLongest);
  return now;
}

OfflineRecovery::Step OfflineRecovery::load_failed(MainFrameLoad stage, std::string_view uri, std::string_view domain,
                                                   int code) {
  if (stage != MainFrameLoad::Started || !is_network_failure(domain, code) ||
      !is_application_address(uri, app_address_)) {
    return {};
  }
  offline_ = true;
  document_ = Document::OfflineRequested;
  Step step;
  step.show_offline_page = true;
  // The failure of a load the window made arms the next retry; a failure
  // while one is pending or a probe is out (the page's own "Try again")
  // leaves the schedule as it is.
  if (!retry_armed_ && !probing_) {
    retry_armed_ = true;
    step.arm_retry = schedule_.next();
  }
  return step;
}

OfflineRecovery::Step OfflineRecovery::load_changed(MainFrameLoad event) {
  Step step;
  switch (document_) {
    case Document::OfflineRequested:
      // The rest of the failed load and the offline page's own progress.
      step.offline_document = true;
      if (event == MainFrameLoad::Committed) document_ = Document::Offline;
      return step;
    case Document::Offline:
      if (event != MainFrameLoad::Started) {
        step.offline_document = true;
        return step;
      }
      document_ = Document::Web;  // a navigation away from the offline page
      return step;
    case Document::Web:
      break;
  }
  if (event == MainFrameLoad::Committed && offline_) {
    // A page of the web arrived: the window is back to normal.
    offline_ = false;
    probing_ = false;
    schedule_.reset();
    step.cancel_retry = retry_armed_;
    retry_armed_ = false;
  }
  return step;
}

OfflineRecovery::Step OfflineRecovery::load_application() {
  document_ = Document::Web;
  Step step;
  step.load_application = true;
  return step;
}

OfflineRecovery::Step OfflineRecovery::probe() {
  Step step;
  // A load of the web under way (the page's "Try again", or the user going
  // elsewhere) decides by itself; a probe already out answers for this one.
  if (document_ == Document::Web || probing_) return step;
  if (document_ == Document::OfflineRequested) {
    // The probe runs in the offline page, which is not there yet: later.
    retry_armed_ = true;
    step.arm_retry = schedule_.next();
    return step;
  }
  probing_ = true;
  step.probe_application = true;
  return step;
}

OfflineRecovery::Step OfflineRecovery::retry_due() {
  retry_armed_ = false;
  if (!offline_) return {};
  return probe();
}

OfflineRecovery::Step OfflineRecovery::probe_finished(bool answered) {
  if (!probing_) return {};
  probing_ = false;
  // Something else took the page over meanwhile: its outcome decides.
  if (!offline_ || document_ == Document::Web) return {};
  if (answered) return load_application();
  Step step;
  retry_armed_ = true;
  step.arm_retry = schedule_.next();
  return step;
}

OfflineRecovery::Step OfflineRecovery::network_changed(bool available) {
  if (!offline_ || !available) return {};
  // The network is back: try at once, and from the shortest delay again.
  schedule_.reset();
  const bool pending = retry_armed_;
  retry_armed_ = false;
  Step step = probe();
  step.cancel_retry = pending;
  return step;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string own_page(std::string_view page_template, std::string_view app_name, std::string_view error_text) {
  const std::string name = escape_html(app_name);
  const std::string error = escape_html(error_text);
  std::string out;
  out.reserve(page_template.size() + name.size() * 3 + error.size());
  // One pass over the template, so that nothing inserted is read again.
  std::size_t at = 0;
  while (at < page_template.size()) {
    const std::size_t open = page_template.find("{{", at);
    if (open == std::string_view::npos) break;
    out.append(page_template, at, open - at);
    if (page_template.substr(open).starts_with("{{name}}")) {
      out += name;
      at = open + 8;
    } else if (page_template.substr(open).starts_with("{{error}}")) {
      out += error;
      at = open + 9;
    } else {
      out += "{{";
      at = open + 2;
    }
  }
  out.append(page_template.substr(std::min(at, page_template.size())));
  return out;
}

}  // namespace orvanel::shell::webview
