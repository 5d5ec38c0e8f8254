#include "QXExplorerMain.h"

#include <cstdio>
#include <memory>

#include "QXApplication.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "RtlVersion.h"
#include "fExplorer.h"
#include "uQXExecutorDrivers.h"
#include "uQXPhysADS.h"
#include "uQXPhysOracle.h"
#ifdef QX_EXPLORER_TDBX
#include "uQXPhysTDBX.h"
#endif

namespace Quonix {

int QXExplorerMain(int AArgc, char** AArgv, TQXExplorerMode AMode) {
  QXSetExplorerMode(AMode);
  SetIsConsole(false);
  QXApplication app(AArgc, AArgv);
  // Every driver of the build, kept in the program by its link: the executor's list, and the two
  // that list does not carry.
  TQXExecutorDrivers drivers;
  TQXPhysOracleDriverLink oracle;
  TQXPhysADSDriverLink advantage;
#ifdef QX_EXPLORER_TDBX
  QXPhysTDBXInitialize();
#endif
  std::unique_ptr<TfrmExplorer> form;
  try {
    form = std::make_unique<TfrmExplorer>(Format(u"%d.%d.%d.%d", {QX_VERSION_MAJOR, QX_VERSION_MINOR,
                                                                   QX_VERSION_RELEASE, QX_VERSION_BUILD}));
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s: %s\n", AArgc > 0 ? AArgv[0] : "QXExplorer", Utf8Encode(E.GetMessage()).c_str());
    return 1;
  }
  app.SetMainForm(form.get());
  form->show();
  const int code = app.Run();
  form.reset();
  return code;
}

}  // namespace Quonix
