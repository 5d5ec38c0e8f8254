// The one start-up file of Quonix_Rtl: initialization runs here in a fixed order, never through
// static initializers spread over files.
#include "RtlStartup.h"

#include "RtlLocale.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "RtlThread.h"
#include "RtlVarCustom.h"

namespace Quonix {

namespace {
bool GInitialized = false;
}

void RtlInitialize(int argc, char** argv) {
  // The library initializes itself when loaded, before a program can pass its arguments: a later
  // call with argv still records them.
  if (argc > 0 && argv) {
    std::vector<String> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8ToString(argv[i] ? argv[i] : ""));
    SetCommandLine(std::move(args));
  }
  if (GInitialized) return;
  GInitialized = true;
  SetMainThread();
  LocaleInitialize();
  VarCustomInitialize();
}

void RtlFinalize() {
  if (!GInitialized) return;
  LocaleFinalize();
  GInitialized = false;
}

namespace {
__attribute__((constructor)) void QuonixRtlLoad() { RtlInitialize(); }
__attribute__((destructor)) void QuonixRtlUnload() { RtlFinalize(); }
}  // namespace

}  // namespace Quonix
