/*
 * Renders the script templates in two stages. Loading fills an array indexed like kScriptFiles;
 * create then checks the placeholders and renders what is the same for every view, the key and the
 * freeze statement. metadata.js stays a template in scripts_, and bridge_scripts renders it afresh
 * on each call, since the labels differ per view. The key and the labels pass through js_literal
 * first, so they arrive as quoted literals; the freeze statement goes in as code.
 */
#include "shell/bridge/page_scripts.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {

namespace {

// render_template passes over a placeholder it cannot find, so without this check a changed
// template would go into pages with its key or label silently left out.
Status require_placeholder(std::string_view file, std::string_view source, std::string_view placeholder) {
  if (source.find(placeholder) == std::string_view::npos) {
    return Error{"page script " + std::string{file} + " lacks the placeholder " + std::string{placeholder}};
  }
  return ok_status();
}

std::size_t file_index(std::string_view file_name) {
  for (std::size_t i = 0; i < kScriptFiles.size(); ++i) {
    if (kScriptFiles[i] == file_name) return i;
  }
  throw std::out_of_range{"not a page script: " + std::string{file_name}};
}

}  // namespace

std::string& ScriptSources::operator[](std::string_view file_name) { return files[file_index(file_name)]; }

const std::string& ScriptSources::operator[](std::string_view file_name) const { return files[file_index(file_name)]; }

Result<ScriptSources> load_script_sources(const ScriptLoader& load) {
  ScriptSources sources;
  for (std::size_t i = 0; i < kScriptFiles.size(); ++i) {
    auto loaded = load(kScriptFiles[i]);
    if (!loaded) {
      return loaded.error();
    }
    sources.files[i] = std::move(loaded).value();
  }
  return sources;
}

// Copies the text before the nearest placeholder, then its value, and goes on behind it in
// `source`. With X="Y" and Y="1", "a X b Y" gives "a Y b 1": the Y put in for X is only in `out`.
// No placeholder may be empty, as a match would not move `pos`.
std::string render_template(std::string_view source,
                            const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (pos < source.size()) {
    // The earliest placeholder from here on.
    std::size_t best = std::string_view::npos;
    const std::pair<std::string_view, std::string>* hit = nullptr;
    for (const auto& value : values) {
      const std::size_t found = source.find(value.first, pos);
      // npos is the largest value, so a placeholder that is not found never wins. On a tie the one
      // listed first stays.
      if (found < best) {
        best = found;
        hit = &value;
      }
    }
    if (hit == nullptr) {
      break;
    }
    out.append(source.substr(pos, best - pos));
    out.append(hit->second);
    pos = best + hit->first.size();
  }
  if (pos < source.size()) {
    out.append(source.substr(pos));
  }
  return out;
}

Result<PageScripts> PageScripts::create(const ScriptSources& sources, std::string_view invoke_key,
                                        PageScriptOptions options) {
  // metadata.js is checked here although it is rendered later: bridge_scripts has no way to report
  // an error.
  for (const auto& [file, placeholder] : {
           std::pair{"transport.js", kInvokeKeyPlaceholder},
           std::pair{"metadata.js", kWindowLabelPlaceholder},
           std::pair{"metadata.js", kWebviewLabelPlaceholder},
           std::pair{"core.js", kFreezePrototypePlaceholder},
       }) {
    if (auto status = require_placeholder(file, sources[file], placeholder); !status) {
      return status.error();
    }
  }

  PageScripts scripts;
  scripts.scripts_ = sources;
  scripts.scripts_["transport.js"] =
      render_template(sources["transport.js"], {{kInvokeKeyPlaceholder, js_literal(std::string{invoke_key})}});
  scripts.scripts_["core.js"] = render_template(
      sources["core.js"],
      {{kFreezePrototypePlaceholder, options.freeze_prototype ? "Object.freeze(Object.prototype);" : ""}});
  return scripts;
}

std::vector<shell::webview::InitScript> PageScripts::bridge_scripts(std::string_view window_label,
                                                                    std::string_view webview_label) const {
  std::vector<shell::webview::InitScript> list;
  list.reserve(kScriptFiles.size());
  for (std::size_t i = 0; i < kScriptFiles.size(); ++i) {
    // The sources are copied, not moved, because scripts_ has to serve later views too.
    std::string source =
        kScriptFiles[i] == "metadata.js"
            ? render_template(scripts_.files[i], {{kWindowLabelPlaceholder, js_literal(std::string{window_label})},
                                                  {kWebviewLabelPlaceholder, js_literal(std::string{webview_label})}})
            : scripts_.files[i];
    list.push_back({std::move(source), true});
  }
  return list;
}

std::vector<std::string> PageScripts::for_webview(std::string_view window_label, std::string_view webview_label) const {
  std::vector<std::string> list;
  for (auto& script : shell::webview::initialization_scripts(bridge_scripts(window_label, webview_label))) {
    list.push_back(std::move(script.source));
  }
  return list;
}

}  // namespace orvanel::shell::bridge
