#pragma once

// Which files a saved download's "Open" is not offered for: those whose
// type runs code when the desktop opens them. Pure.

#include <functional>
#include <string_view>

namespace orvanel::shell::desktop {

// Whether a file of content type `type` runs code when opened with the
// desktop's default program for it: programs (executables and their
// subtypes, shared libraries, Windows programs and installers, AppImages,
// Java archives), desktop entries, and scripts of the shell and the usual
// interpreters. `is_a(ancestor)` says whether `type` is `ancestor` or one of
// its subtypes (GIO's g_content_type_is_a). Being a subtype of text/plain
// (CSV, say) is not enough: GIO would call every text file executable.
bool runs_code_when_opened(std::string_view type, const std::function<bool(std::string_view ancestor)>& is_a);

}  // namespace orvanel::shell::desktop
