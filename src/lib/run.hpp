#pragma once

namespace vx {

// The library entry: assembles the application and runs its event loop. Fatal start-up failures
// write one line to standard error and end the process with status 101.
int run(int argc, char** argv);

}  // namespace vx
