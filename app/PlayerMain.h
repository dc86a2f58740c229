#pragma once
// The body of both player programs, which differ only in their revision.

#include "player/TvrPlayer.h"

namespace tvr {

// Creates the application and the main window, runs the event loop until the
// window is closed, and returns the program's exit code.
int RunPlayer(int argc, char** argv, TRevision revision);

}  // namespace tvr
