#pragma once

// The languages whose spelling the web view checks, from the user's locale.
// Pure; the spelling glue (spelling_webkit) hands the list to the engine,
// which skips a language it has no dictionary for.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::shell::webview {

// Reads one environment variable: its value, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's languages in order of preference, as the engine names them
// ("de_DE", "pt_BR", "fr"), each once, the way messages are chosen:
// LANGUAGE's list first (unless the locale is C or POSIX, where it does not
// apply), then the messages locale (LC_ALL, else LC_MESSAGES, else LANG).
// Codesets and modifiers are left off ("de_DE.UTF-8@euro" is "de_DE"). With
// no language at all (the C locale), English ("en_US").
std::vector<std::string> spelling_languages(const EnvironmentLookup& env);

}  // namespace orvanel::shell::webview
