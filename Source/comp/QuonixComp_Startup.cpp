// The one start-up file of Quonix_Comp. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded. Units that do not exist yet, or have
// nothing to register, are absent from the lists below.
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"

namespace Quonix {

namespace {

// uQXCompScriptCommands: the built-in script commands.
void CompInitialize() { QXCompScriptCommandsInitialize(); }

// In reverse order of the units: uQXCompScript (the command registry, made on first use), then
// uQXCompClient (an automatically created manager goes, with its temporary connections).
void CompFinalize() {
  QXCompScriptFinalize();
  QXCompClientFinalize();
}

__attribute__((constructor)) void QuonixCompLoad() { CompInitialize(); }
__attribute__((destructor)) void QuonixCompUnload() { CompFinalize(); }

}  // namespace

}  // namespace Quonix
