#include "support/http.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::support {
namespace {

using namespace std::string_literals;

TEST(HttpRequest, OnlyWellFormedRequestsReachAHandler) {
  const HttpRequest good{"POST", "ipc://localhost/cmd", {{"Content-Type", "application/json"}, {"X-Empty", ""}}, ""};
  struct Case {
    const char* why;
    HttpRequest request;
    bool valid;
  } cases[] = {
      {"well formed", good, true},
      {"any token is a method", {"M-SEARCH", "x:y", {}, ""}, true},
      {"header values may hold tabs and bytes above ASCII", {"GET", "x:y", {{"A", "t\tu\xC3\xA9"}}, ""}, true},
      {"the body plays no part", {"GET", "x:y", {}, "\r\n\0"s}, true},
      {"empty method", {"", "x:y", {}, ""}, false},
      {"separator in the method", {"GE T", "x:y", {}, ""}, false},
      {"byte above ASCII in the method", {"G\xC3\xA9T", "x:y", {}, ""}, false},
      {"empty URI", {"GET", "", {}, ""}, false},
      {"blank in the URI", {"GET", "x:y z", {}, ""}, false},
      {"control byte in the URI", {"GET", "x:y\x01", {}, ""}, false},
      {"DEL in the URI", {"GET", "x:y\x7F", {}, ""}, false},
      {"empty header name", {"GET", "x:y", {{"", "v"}}, ""}, false},
      {"colon in a header name", {"GET", "x:y", {{"A:B", "v"}}, ""}, false},
      {"CR in a header value", {"GET", "x:y", {{"A", "v\rw"}}, ""}, false},
      {"LF in a header value", {"GET", "x:y", {{"A", "v\nw"}}, ""}, false},
      {"NUL in a header value", {"GET", "x:y", {{"A", "v\0w"s}}, ""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_valid_request(c.request), c.valid);
  }
}

}  // namespace
}  // namespace orvanel::support
