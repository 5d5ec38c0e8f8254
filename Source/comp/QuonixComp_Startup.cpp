// The one start-up file of Quonix_Comp. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded. Units that do not exist yet, or have
// nothing to register, are absent from the lists below.
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXPhysSQLiteVDataSet.h"

namespace Quonix {

namespace {

// uQXCompClient: the component classes a form names; uQXCompScriptCommands: the built-in script
// commands; uQXPhysSQLiteVDataSet: the virtual-table module "DataSet" for every SQLite database
// opened from now on.
void CompInitialize() {
  QXCompClientRegisterClasses();
  QXCompScriptCommandsInitialize();
  QXPhysSQLiteVDataSetInitialize();
}

// In reverse order of the units: uQXPhysSQLiteVDataSet (the module), uQXCompScript (the command
// registry, made on first use), then uQXCompClient (an automatically created manager goes, with
// its temporary connections).
void CompFinalize() {
  QXPhysSQLiteVDataSetFinalize();
  QXCompScriptFinalize();
  QXCompClientFinalize();
}

__attribute__((constructor)) void QuonixCompLoad() { CompInitialize(); }
__attribute__((destructor)) void QuonixCompUnload() { CompFinalize(); }

}  // namespace

}  // namespace Quonix
