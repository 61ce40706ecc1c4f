#include "shell/webview/window_origin.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

TEST(WindowOrigin, SchemeHostAndNonDefaultPort) {
  const struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"https://orvanel.kestrandllc.com/app/", "https://orvanel.kestrandllc.com"},
      {"http://127.0.0.1:47800/app/", "http://127.0.0.1:47800"},
      {"https://example.com:443/x", "https://example.com"},  // default port left out
      {"http://example.com:80/", "http://example.com"},
      {"https://EXAMPLE.com:8443/?q#f", "https://example.com:8443"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"data:text/html,<p>hi</p>", "null"},
      {"shell://localhost/index.html", "shell://localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(window_origin(c.address), c.origin);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
