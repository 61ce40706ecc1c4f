#include "shell/webview/spelling.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvanel::shell::webview {
namespace {

TEST(SpellingLanguages, FollowTheLocaleAsMessagesDo) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* why;
    Env env;
    std::vector<std::string> languages;
  } cases[] = {
      {"nothing set: the C locale", {}, {"en_US"}},
      {"LANG alone, codeset left off", {{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {"modifier left off", {{"LANG", "ca_ES.UTF-8@valencia"}}, {"ca_ES"}},
      {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR"}},
      {"LC_ALL over both", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "it_IT"}}, {"it_IT"}},
      {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "nl_NL.UTF-8"}}, {"nl_NL"}},
      {"LANGUAGE first, in its order, then the locale",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:pt:en"}},
       {"pt_BR", "pt", "en", "de_DE"}},
      {"each language once, empty entries skipped",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de_DE::de_DE.UTF-8:de"}},
       {"de_DE", "de"}},
      {"LANGUAGE does not apply in the C locale", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr_FR"}}, {"en_US"}},
      {"nor in POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr"}}, {"en_US"}},
      {"what is no language name is skipped",
       {{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "../../etc:x:EN:de-DE:de_de:sr_RS@latin"}},
       {"sr_RS", "en_GB"}},
      {"three-letter languages", {{"LANG", "fil_PH.UTF-8"}}, {"fil_PH"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto lookup = [&c](std::string_view name) -> std::optional<std::string> {
      const auto found = c.env.find(std::string{name});
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(spelling_languages(lookup), c.languages);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
