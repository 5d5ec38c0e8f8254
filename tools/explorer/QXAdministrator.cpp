// The administrator: edits connection definitions only.
#include "QXExplorerMain.h"

int main(int argc, char** argv) {
  return Quonix::QXExplorerMain(argc, argv, Quonix::TQXExplorerMode::emAdministrator);
}
