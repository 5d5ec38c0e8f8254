// The explorer: connection definitions, the database objects below them and SQL script windows.
#include "QXExplorerMain.h"

int main(int argc, char** argv) { return Quonix::QXExplorerMain(argc, argv, Quonix::TQXExplorerMode::emExplorer); }
