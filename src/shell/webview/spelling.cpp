/*
 * Turns the user's locale variables into an ordered list of language names without duplicates. The
 * first non-empty messages variable decides whether LANGUAGE is read at all; each candidate then
 * passes through one filter that strips it and drops what is not shaped like a language name. The
 * environment is reached only through the callback, so the result depends on nothing else.
 */
#include "shell/webview/spelling.hpp"

#include <algorithm>

namespace orvanel::shell::webview {

namespace {

// "ll" or "ll_CC" from a locale name, or nothing for C, POSIX and what is no
// language name at all.
std::optional<std::string> language_of(std::string_view locale) {
  // Stripping comes before the tests below, so "C.UTF-8" is reduced to "C" and rejected like the
  // bare name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const std::string_view language = locale.substr(0, locale.find('_'));
  if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), is_lower)) {
    return std::nullopt;
  }
  if (language.size() == locale.size()) return std::string{language};
  // The sizes differ, so an underscore was found and the offset stays within the text; "de_"
  // leaves an empty territory, which the size test rejects.
  const std::string_view territory = locale.substr(language.size() + 1);
  if (territory.size() != 2 || !std::all_of(territory.begin(), territory.end(), is_upper)) return std::nullopt;
  return std::string{locale};
}

std::string first_set(const EnvironmentLookup& env, std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    // A variable set to nothing counts as unset, so an empty LC_ALL still lets LANG decide.
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

std::vector<std::string> spelling_languages(const EnvironmentLookup& env) {
  std::vector<std::string> out;
  const auto add = [&out](std::string_view locale) {
    if (auto language = language_of(locale); language && std::find(out.begin(), out.end(), *language) == out.end()) {
      out.push_back(std::move(*language));
    }
  };
  const std::string messages = first_set(env, {"LC_ALL", "LC_MESSAGES", "LANG"});
  if (language_of(messages)) {
    const std::string list = env("LANGUAGE").value_or("");
    std::size_t at = 0;
    // With "de:fr" the pieces start at 0 and 3, then 6 exceeds the size 5 and ends the loop. An
    // empty piece, as from "de::fr", is dropped by the filter.
    while (at <= list.size()) {
      const std::size_t end = std::min(list.find(':', at), list.size());
      add(std::string_view{list}.substr(at, end - at));
      at = end + 1;
    }
    add(messages);
  }
  if (out.empty()) out.emplace_back("en_US");
  return out;
}

}  // namespace orvanel::shell::webview
