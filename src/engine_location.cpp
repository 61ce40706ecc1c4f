// Where the program finds its web engine module is a build setting: each
// executable compiles this file with its own ORVANEL_ENGINE_* values.
#include "shell/engine/module_path.hpp"

namespace orvanel::shell::engine {
const EngineLocations kEngineLocations{ORVANEL_ENGINE_INSTALLED, ORVANEL_BUILD_TREE, ORVANEL_ENGINE_BUILD_TREE};
}
