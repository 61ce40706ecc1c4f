#pragma once

// The transport between WebKit's custom URL schemes and plain handlers.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/http.hpp"

namespace orvanel::shell::webview {

// Answers one scheme request. Must be called once; may be called from any
// thread: off the main thread it posts the answer to the main context.
// Dropped without an answer, it finishes the request with an error so the
// page never waits for ever.
class Responder {
 public:
  explicit Responder(WebKitURISchemeRequest* request);  // takes its own reference; main thread
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void operator()(support::HttpResponse response);

 private:
  WebKitURISchemeRequest* request_ = nullptr;  // owned reference, released on the main thread
};

// The key under which a web view's widget keeps its label (a string it
// owns), set when the view is made: the transport tells a handler which view
// asks by it.
inline constexpr const char* kWebViewLabelKey = "webview_id";

// A scheme handler: the requesting view's label, the request, the responder.
using SchemeHandler = std::function<void(const std::string& webview_label, support::HttpRequest, Responder)>;
// Scheme name -> handler, per view.
using SchemeTable = std::map<std::string, SchemeHandler>;

// Marks `scheme` secure on `context` and routes its requests to `handler`.
// Main thread. WebKit accepts a scheme once per context: callers check.
void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler);

}  // namespace orvanel::shell::webview
