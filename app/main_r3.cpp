// tevrin-player-r3: decodes pictures on the window thread.
#include "app/PlayerMain.h"

int main(int argc, char** argv) { return tvr::RunPlayer(argc, argv, tvr::TRevision::R3); }
