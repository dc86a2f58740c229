// tevrin-player: decodes pictures on a worker thread.
#include "app/PlayerMain.h"

int main(int argc, char** argv) { return tvr::RunPlayer(argc, argv, tvr::TRevision::R4); }
