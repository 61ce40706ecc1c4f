#pragma once

// Which web engine module a program loads. Pure.

#include <string>
#include <string_view>

namespace orvanel::shell::engine {

// Where a program's web engine module is, fixed when the program is built.
struct EngineLocations {
  std::string_view installed;          // the installed module, relative to the program's folder
  std::string_view build_tree;         // the build tree's top folder; empty in builds that are only installed
  std::string_view build_tree_module;  // the build tree's module, an absolute path
};

// The module of the build tree when `executable` (the program's own absolute
// path as the kernel gives it) lies inside that tree, else the installed one
// beside the program. Empty when `executable` is not an absolute path.
std::string choose_engine_module(std::string_view executable, const EngineLocations& locations);

// This program's locations, fixed per executable at build time
// (src/engine_location.cpp).
extern const EngineLocations kEngineLocations;

}  // namespace orvanel::shell::engine
