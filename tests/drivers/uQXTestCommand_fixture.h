// What the driver tests do with commands, whatever the driver: a command of a connection with a
// text, a statement run once, and the rows of a result set in a new local table defined from it.
#pragma once

#include <memory>

#include "uQXDatSManager.h"
#include "uQXPhysIntf.h"

namespace QuonixTest {

// A new command of AConn with the text ASQL (none when ASQL is empty).
inline Quonix::IPtr<Quonix::IQXPhysCommand> QXCommand(Quonix::IQXPhysConnection* AConn, const Quonix::String& ASQL) {
  Quonix::IPtr<Quonix::IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  if (!ASQL.empty()) cmd->SetCommandText(ASQL);
  return cmd;
}

// Runs ASQL once through a command of AConn and answers the rows it affected.
inline int QXRun(Quonix::IQXPhysConnection* AConn, const Quonix::String& ASQL) {
  Quonix::IPtr<Quonix::IQXPhysCommand> cmd = QXCommand(AConn, ASQL);
  cmd->Execute(1, 0, true);
  return cmd->GetRowsAffected();
}

// The rows of ACmd's current result set in a new table defined from it.
inline std::unique_ptr<Quonix::TQXDatSTable> QXFetch(Quonix::IQXPhysCommand* ACmd) {
  auto table = std::make_unique<Quonix::TQXDatSTable>();
  ACmd->Define(table.get(), Quonix::TQXPhysMetaInfoMergeMode::mmReset);
  ACmd->Open(true);
  ACmd->Fetch(table.get(), true, true);
  return table;
}

}  // namespace QuonixTest
