#include "uQXGUIxIntf.h"

#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The provider text lives in storage that is never destroyed: the library's finalization runs
// after the process's static destructors and still clears it.
union TProviderStorage {
  String FValue;
  constexpr TProviderStorage() : FValue() {}
  ~TProviderStorage() {}
};
#if defined(__clang__)
// clang cannot evaluate libstdc++'s string constructor at compile time (the fuzz builds): the
// storage is then made before every other initializer of the library instead.
__attribute__((init_priority(101))) TProviderStorage GProvider;
#else
constinit TProviderStorage GProvider;
#endif

// The order of the tests: a console program, the design environment, the second dialog family
// (its GUI hook says so), then the forms family.
void ChooseProvider() {
  const String hookProvider = QXGetGUIHook()->GetProvider();
  const bool console = QXCompareText(hookProvider, u"Console") == 0;
  FQXGUIxSilentMode = console;
  if (console)
    FQXGUIxProvider = u"Console";
  else if (QXIsDesignTime())
    FQXGUIxProvider = u"Forms";
  else if (QXCompareText(hookProvider, u"FMX") == 0)
    FQXGUIxProvider = u"FMX";
  else
    FQXGUIxProvider = u"Forms";
}

}  // namespace

constinit std::atomic<bool> FQXGUIxSilentMode{false};
constinit String& FQXGUIxProvider = GProvider.FValue;

bool QXGUIxSilent() {
  if (FQXGUIxSilentMode) return true;
  const TQXGUIHook* hook = QXGetGUIHook();
  return !hook->IsMainThread() || !hook->IsGUIRunning();
}

void QXGUIxInitialize() {
  ChooseProvider();
  QXSetGUIHookChanged(ChooseProvider);
}

void QXGUIxFinalize() {
  QXSetGUIHookChanged(nullptr);
  FQXGUIxProvider.clear();
}

}  // namespace Quonix
