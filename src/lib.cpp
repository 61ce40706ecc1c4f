#include "lib.hpp"

namespace orvanel {

int run(int, char**) { return 0; }

}  // namespace orvanel
