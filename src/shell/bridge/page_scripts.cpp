#include "shell/bridge/page_scripts.hpp"

#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/bridge/script_literal.hpp"

namespace orvanel::bridge {

namespace {

Status require_placeholder(std::string_view file, std::string_view source, std::string_view placeholder) {
  if (source.find(placeholder) == std::string_view::npos) {
    return Error{"page script " + std::string{file} + " lacks the placeholder " + std::string{placeholder}};
  }
  return ok_status();
}

}  // namespace

Result<ScriptSources> load_script_sources(const ScriptLoader& load) {
  ScriptSources sources;
  std::string* targets[] = {&sources.marker, &sources.transport, &sources.metadata, &sources.core,
                            &sources.path,   &sources.event,     &sources.window};
  static_assert(std::size(targets) == kScriptFiles.size());
  for (std::size_t i = 0; i < kScriptFiles.size(); ++i) {
    auto loaded = load(kScriptFiles[i]);
    if (!loaded) {
      return loaded.error();
    }
    *targets[i] = std::move(loaded).value();
  }
  return sources;
}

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
  for (const auto& [file, source, placeholder] : {
           std::tuple{"transport.js", &sources.transport, kInvokeKeyPlaceholder},
           std::tuple{"metadata.js", &sources.metadata, kWindowLabelPlaceholder},
           std::tuple{"metadata.js", &sources.metadata, kWebviewLabelPlaceholder},
           std::tuple{"core.js", &sources.core, kFreezePrototypePlaceholder},
       }) {
    if (auto status = require_placeholder(file, *source, placeholder); !status) {
      return status.error();
    }
  }

  PageScripts scripts;
  scripts.marker_ = sources.marker;
  scripts.transport_ = render_template(sources.transport, {{kInvokeKeyPlaceholder, js_literal(std::string{invoke_key})}});
  scripts.metadata_template_ = sources.metadata;
  scripts.core_ = render_template(
      sources.core,
      {{kFreezePrototypePlaceholder, options.freeze_prototype ? "Object.freeze(Object.prototype);" : ""}});
  scripts.path_ = sources.path;
  scripts.event_ = sources.event;
  scripts.window_ = sources.window;
  return scripts;
}

std::vector<std::string> PageScripts::for_webview(std::string_view window_label,
                                                  std::string_view webview_label) const {
  return {
      std::string{kMessageShim},
      marker_,
      transport_,
      render_template(metadata_template_, {{kWindowLabelPlaceholder, js_literal(std::string{window_label})},
                                           {kWebviewLabelPlaceholder, js_literal(std::string{webview_label})}}),
      core_,
      path_,
      event_,
      window_,
  };
}

}  // namespace orvanel::bridge
