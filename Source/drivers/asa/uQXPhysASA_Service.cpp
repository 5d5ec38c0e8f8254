// The tools services: backup and validation through the driver's tools library.
#include "RtlTypInfo.h"
#include "uQXPhysASA.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXASAService

const TPropTable& TQXASAService::StaticPropTable() {
  using T = TQXASAService;
  // Built once, on the first call, and shared afterwards. The null parent makes this the root
  // table; the backup and validation tables below chain to it and so also carry DriverLink.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t).Prop(u"DriverLink", &T::GetDriverLink, &T::SetDriverLink);
    return t;
  }();
  return table;
}

TQXPhysASADriverLink* TQXASAService::GetDriverLink() const {
  // Gives null when the linked component is not an ASA link, so a caller has to test the result,
  // as CheckActive does before it asks for the driver.
  return dynamic_cast<TQXPhysASADriverLink*>(TQXPhysDriverService::GetDriverLink());
}

TQXPhysASACliHandles* TQXASAService::GetHandles() {
  // GetEnv and GetToolLib both come through here, so a CLI object of another type, or none, stops
  // at the assertion instead of being read as ASA handles.
  auto* handles = dynamic_cast<TQXPhysASACliHandles*>(GetCliObj());
  QX_ASSERT(handles != nullptr);
  return handles;
}

TODBCEnvironment* TQXASAService::GetEnv() { return GetHandles()->FEnvironment; }

TASAToolLib* TQXASAService::GetToolLib() { return GetHandles()->FToolLib; }

void TQXASAService::CheckActive(bool AAutoActivate, bool ANeedActivation) {
  TQXPhysODBCBaseService::CheckActive(AAutoActivate, ANeedActivation);
  // The tools library loads with the driver: a driver that no connection has loaded yet is
  // loaded for the check, so a library that is there is found.
  IPtr<IQXPhysDriver> driver = GetDriverLink() ? GetDriverLink()->GetDriverIntf() : IPtr<IQXPhysDriver>();
  bool found = false;
  if (driver) {
    // Employ and Vacate must stay paired: the handles and the tools library are read only while
    // the driver is employed, and the catch block gives the driver back before it passes the
    // exception on.
    driver->Employ();
    try {
      TASAToolLib* lib = GetToolLib();
      // A library object alone is not enough; its DBToolsInit entry must be set too, otherwise the
      // check ends as not found.
      found = lib && lib->FDBToolsInit;
    } catch (...) {
      driver->Vacate();
      throw;
    }
    driver->Vacate();
  }
  if (!found) {
    QXException(this, {u"Phys", TQXPhysDriverService::GetDriverLink()->GetActualDriverID()}, 1701);
    Abort();
  }
}

// ---------------------------------------------------------------------------------------------
// TQXASABackup

const TPropTable& TQXASABackup::StaticPropTable() {
  using T = TQXASABackup;
  static const TPropTable table = [] {
    // The service's table is the parent, so it is built first if this is the first request for
    // either.
    TPropTable t(&TQXASAService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"ConnectParams", &T::GetConnectParams, &T::SetConnectParams)
        .Default(u"")
        .Prop(u"StartLine", &T::GetStartLine, &T::SetStartLine)
        .Default(u"")
        .Prop(u"OutputDir", &T::GetOutputDir, &T::SetOutputDir)
        .Default(u"")
        .Prop(u"HotlogFilename", &T::GetHotlogFilename, &T::SetHotlogFilename)
        .Default(u"")
        .Prop(u"CheckpointLogType", &T::GetCheckpointLogType, &T::SetCheckpointLogType)
        .Default(TASABackupCheckpointLogType::bclDefault)
        .Prop(u"PageBlocksize", &T::GetPageBlocksize, &T::SetPageBlocksize)
        .Default(0)
        .Prop(u"Flags", &T::GetFlags, &T::SetFlags)
        .Default(TASABackupFlags());
    return t;
  }();
  return table;
}

void TQXASABackup::InternalExecute() {
  // The tool object lives for this one run. Every setting has to be copied into it before Backup,
  // which starts the work.
  TASABackup backup(GetToolLib(), this);
  backup.FConnectParams = FConnectParams;
  backup.FStartLine = FStartLine;
  backup.FOutputDir = FOutputDir;
  backup.FHotlogFilename = FHotlogFilename;
  backup.FCheckpointLogType = FCheckpointLogType;
  backup.FPageBlocksize = FPageBlocksize;
  backup.FFlags = FFlags;
  // Messages of the run go to the service's own progress handler, so it must be set before the run
  // starts.
  backup.SetOnMessage(FOnProgress);
  backup.Backup();
}

// ---------------------------------------------------------------------------------------------
// TQXASAValidate

const TPropTable& TQXASAValidate::StaticPropTable() {
  using T = TQXASAValidate;
  static const TPropTable table = [] {
    TPropTable t(&TQXASAService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"ConnectParams", &T::GetConnectParams, &T::SetConnectParams)
        .Default(u"")
        .Prop(u"StartLine", &T::GetStartLine, &T::SetStartLine)
        .Default(u"")
        .Prop(u"Tables", &T::GetTables, &T::SetTables)
        .Prop(u"Flags", &T::GetFlags, &T::SetFlags)
        .Default(TASAValidateFlags())
        .Prop(u"ValidateType", &T::GetValidateType, &T::SetValidateType)
        .Default(TASAValidateType::vtNormal);
    return t;
  }();
  return table;
}

void TQXASAValidate::SetTables(TStrings* AValue) {
  // Copies the lines and keeps no hold on the caller's list. Passing null just empties the table
  // list.
  FTables->Clear();
  if (AValue) FTables->AddStrings(*AValue);
}

void TQXASAValidate::InternalExecute() {
  TASAValidate validate(GetToolLib(), this);
  validate.FConnectParams = FConnectParams;
  validate.FStartLine = FStartLine;
  // The validator has its own table list, so the names are copied into it and FTables stays with
  // the service.
  validate.GetTables()->Assign(FTables.get());
  validate.FFlags = FFlags;
  validate.FValidateType = FValidateType;
  validate.SetOnMessage(FOnProgress);
  validate.Validate();
}

}  // namespace Quonix
