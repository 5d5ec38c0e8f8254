// The connection component's services on its physical connection: direct SQL on one shared
// command, the metadata name lists, object names, and the information report.
#include <memory>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXDatSManager.h"
#include "uQXStanDef.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
constexpr const char16_t* C_Masked = u"*****";
constexpr const char16_t* C_SectionLine = u"================================";

using TViewPtr = std::unique_ptr<TQXDatSView>;

// After a call the command's job is ended (waiting for it) and its cursors closed. Only a job
// still running (an asynchronous mode the options kept) needs the abort, which would otherwise
// make a metadata object on every call for nothing.
void EndDirectCall(IQXPhysCommand* ACommand) {
  using CS = TQXPhysCommandState;
  const CS state = ACommand->GetState();
  if (state == CS::csExecuting || state == CS::csFetching || state == CS::csAborting) ACommand->AbortJob(true);
  ACommand->CloseAll();
}

// The view's rows, one call per row.
template <class F>
void ForEachRow(TQXDatSView* AView, F&& AOnRow) {
  TQXDatSRowListBase* rows = AView->GetRows();
  for (int i = 0; i < rows->GetCount(); ++i) AOnRow(rows->GetItemsI(i));
}

}  // namespace

// =============================================================================================
// Direct SQL

IQXPhysCommand* TQXCustomConnection::ExecSQLCommand() {
  CheckActive();
  if (FExecSQLCommand) return FExecSQLCommand.Get();
  IPtr<IQXPhysCommand> cmd;
  FConnectionIntf->CreateCommand(cmd);
  IPtr<IQXStanOptions> options = cmd->GetOptions();
  TQXFetchOptions* fetch = options->GetFetchOptions();
  fetch->SetRowsetSize(1);
  TQXFetchItems items = fetch->GetItems();
  items.Exclude(TQXFetchItem::fiMeta);
  fetch->SetItems(items);
  fetch->SetAutoClose(true);
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  fetch->SetRecordCountMode(TQXRecordCountMode::cmVisible);
  fetch->SetMode(TQXFetchMode::fmOnDemand);
  TQXResourceOptions* res = options->GetResourceOptions();
  // The calls answer their result: they cannot return before the command ran.
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  res->SetDirectExecute(true);
  res->SetParamCreate(true);
  res->SetParamExpand(true);
  res->SetPersistent(false);
  cmd->SetErrorHandler(this);
  FExecSQLCommand = cmd;
  return FExecSQLCommand.Get();
}

void TQXCustomConnection::ReleaseExecSQL() {
  FExecSQLTab.reset();
  if (IPtr<IQXPhysCommand> cmd = std::move(FExecSQLCommand)) cmd->SetErrorHandler(nullptr);
}

bool TQXCustomConnection::BasePrepareSQL(const String& ASQL, const TQXVariantArray& AParams,
                                         const std::vector<TFieldType>& ATypes) {
  IQXPhysCommand* cmd = ExecSQLCommand();
  if (AParams.empty() && ATypes.empty()) {
    if (ASQL.empty() || ASQL == cmd->GetCommandText()) return false;
    cmd->SetCommandKind(TQXPhysCommandKind::skUnknown);
    cmd->Prepare(ASQL, true);
    return true;
  }
  if (!ASQL.empty()) {
    cmd->SetCommandKind(TQXPhysCommandKind::skUnknown);
    if (ASQL != cmd->GetCommandText()) {
      // Every value of the new text is given here: a parameter of the old text must not lend
      // its type to a same-named one (a text value would be bound as the old integer).
      cmd->Disconnect();
      cmd->GetParams()->Clear();
    }
    // The new text's parameters are made here, before any value goes to them.
    cmd->SetCommandText(ASQL);
  }
  // Values and types go by position: more of them than parameters would bind nothing or the
  // wrong parameter, so the call is refused before anything runs.
  TQXParams* params = cmd->GetParams();
  const size_t given = std::max(AParams.size(), ATypes.size());
  if (given > static_cast<size_t>(params->GetCount()))
    QXException(this, C_Layers, 522, {GetObjectName(), params->GetCount(), static_cast<int>(given)});
  bool retyped = false;
  for (size_t i = 0; i < ATypes.size(); ++i)
    retyped |= ATypes[i] != TFieldType::ftUnknown && params->GetItems(static_cast<int>(i))->GetDataType() != ATypes[i];
  // A prepared statement cannot change a parameter's type, and the caller cannot prepare the
  // shared command again: another type prepares it anew.
  if (retyped) cmd->Disconnect();
  for (size_t i = 0; i < ATypes.size(); ++i)
    if (ATypes[i] != TFieldType::ftUnknown) params->GetItems(static_cast<int>(i))->SetDataType(ATypes[i]);
  for (size_t i = 0; i < AParams.size(); ++i) params->GetItems(static_cast<int>(i))->SetAsVariant(AParams[i]);
  if (cmd->GetState() != TQXPhysCommandState::csInactive) return false;
  // The parameters exist already and hold the values just given.
  cmd->Prepare(String(), false);
  return true;
}

int TQXCustomConnection::ExecSQL(const String& ASQL) { return ExecSQL(ASQL, {}, {}); }

int TQXCustomConnection::ExecSQL(const String& ASQL, const TQXVariantArray& AParams) {
  return ExecSQL(ASQL, AParams, {});
}

int TQXCustomConnection::ExecSQL(const String& ASQL, const TQXVariantArray& AParams,
                                 const std::vector<TFieldType>& ATypes) {
  // Held for the call: an error handler may disconnect the component.
  IPtr<IQXPhysCommand> cmd;
  auto finish = [&cmd] {
    if (cmd) EndDirectCall(cmd.Get());
  };
  try {
    BasePrepareSQL(ASQL, AParams, ATypes);
    cmd = FExecSQLCommand;
    cmd->Execute(0, 0, false);
  } catch (...) {
    if (!cmd) cmd = FExecSQLCommand;
    try {
      finish();
    } catch (...) {
      // The statement's failure is the one that matters.
    }
    throw;
  }
  const int rows = cmd->GetRowsAffected();
  finish();
  return rows;
}

Variant TQXCustomConnection::ExecSQLScalar(const String& ASQL) { return ExecSQLScalar(ASQL, {}, {}); }

Variant TQXCustomConnection::ExecSQLScalar(const String& ASQL, const TQXVariantArray& AParams) {
  return ExecSQLScalar(ASQL, AParams, {});
}

Variant TQXCustomConnection::ExecSQLScalar(const String& ASQL, const TQXVariantArray& AParams,
                                           const std::vector<TFieldType>& ATypes) {
  IPtr<IQXPhysCommand> cmd;
  auto finish = [this, &cmd] {
    if (FExecSQLTab) FExecSQLTab->Clear();
    if (cmd) EndDirectCall(cmd.Get());
  };
  Variant result;
  try {
    const bool prepared = BasePrepareSQL(ASQL, AParams, ATypes);
    cmd = FExecSQLCommand;
    if (prepared || !FExecSQLTab) {
      FExecSQLTab.reset();
      auto table = std::make_unique<TQXDatSTable>();
      cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
      // Kept only when whole: a table that failed to define is defined again next time.
      FExecSQLTab = std::move(table);
    }
    cmd->Open(false);
    cmd->Fetch(FExecSQLTab.get(), true, false);
    auto* rows = FExecSQLTab->GetRows();
    if (rows->GetCount() > 0 && FExecSQLTab->GetColumns()->GetCount() > 0) result = rows->GetItemsI(0)->GetData(0);
  } catch (...) {
    if (!cmd) cmd = FExecSQLCommand;
    try {
      finish();
    } catch (...) {
      // The statement's failure is the one that matters.
    }
    throw;
  }
  finish();
  return result;
}

// =============================================================================================
// Metadata name lists

void TQXCustomConnection::FillNameList(TStrings* AList,
                                       const std::function<void(IQXPhysConnectionMetadata*)>& AFill) {
  TQXCustomManager* manager = QXManager();
  TQXCustomConnection* self = manager->AcquireConnection(this, GetName());
  try {
    IPtr<IQXPhysConnectionMetadata> meta = GetConnectionMetadata(true);
    AList->BeginUpdate();
    try {
      AList->Clear();
      AFill(meta.Get());
    } catch (...) {
      AList->EndUpdate();
      throw;
    }
    AList->EndUpdate();
  } catch (...) {
    manager->ReleaseConnection(self);
    throw;
  }
  // The last step: a temporary component may go with its reference.
  manager->ReleaseConnection(self);
}

namespace {

constexpr auto Cnv = [](const Variant& AValue, const String& ADefault = String()) {
  return TQXCustomConnection::CnvMetaValue(AValue, ADefault);
};

// Adds the row's name: the short one unless the list holds it already (or full names are asked
// for), else the one qualified by the row's catalog and schema, each left out when it is the
// requested one.
void AddListName(TQXCustomConnection* AConn, TStrings* AList, TQXDatSRow* ARow, const String& ACatalog,
                 const String& ASchema, const char16_t* ABaseCol, const char16_t* AObjCol, bool AFullName) {
  const String base = ABaseCol ? Cnv(ARow->GetData(String(ABaseCol))) : String();
  const String obj = AObjCol ? Cnv(ARow->GetData(String(AObjCol))) : String();
  if (!AFullName) {
    const String shortName = AConn->EncodeObjectName(String(), String(), base, obj);
    if (AList->IndexOf(shortName) < 0) {
      AList->Add(shortName);
      return;
    }
  }
  AList->Add(AConn->EncodeObjectName(Cnv(ARow->GetData(String(u"CATALOG_NAME")), ACatalog),
                                     Cnv(ARow->GetData(String(u"SCHEMA_NAME")), ASchema), base, obj));
}

// A field of a table: the column name, encoded alone.
void AddFieldName(TQXCustomConnection* AConn, TStrings* AList, TQXDatSRow* ARow) {
  AList->Add(AConn->EncodeObjectName(String(), String(), u"*", Cnv(ARow->GetData(String(u"COLUMN_NAME")))));
}

}  // namespace

void TQXCustomConnection::GetCatalogNames(const String& APattern, TStrings* AList) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetCatalogs(APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) { AList->Add(CnvMetaValue(ARow->GetData(String(u"CATALOG_NAME")))); });
  });
}

void TQXCustomConnection::GetSchemaNames(const String& ACatalogName, const String& APattern, TStrings* AList) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetSchemas(ACatalogName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) { AList->Add(CnvMetaValue(ARow->GetData(String(u"SCHEMA_NAME")))); });
  });
}

void TQXCustomConnection::GetTableNames(const String& ACatalogName, const String& ASchemaName, const String& APattern,
                                        TStrings* AList, TQXPhysObjectScopes AScopes, TQXPhysTableKinds AKinds,
                                        bool AFullName) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetTables(AScopes, AKinds, ACatalogName, ASchemaName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) {
      AddListName(this, AList, ARow, ACatalogName, ASchemaName, nullptr, u"TABLE_NAME", AFullName);
    });
  });
}

void TQXCustomConnection::GetFieldNames(const String& ACatalogName, const String& ASchemaName,
                                        const String& ATableName, const String& APattern, TStrings* AList) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetTableFields(ACatalogName, ASchemaName, ATableName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) { AddFieldName(this, AList, ARow); });
  });
}

void TQXCustomConnection::GetKeyFieldNames(const String& ACatalogName, const String& ASchemaName,
                                           const String& ATableName, const String& APattern, TStrings* AList) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetTablePrimaryKeyFields(ACatalogName, ASchemaName, ATableName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) { AddFieldName(this, AList, ARow); });
  });
}

void TQXCustomConnection::GetPackageNames(const String& ACatalogName, const String& ASchemaName,
                                          const String& APattern, TStrings* AList, TQXPhysObjectScopes AScopes,
                                          bool AFullName) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetPackages(AScopes, ACatalogName, ASchemaName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) {
      AddListName(this, AList, ARow, ACatalogName, ASchemaName, u"PACKAGE_NAME", nullptr, AFullName);
    });
  });
}

void TQXCustomConnection::GetStoredProcNames(const String& ACatalogName, const String& ASchemaName,
                                             const String& APackage, const String& APattern, TStrings* AList,
                                             TQXPhysObjectScopes AScopes, bool AFullName) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    if (!APackage.empty()) {
      TViewPtr view(AMeta->GetPackageProcs(ACatalogName, ASchemaName, APackage, APattern));
      ForEachRow(view.get(), [&](TQXDatSRow* ARow) { AList->Add(CnvMetaValue(ARow->GetData(String(u"PROC_NAME")))); });
      return;
    }
    TViewPtr view(AMeta->GetProcs(AScopes, ACatalogName, ASchemaName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) {
      AddListName(this, AList, ARow, ACatalogName, ASchemaName, u"PACK_NAME", u"PROC_NAME", AFullName);
    });
  });
}

void TQXCustomConnection::GetGeneratorNames(const String& ACatalogName, const String& ASchemaName,
                                            const String& APattern, TStrings* AList, TQXPhysObjectScopes AScopes,
                                            bool AFullName) {
  FillNameList(AList, [&](IQXPhysConnectionMetadata* AMeta) {
    TViewPtr view(AMeta->GetGenerators(AScopes, ACatalogName, ASchemaName, APattern));
    ForEachRow(view.get(), [&](TQXDatSRow* ARow) {
      AddListName(this, AList, ARow, ACatalogName, ASchemaName, nullptr, u"GENERATOR_NAME", AFullName);
    });
  });
}

String TQXCustomConnection::CnvMetaValue(const Variant& AValue, const String& ADefault) {
  String text = VarIsNull(AValue) || AValue.IsEmpty() ? String() : VarToStr(AValue);
  if (SameText(text, u"<NULL>")) return String();
  if (!ADefault.empty() && SameText(text, ADefault)) return String();
  return text;
}

String TQXCustomConnection::EncodeObjectName(const String& ACatalogName, const String& ASchemaName,
                                             const String& ABaseObjectName, const String& AObjectName) {
  CheckActive();
  TQXPhysParsedName name;
  name.FCatalog = CnvMetaValue(ACatalogName);
  name.FSchema = CnvMetaValue(ASchemaName);
  name.FBaseObject = CnvMetaValue(ABaseObjectName);
  name.FObject = CnvMetaValue(AObjectName);
  IPtr<IQXPhysConnectionMetadata> meta = GetConnectionMetadata(false);
  return meta->EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoBeautify});
}

void TQXCustomConnection::DecodeObjectName(const String& AFullName, String& ACatalogName, String& ASchemaName,
                                           String& ABaseObjectName, String& AObjectName) {
  CheckActive();
  TQXPhysParsedName name;
  IPtr<IQXPhysConnectionMetadata> meta = GetConnectionMetadata(false);
  meta->DecodeObjName(AFullName, name, nullptr, {TQXPhysDecodeOption::doUnquote, TQXPhysDecodeOption::doNormalize});
  ACatalogName = name.FCatalog;
  ASchemaName = name.FSchema;
  ABaseObjectName = name.FBaseObject;
  AObjectName = name.FObject;
}

void TQXCustomConnection::RefreshMetadataCache() {
  if (!GetConnected()) return;
  GetConnectionMetadata(false)->RefreshMetadataCache();
}

// =============================================================================================
// Information report

namespace {

// A report being written: sections, each with its three heading lines, and "Not accessible."
// for one that received nothing. Every line is masked as trace lines are, so no secret that the
// trace would hide reaches the report (a password quoted by an error text, a secret fragment of
// a parameter value).
class TInfoReport {
 public:
  explicit TInfoReport(TStrings* AList) : FList(AList) {}
  void Section(const String& ATitle) {
    EndSection();
    FList->Add(C_SectionLine);
    FList->Add(ATitle);
    FList->Add(C_SectionLine);
    FOpen = true;
    FLines = 0;
  }
  void Add(const String& ALine) {
    FList->Add(QXMaskSecrets(ALine));
    ++FLines;
  }
  // A name = value line; the whole value of a secret key is masked.
  void Pair(const String& AName, const String& AValue, const String& ADelimiter) {
    Add(AName + ADelimiter + (QXIsSecretKey(AName) ? String(C_Masked) : AValue));
  }
  void EndSection() {
    if (FOpen && FLines == 0) FList->Add(u"Not accessible.");
    FOpen = false;
  }

 private:
  TStrings* FList;
  bool FOpen = false;
  int FLines = 0;
};

bool IsWarningLine(const String& ALine) { return Pos(u"Warning:", ALine) > 0 || Pos(u"Error:", ALine) > 0; }

// The monitor items of one kind of the physical connection.
void AddMonitorItems(TInfoReport& AReport, IQXPhysConnection* AConn, TQXMoniAdapterItemKind AKind) {
  IPtr<IQXMoniAdapter> adapter;
  if (!AConn || !Supports(AConn, adapter)) return;
  for (int i = 0; i < adapter->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    adapter->GetItem(i, name, value, kind);
    if (kind == AKind) AReport.Pair(name, VarIsNull(value) ? String() : VarToStr(value), u" = ");
  }
}

}  // namespace

TQXInfoReportStatus TQXCustomConnection::GetInfoReport(TStrings* AList, TQXInfoReportItems AItems) {
  using RI = TQXInfoReportItem;
  using RS = TQXInfoReportStatusItem;
  TQXInfoReportStatus status;
  IPtr<IQXGUIxWaitCursor> wait;
  AList->BeginUpdate();
  bool connectedHere = false;
  IPtr<IQXPhysConnection> reportConn;
  auto finish = [&] {
    if (reportConn) ReleaseConnectionIntf(reportConn);
    // The named definition stays linked only while the component holds a connection.
    if (!FConnectionIntf) FParams->SetParentDefinition(nullptr);
    if (connectedHere && !AItems.Contains(RI::riKeepConnected)) {
      try {
        SetConnected(false);
      } catch (const Exception&) {
        // The report is written; a failing disconnect does not undo it.
      }
    }
    if (wait) wait->StopWait();
    AList->EndUpdate();
  };
  try {
    if (!GetResourceOptions()->GetActualSilentMode()) {
      QXCreateInterface(wait);
      wait->StartWait();
    }
    AList->Clear();

    String connectError;
    if (AItems.Contains(RI::riTryConnect) && !GetConnected()) {
      try {
        SetConnected(true);
        connectedHere = true;
      } catch (const Exception& e) {
        connectError = e.GetMessage();
      }
    }

    String clientError;
    IQXPhysConnection* conn = FConnectionIntf.Get();
    IPtr<IQXPhysDriver> driver;
    try {
      if (!conn) {
        AcquireConnectionIntf(reportConn);
        conn = reportConn.Get();
      }
      driver = conn->GetDriver();
      if (driver->GetState() == TQXPhysDriverState::drsRegistered) driver->Load();
    } catch (const Exception& e) {
      clientError = e.GetMessage();
    }

    if (!conn || !driver || driver->GetState() == TQXPhysDriverState::drsRegistered)
      status.Include(RS::rsClientError);
    else if (AItems.Contains(RI::riTryConnect) && conn->GetState() != TQXPhysConnectionState::csConnected)
      status.Include(RS::rsSessionError);

    TInfoReport report(AList);
    if (AItems.Contains(RI::riConnDef)) {
      report.Section(u"Connection definition parameters");
      for (IPtr<IQXStanDefinition> def = FParams; def;
           def = def->GetParentDefinition()) {
        TStrings* params = def->GetParams();
        for (int i = 0; i < params->GetCount(); ++i) report.Pair(params->GetNames(i), params->GetValueFromIndex(i), u"=");
      }
    }
    if (AItems.Contains(RI::riQuonix)) {
      report.Section(u"Quonix info");
      AddMonitorItems(report, conn, TQXMoniAdapterItemKind::ikQuonixInfo);
    }
    if (AItems.Contains(RI::riClient)) {
      report.Section(u"Client info");
      if (AItems.Contains(RI::riClientLog) && driver) {
        if (TQXLog* log = driver->GetMessages()) {
          for (int i = 0; i < log->GetCount(); ++i) {
            const String line = log->GetStrings(i);
            if (IsWarningLine(line)) status.Include(RS::rsClientWarning);
            report.Add(line);
          }
        }
      }
      if (status.Contains(RS::rsClientError)) {
        report.Add(u"Failed to load DBMS client !");
        if (!clientError.empty()) report.Add(clientError);
      } else {
        AddMonitorItems(report, conn, TQXMoniAdapterItemKind::ikClientInfo);
      }
    }
    if (AItems.Contains(RI::riSession)) {
      report.Section(u"Session info");
      if (!connectError.empty() && !(AItems.Contains(RI::riClient) && connectError == clientError)) {
        report.Add(u"Failed to connect to DBMS !");
        report.Add(connectError);
      } else if (conn && conn->GetState() == TQXPhysConnectionState::csConnected) {
        if (AItems.Contains(RI::riSessionHints)) {
          report.Add(u"Checking session ...");
          TStringList hints;
          try {
            conn->AnalyzeSession(&hints);
          } catch (const Exception& e) {
            hints.Add(u"Error: " + e.GetMessage());
          }
          for (int i = 0; i < hints.GetCount(); ++i) {
            if (IsWarningLine(hints.GetStrings(i))) status.Include(RS::rsSessionWarning);
            report.Add(u"  " + hints.GetStrings(i));
          }
        }
        AddMonitorItems(report, conn, TQXMoniAdapterItemKind::ikSessionInfo);
      } else {
        report.Add(u"Not connected to DBMS.");
      }
    }
    report.EndSection();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return status;
}

}  // namespace Quonix
