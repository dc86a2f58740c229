#pragma once
// tvrtool as a function, every command in this process: the tests and the
// fuzz targets run the command line this way. The installed tvrtool runs the
// same command line with its commands spread over programs that load only
// what each needs (ToolFront.h).

namespace tvr::tool {

// argv[1] is the command; returns the exit status (Commands.h).
int RunTool(int argc, char** argv);

}  // namespace tvr::tool
