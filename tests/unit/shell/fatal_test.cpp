#include "shell/fatal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/result.hpp"

namespace orvanel::shell {
namespace {

TEST(FatalReport, HasEmptyLineHeaderMessageAndBacktraceHint) {
  const std::string report =
      format_fatal_report("main", 4242, {"src/lib", 4, 10}, "unable to create thread with 8MiB stack: x");
  ASSERT_EQ(report.front(), '\n');
  // Exactly four lines: empty, header, message, hint.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
  // Index 0 is the newline of the empty first line, so the search for the header's end starts at
  // 1.
  const auto header_end = report.find('\n', 1);
  const std::string header = report.substr(1, header_end - 1);
  EXPECT_NE(header.find("`main`"), std::string::npos) << header;
  EXPECT_NE(header.find("(4242)"), std::string::npos) << header;
  EXPECT_NE(header.find("src/lib:4:10"), std::string::npos) << header;
  const auto message_end = report.find('\n', header_end + 1);
  EXPECT_EQ(report.substr(header_end + 1, message_end - header_end - 1), "unable to create thread with 8MiB stack: x");
  // Searching from message_end makes the hint count only when it follows the message.
  EXPECT_NE(report.find(std::string{kBacktraceVariable} + "=1", message_end), std::string::npos) << report;
}

// A run's failure is reported in the error's debug form: quotes,
// backslashes and newlines escaped, nothing else touched.
TEST(FatalReport, ShowsAnErrorInItsDebugForm) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"plain", R"(Error { message: "plain" })"},
      {R"(a "quoted" C:\path)", R"(Error { message: "a \"quoted\" C:\\path" })"},
      {"two\nlines\r\t", "Error { message: \"two\\nlines\r\t\" }"},
      {"", R"(Error { message: "" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_description(Error{c.message}), c.shown) << c.message;
}

}  // namespace
}  // namespace orvanel::shell
