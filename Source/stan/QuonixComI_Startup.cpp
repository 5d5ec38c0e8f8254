// The one start-up file of Quonix_ComI. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXStanSQLTimeInt, uQXGUIxIntf, uQXStanOption, uQXStanStorage, uQXStanError, uQXStanUtil,
//   uQXStanParam, uQXStanFactory, uQXDatSManager, uQXStanAsync, uQXStanDef, uQXStanExpr,
//   the regular-expression unit, uQXStanExprFuncs, uQXStanPool.
// Units that do not exist yet are simply absent from the lists below.
#include "uQXDatSManager.h"
#include "uQXGUIxIntf.h"
#include "uQXStanAsync.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanExpr.h"
#include "uQXStanExprFuncs.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXStanPool.h"
#include "uQXStanStorage.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

void ComIInitialize() {
  QXStanSQLTimeIntInitialize();
  QXGUIxInitialize();
  QXStanOptionInitialize();
  QXStanStorageInitialize();
  QXStanErrorInitialize();
  QXStanUtilInitialize();
  QXStanParamInitialize();
  QXStanFactoryInitialize();
  QXDatSManagerInitialize();
  QXStanAsyncInitialize();
  QXStanDefInitialize();
  QXStanExprInitialize();
  QXStanExprFuncsInitialize();
  QXStanPoolInitialize();
}

void ComIFinalize() {
  QXStanPoolFinalize();
  QXStanExprFinalize();
  QXStanDefFinalize();
  QXStanAsyncFinalize();
  QXDatSManagerFinalize();
  QXTerminate();
  QXStanUtilFinalize();
  QXStanStorageFinalize();
  QXGUIxFinalize();
  QXStanSQLTimeIntFinalize();
}

__attribute__((constructor)) void QuonixComILoad() { ComIInitialize(); }
__attribute__((destructor)) void QuonixComIUnload() { ComIFinalize(); }

}  // namespace

}  // namespace Quonix
