// Where the program finds its web engine module is a build setting: each
// executable compiles this file with its own ORVANEL_ENGINE_* values.
#include "shell/engine_loader_gtk.hpp"

namespace orvanel::shell {
const EngineLocations kEngineLocations{ORVANEL_ENGINE_INSTALLED, ORVANEL_BUILD_TREE, ORVANEL_ENGINE_BUILD_TREE};
}
