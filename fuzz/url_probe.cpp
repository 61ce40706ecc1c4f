// Prints how this program's URL parser reads each input file, for
// url_differential.mjs: one JSON line per file, {"file", "hrefs"}, where
// hrefs holds the serialisation (or null for failure) of the input alone and
// then against each base given with --base=URL, in order.
//
//   url_probe [--base=URL...] FILE_OR_DIRECTORY...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/url.hpp"

int main(int argc, char** argv) {
  using orvanel::support::parse_url;
  using orvanel::support::Url;
  std::vector<Url> bases;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--base=")) {
      auto base = parse_url(arg.substr(7));
      if (!base) {
        std::fprintf(stderr, "url_probe: base %s does not parse\n", argv[i]);
        return 2;
      }
      bases.push_back(*base);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator{arg}) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in{file, std::ios::binary};
    const std::string input{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    nlohmann::json hrefs = nlohmann::json::array();
    auto add = [&](const std::optional<Url>& url) {
      hrefs.push_back(url ? nlohmann::json(url->href()) : nlohmann::json());
    };
    add(parse_url(input));
    for (const auto& base : bases) add(parse_url(input, &base));
    const nlohmann::json line = {{"file", file.string()}, {"hrefs", std::move(hrefs)}};
    std::puts(line.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
  }
  return 0;
}
