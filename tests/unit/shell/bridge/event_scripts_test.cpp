/*
 * Checks that names, payloads and labels enter the generated scripts as escaped string data, which
 * keeps quotes or markup inside them from ending the surrounding literal.
 */
#include "shell/bridge/event_scripts.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

TEST(EventScripts, NamesAndTargetsStayData) {
  const std::string hostile = "x\"); alert(1); (\"\u2028";
  const auto delivery = delivery_script(hostile, R"({"a":1})", {3, 7});
  EXPECT_NE(delivery.find(R"("x\"); alert(1); (\"\u2028")"), std::string::npos);
  EXPECT_NE(delivery.find(R"(payload: JSON.parse("{\"a\":1}") }, [3,7]))"), std::string::npos);
  EXPECT_NE(delivery_script("e", "null", {}).find("}, []);"), std::string::npos);

  const auto registration = registration_script("shell://resize", EventTarget::window("m\"</script>"), 5, 4000000000u);
  EXPECT_NE(registration.find(R"(table["shell://resize"])"), std::string::npos);
  EXPECT_NE(registration.find(R"(Object.defineProperty(listeners, "5", {)"), std::string::npos);
  EXPECT_NE(registration.find(R"(target: {"kind":"Window","label":"m\"\u003c/script>"}, handlerId: 4000000000)"),
            std::string::npos);
}

}  // namespace
}  // namespace orvanel::shell::bridge
