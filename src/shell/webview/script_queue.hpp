#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanel::shell::webview {

// Scripts evaluated before the view's first page committed wait here; the
// first commit releases them in order and queueing stops for good.
class ScriptQueue {
 public:
  // The script to run now, or nothing when it was queued.
  std::optional<std::string> submit(std::string script);
  // Called at every commit: the queued scripts at the first one, then nothing.
  std::vector<std::string> commit();
  bool committed() const { return committed_; }

 private:
  bool committed_ = false;
  std::vector<std::string> queue_;
};

}  // namespace orvanel::shell::webview
