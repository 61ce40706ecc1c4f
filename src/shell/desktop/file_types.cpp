#include "shell/desktop/file_types.hpp"

#include <algorithm>

namespace orvanel::shell::desktop {

namespace {

// The types, with those shared-mime-info keeps as aliases of them, whose
// default programs run what the file holds (or install it).
constexpr std::string_view kCodeTypes[] = {
    // programs
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-ms-ne-executable",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    // desktop entries
    "application/x-desktop",
    // scripts
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-php",
    "text/x-tcl",
    "application/x-tcl",
    "application/x-lua",
    "text/x-lua",
    "application/x-awk",
};

}  // namespace

bool runs_code_when_opened(std::string_view type, const std::function<bool(std::string_view ancestor)>& is_a) {
  return std::ranges::any_of(kCodeTypes, [&](std::string_view code) { return type == code || is_a(code); });
}

}  // namespace orvanel::shell::desktop
