/*
 * Two state machines that decide but do not act: an input returns a Step of flags, and the caller
 * carries it out. CrashRecovery follows which document the view holds, so a second crash before a
 * page of the web is back leads to the native message. HangWatch tracks whether the process
 * answers, whether the timer runs and whether the bar shows. An empty Step means there is nothing
 * to do.
 */
#include "shell/webview/page_recovery.hpp"

namespace orvanel::shell::webview {

std::string_view process_end_reason(ProcessEnd end) {
  switch (end) {
    case ProcessEnd::MemoryLimit:
      return "The page used more memory than the system allows.";
    case ProcessEnd::Requested:
      return "The page was ended on request.";
    case ProcessEnd::Crashed:
      break;
  }
  return "The process that shows the page crashed or was stopped by the system.";
}

CrashRecovery::Step CrashRecovery::process_ended(ProcessEnd end) {
  Step step;
  if (end == ProcessEnd::Requested) return step;  // ours: whoever asked goes on from here
  switch (document_) {
    case Document::Web:
      document_ = Document::RecoveryRequested;
      step.show_recovery_page = true;
      break;
    case Document::RecoveryRequested:
    case Document::Recovery:
      // Not even our own page can be shown: no second try.
      document_ = Document::Native;
      step.show_native_message = true;
      break;
    case Document::Native:
      break;
  }
  return step;
}

CrashRecovery::Step CrashRecovery::load_changed(MainFrameLoad event) {
  Step step;
  switch (document_) {
    case Document::RecoveryRequested:
      step.own_document = true;
      // Until the recovery page commits, a Started event is still its own; only after that does
      // Started mean a navigation away.
      if (event == MainFrameLoad::Committed) document_ = Document::Recovery;
      break;
    case Document::Recovery:
      if (event == MainFrameLoad::Started) {
        document_ = Document::Web;  // its "Reload", or any other way away from it
      } else {
        step.own_document = true;
      }
      break;
    case Document::Web:
    case Document::Native:
      break;
  }
  return step;
}

CrashRecovery::Step CrashRecovery::native_reload() {
  Step step;
  if (document_ != Document::Native) return step;
  document_ = Document::Web;
  step.hide_native_message = true;
  step.load_application = true;
  return step;
}

HangWatch::Step HangWatch::responsiveness_changed(bool responsive) {
  Step step;
  // A repeated report of the same state must not start the patience timer over.
  if (responsive == responsive_) return step;
  responsive_ = responsive;
  if (!responsive) {
    armed_ = true;
    step.arm = kPatience;
    return step;
  }
  // It answers again: the bar goes by itself.
  step.cancel = armed_;
  step.hide_bar = shown_;
  armed_ = shown_ = false;
  return step;
}

HangWatch::Step HangWatch::patience_over() {
  Step step;
  armed_ = false;
  if (responsive_ || shown_) return step;
  shown_ = true;
  step.show_bar = true;
  return step;
}

// With the bar up and "Wait" pressed at 15 s, a page that stays silent gets the bar again at 25 s.
HangWatch::Step HangWatch::wait() {
  Step step;
  if (!shown_) return step;
  shown_ = false;
  step.hide_bar = true;
  if (!responsive_) {
    armed_ = true;
    step.arm = kPatience;
  }
  return step;
}

HangWatch::Step HangWatch::reload() {
  Step step;
  if (!shown_) return step;
  step.hide_bar = true;
  step.cancel = armed_;
  step.reload = true;
  // The next process starts out answering.
  responsive_ = true;
  armed_ = shown_ = false;
  return step;
}

// After reload() the flags are already clear, so the process end it causes yields an empty step
// here.
HangWatch::Step HangWatch::process_ended() {
  Step step;
  step.cancel = armed_;
  step.hide_bar = shown_;
  responsive_ = true;
  armed_ = shown_ = false;
  return step;
}

}  // namespace orvanel::shell::webview
