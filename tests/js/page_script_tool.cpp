// Prints scripts exactly as the native side renders them, for the Node.js
// tests of the page scripts:
//   page_script_tool render <invoke key> <window label> <web view label>
//       → JSON array of the initialization scripts
//   page_script_tool register <event> <target JSON> <event id> <handler id>
//   page_script_tool deliver <event> <payload JSON> [<id>...]
//   page_script_tool answer ok|error <JSON> <resolve id> <reject id>
//       → the script that settles a posted request with that answer
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/event_scripts.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/posted_message.hpp"

using namespace orvanel;
using namespace orvanel::shell::bridge;

namespace {

Result<std::string> read_script(std::string_view name) {
  std::ifstream in{std::string{PAGE_SCRIPT_DIR} + "/" + std::string{name}, std::ios::binary};
  if (!in) {
    return Error{"cannot open " + std::string{name}};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int fail(const std::string& message) {
  std::cerr << "page_script_tool: " << message << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "render") {
    auto sources = load_script_sources(read_script);
    if (!sources) return fail(sources.error().message);
    auto scripts = PageScripts::create(sources.value(), args[1]);
    if (!scripts) return fail(scripts.error().message);
    std::cout << nlohmann::json(scripts.value().for_webview(args[2], args[3])).dump();
    return 0;
  }
  if (args.size() == 5 && args[0] == "register") {
    auto target = parse_event_target(nlohmann::json::parse(args[2]));
    if (!target) return fail(target.error().message);
    std::cout << registration_script(args[1], target.value(), static_cast<std::uint32_t>(std::stoul(args[3])),
                                     static_cast<std::uint32_t>(std::stoul(args[4])));
    return 0;
  }
  if (args.size() >= 3 && args[0] == "deliver") {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 3; i < args.size(); ++i) {
      ids.push_back(static_cast<std::uint32_t>(std::stoul(args[i])));
    }
    std::cout << delivery_script(args[1], args[2], ids);
    return 0;
  }
  if (args.size() == 5 && args[0] == "answer") {
    const Answer answer{args[1] == "ok" ? Answer::Kind::OkJson : Answer::Kind::Error, args[2]};
    const DeliveryRoute route{static_cast<std::uint32_t>(std::stoul(args[3])),
                              static_cast<std::uint32_t>(std::stoul(args[4])), false};
    ChannelStore channels;
    std::cout << answer_script(answer, route, channels);
    return 0;
  }
  return fail("unknown arguments");
}
