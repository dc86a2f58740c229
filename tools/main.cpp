// tvrtool: looks into recordings and gets things out of them.

#include "tools/ToolMain.h"

int main(int argc, char** argv) { return tvr::tool::RunTool(argc, argv); }
