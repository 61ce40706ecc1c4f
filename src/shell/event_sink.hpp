#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::shell {

// A native file drag over a web view, as the web view host reports it.
struct FileDropEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Leave;
  std::vector<std::string> paths;  // Enter and Drop
  double x = 0;                    // view coordinates (Enter, Over, Drop)
  double y = 0;
};

// Where the window and web view hosts report what happens to them; the event
// layer turns the reports into page events. Main thread only.
class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;
  virtual void resized(const std::string& window, std::uint32_t width, std::uint32_t height) = 0;
  virtual void moved(const std::string& window, std::int32_t x, std::int32_t y) = 0;
  // True when a page holds the close; the window then stays open.
  virtual bool close_requested(const std::string& window) = 0;
  virtual void destroyed(const std::string& window) = 0;
  virtual void focus_changed(const std::string& window, bool focused) = 0;
  // The answer for a drop is what the drag-drop signal returns.
  virtual bool file_drop(const std::string& window, const std::string& webview, const FileDropEvent& event) = 0;
  virtual void window_created(const std::string& window) = 0;
  virtual void webview_created(const std::string& webview) = 0;
};

// Reports go nowhere: used before the event layer is connected and in tests.
class NullWindowEventSink final : public WindowEventSink {
 public:
  void resized(const std::string&, std::uint32_t, std::uint32_t) override {}
  void moved(const std::string&, std::int32_t, std::int32_t) override {}
  bool close_requested(const std::string&) override { return false; }
  void destroyed(const std::string&) override {}
  void focus_changed(const std::string&, bool) override {}
  bool file_drop(const std::string&, const std::string&, const FileDropEvent&) override { return true; }
  void window_created(const std::string&) override {}
  void webview_created(const std::string&) override {}
};

}  // namespace orvanel::shell
