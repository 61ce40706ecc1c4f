#include "shell/engine/module_path.hpp"

namespace orvanel::shell::engine {

std::string choose_engine_module(std::string_view executable, const EngineLocations& locations) {
  if (!executable.starts_with('/')) return {};
  std::string_view tree = locations.build_tree;
  while (tree.size() > 1 && tree.back() == '/') tree.remove_suffix(1);
  const bool in_build_tree = !tree.empty() && executable.size() > tree.size() && executable.starts_with(tree) &&
                             (executable[tree.size()] == '/' || tree == "/");
  if (in_build_tree) return std::string{locations.build_tree_module};
  const std::string_view folder = executable.substr(0, executable.rfind('/') + 1);
  return std::string{folder} + std::string{locations.installed};
}

}  // namespace orvanel::shell::engine
