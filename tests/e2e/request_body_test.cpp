// Request bodies reach the scheme endpoints whole and in order, whatever
// their size: read at once, in several slices, or joined on a worker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

// Megabytes through the bridge take longer than an ordinary report.
constexpr auto kBodiesReport = 60s;

// Each body is a JSON array of counted numbers with an "x" at its end; the
// JSON reader's error names the column of the "x", which is where it is
// only when every byte before it arrived exactly once.
TEST(RequestBodies, ArriveWholeWhateverTheirSize) {
  TestServer server;
  server.page("/app/", R"(<script>
    async function run() {
      const out = {};
      for (const size of [10, 200000, 3000000]) {
        const parts = ["["];
        for (let length = 1, i = 0; length < size; i++) {
          parts.push(i + ",");
          length += parts[parts.length - 1].length;
        }
        const body = parts.join("") + "x]";
        const response = await fetch("ipc://localhost/greet", {method: "POST", body, headers: {
          "Content-Type": "application/json", "Shell-Invoke-Key": "any", "Shell-Callback": "1", "Shell-Error": "2"}});
        out[size] = {column: body.indexOf("x") + 1, status: response.status, text: await response.text()};
      }
      report("bodies", out);
    }
    run().catch((e) => report("bodies", String(e)));
  </script>)");
  TempDir home;
  App app{home};

  const auto got = server.wait_report("bodies", kBodiesReport);
  ASSERT_TRUE(got) << describe(app.process().wait(0ms));
  const auto bodies = nlohmann::json::parse(*got, nullptr, false);
  ASSERT_TRUE(bodies.is_object()) << *got;
  for (const char* size : {"10", "200000", "3000000"}) {
    SCOPED_TRACE(size);
    const auto& body = bodies[size];
    EXPECT_EQ(body["status"], 500);
    const std::string expected = "parse error at line 1, column " + std::to_string(body["column"].get<int>()) + ": ";
    EXPECT_TRUE(body["text"].get<std::string>().starts_with(expected)) << body["text"] << " expected " << expected;
  }
}

}  // namespace
