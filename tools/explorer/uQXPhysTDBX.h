// The registered dbExpress bridge driver "TDBX" and its connection, which borrows the dialect of
// the database kind its definition names in RDBMS.
#pragma once

#include "uQXPhysTDBXBase.h"

namespace Quonix {

class TQXPhysTDBXDriver : public TQXPhysTDBXDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysTDBXDriver, TQXPhysTDBXDriverBase)
 public:
  using TQXPhysTDBXDriverBase::TQXPhysTDBXDriverBase;
  static String GetBaseDriverID() { return u"TDBX"; }

 protected:
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
};

class TQXPhysTDBXConnection : public TQXPhysTDBXConnectionBase {
  QX_CLASS(TQXPhysTDBXConnection, TQXPhysTDBXConnectionBase)
 public:
  using TQXPhysTDBXConnectionBase::TQXPhysTDBXConnectionBase;

  // The framework's product version as a number while connected, else 0.
  int64_t GetClientVersion();
  // The framework's reserved words, comma-separated; empty while closed or for DataSnap.
  String GetReservedWords();

 protected:
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
};

// Registers the native exception and, when the framework's library loads, the driver; without the
// framework the driver stays silently unregistered. Once per process.
void QXPhysTDBXInitialize();

}  // namespace Quonix
