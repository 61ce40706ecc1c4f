#pragma once

namespace orvanel {

// The start-up sequence. On success it never returns: the shell ends the process.
int run(int argc, char** argv);

}  // namespace orvanel
