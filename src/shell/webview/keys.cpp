#include "shell/webview/keys.hpp"

#include <nlohmann/json.hpp>

namespace orvanel::shell::webview {

std::optional<KeyPress> withheld_key_report(std::string_view json) {
  const auto report = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!report.is_object()) return std::nullopt;
  const auto flag = [&](const char* name) -> std::optional<bool> {
    const auto found = report.find(name);
    if (found == report.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  const auto key = report.find("key");
  if (key == report.end() || !key->is_string()) return std::nullopt;
  const auto& name = key->get_ref<const std::string&>();
  KeyPress press;
  if (name == "ArrowLeft") {
    press.key = Key::Left;
  } else if (name == "ArrowRight") {
    press.key = Key::Right;
  } else {
    return std::nullopt;
  }
  const auto alt = flag("alt"), ctrl = flag("ctrl"), shift = flag("shift"), meta = flag("meta");
  if (!alt || !ctrl || !shift || !meta) return std::nullopt;
  press.modifiers = Modifiers{.ctrl = *ctrl, .shift = *shift, .alt = *alt, .super = *meta};
  return press;
}

}  // namespace orvanel::shell::webview
