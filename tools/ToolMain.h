#pragma once
// tvrtool as a function: the program's main, the tests and the fuzz targets
// run the same command line.

namespace tvr::tool {

// argv[1] is the command; returns the exit status (Commands.h).
int RunTool(int argc, char** argv);

}  // namespace tvr::tool
