// The stored procedure and the meta-info query (uQXCompClient_Query.h): the procedure's name,
// overload and package, the lookup of its description, execution as a procedure or a function
// with or without the procedure's metadata; the published properties of both.
#include "RtlString.h"
#include "RtlTypInfo.h"
#include "uQXCompClient.h"

namespace Quonix {

namespace {
using SK = TQXPhysCommandKind;
}  // namespace

// =============================================================================================
// Stored procedure

TQXCustomStoredProc::TQXCustomStoredProc(TComponent* AOwner) : TQXRdbmsDataSet(AOwner) {
  GetCommand()->SetCommandKind(SK::skStoredProc);
}

String TQXCustomStoredProc::GetStoredProcName() const { return Trim(GetCommand()->GetCommandText()->GetText()); }

void TQXCustomStoredProc::SetStoredProcName(const String& AValue) {
  // The comparison ignores surrounding blanks, while the text is stored as given: with PROC set,
  // assigning " PROC " changes nothing and leads to no new prepare.
  if (Trim(AValue) == GetStoredProcName()) return;
  GetCommand()->SetCommandText(AValue, false);
  NameChanged();
}

void TQXCustomStoredProc::SetPackageName(const String& AValue) {
  if (AValue == GetPackageName()) return;
  GetCommand()->SetBaseObjectName(AValue);
  NameChanged();
}

void TQXCustomStoredProc::SetSchemaName(const String& AValue) {
  if (AValue == GetSchemaName()) return;
  GetCommand()->SetSchemaName(AValue);
  NameChanged();
}

void TQXCustomStoredProc::SetCatalogName(const String& AValue) {
  if (AValue == GetCatalogName()) return;
  GetCommand()->SetCatalogName(AValue);
  NameChanged();
}

void TQXCustomStoredProc::SetOverload(uint16_t AValue) {
  if (AValue == GetOverload()) return;
  GetCommand()->SetOverload(AValue);
  NameChanged();
}

// The setters of the name, package, schema, catalog and overload come here once their value has
// really changed. The Prepare happens only at design time and with a name present. It is held back
// while the component is being loaded, when other parts of the name may still be to come.
void TQXCustomStoredProc::NameChanged() {
  GetCommand()->SetCommandKind(SK::skStoredProc);
  if (QXIsDesigning(this) && !GetComponentState().Contains(TComponentStateItem::csReading) &&
      !GetStoredProcName().empty())
    Prepare();
}

bool TQXCustomStoredProc::DescriptionsAvailable() {
  TQXCustomCommand* command = GetCommand();
  TQXCustomManager* manager = QXManager();
  const String name = GetDisplayName();
  TQXCustomConnection* conn = nullptr;
  bool found = false;
  try {
    // The way the command is bound decides whether the connection is acquired by object or by
    // name. If acquiring fails, conn stays null and nothing is released below; if a later step
    // fails, the connection acquired here still is.
    conn = command->GetBindedBy() == TQXBindedBy::bbObject ? manager->AcquireConnection(command->GetConnection(), name)
                                                           : manager->AcquireConnection(command->GetConnectionName(), name);
    conn->CheckActive();
    IPtr<IQXPhysConnectionMetadata> meta = conn->GetConnectionMetadata(true);
    const TQXPhysObjectScopes scopes{TQXPhysObjectScope::osMy, TQXPhysObjectScope::osOther};
    std::unique_ptr<TQXDatSView> procs(
        GetPackageName().empty() ? meta->GetProcs(scopes, GetCatalogName(), GetSchemaName(), GetStoredProcName())
                                 : meta->GetPackageProcs(GetCatalogName(), GetSchemaName(), GetPackageName(),
                                                         GetStoredProcName()));
    found = procs->GetRows()->GetCount() > 0;
  } catch (...) {
    // Whatever failed, the description is not available.
    found = false;
  }
  if (conn) manager->ReleaseConnection(conn);
  return found;
}

int TQXCustomStoredProc::ExecProc(const String& AProcName, const TQXVariantArray& AParams,
                                  const std::vector<TFieldType>& ATypes) {
  ExecStep(AProcName, AParams, ATypes, false);
  return GetRowsAffected();
}

Variant TQXCustomStoredProc::ExecFunc() {
  Execute(0, 0);
  return ResultValue();
}

Variant TQXCustomStoredProc::ExecFunc(const String& AProcName, const TQXVariantArray& AParams,
                                      const std::vector<TFieldType>& ATypes) {
  ExecStep(AProcName, AParams, ATypes, true);
  return ResultValue();
}

Variant TQXCustomStoredProc::ResultValue() const {
  TQXParams* params = GetCommand()->GetParams();
  if (TQXParam* result = params->FindParam(u"Result")) return result->GetAsVariant();
  // A driver may describe the return value under a name of its own.
  for (int i = 0; i < params->GetCount(); ++i)
    if (params->GetItems(i)->GetParamType() == TParamType::ptResult) return params->GetItems(i)->GetAsVariant();
  return params->ParamByName(u"Result")->GetAsVariant();
}

// Shared by ExecProc and ExecFunc. An empty procedure name keeps the one already set. Any open
// result is closed first, then name, parameters, values and Prepare follow in an order that
// depends on whether metadata is fetched.
void TQXCustomStoredProc::ExecStep(const String& AProcName, const TQXVariantArray& AParams,
                                   const std::vector<TFieldType>& ATypes, bool AFunction) {
  Close();
  if (!AProcName.empty()) {
    // "NAME;2" names overload 2; a suffix that is no overload number is part of the name.
    String proc = AProcName;
    int overload = 0;
    const size_t semicolon = AProcName.find(u';');
    if (semicolon != String::npos) {
      int value = 0;
      // "PROC;2" gives PROC with overload 2. "PROC;x" and "PROC;70000" keep the whole text as the
      // name with overload 0, as the suffix is no number or does not fit 16 bits.
      if (TryStrToInt(Trim(AProcName.substr(semicolon + 1)), value) && value >= 0 && value <= UINT16_MAX) {
        overload = value;
        proc = AProcName.substr(0, semicolon);
      }
    }
    // Set even without a suffix, so an overload left from an earlier call goes back to 0.
    SetOverload(static_cast<uint16_t>(overload));
    SetStoredProcName(proc);
  }
  TQXCustomCommand* command = GetCommand();
  TQXParams* params = command->GetParams();
  const bool withMeta = GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta);
  // Parameters that already exist are kept, so a repeated call reuses those made by the first one.
  if (!withMeta && params->GetCount() == 0) {
    // Without metadata the parameters are made up from the values, bound by number; a function's
    // result comes first, under the name its value is read by.
    command->SetParamBindMode(TQXParamBindMode::pbByNumber);
    if (AFunction) params->Add(u"Result", Variant(), TParamType::ptResult);
    for (size_t i = 0; i < AParams.size(); ++i) params->Add()->SetParamType(TParamType::ptInput);
  }
  // Only the types are passed here; the values are assigned one by one below, because result
  // parameters have to be skipped.
  command->AssignIndexedValues({}, ATypes);
  // With metadata the Prepare comes before the values, since it supplies the parameters they go
  // into. Without it the Prepare waits until the values are in place.
  if (withMeta) Prepare();
  int index = 0;
  for (const Variant& value : AParams) {
    while (index < params->GetCount() && params->GetItems(index)->GetParamType() == TParamType::ptResult) ++index;
    // More values than parameters is an error, fewer is not. For a function with Result at index
    // 0, the values 5 and 7 go to indexes 1 and 2, and a third value needs a parameter at index 3.
    if (index >= params->GetCount()) ClientError(522, {GetDisplayName(), params->GetCount(), static_cast<int>(AParams.size())});
    params->GetItems(index++)->SetAsVariant(value);
  }
  if (!withMeta) Prepare();
  Execute(0, 0);
}

// =============================================================================================
// Meta-info query

TQXMetaInfoQuery::TQXMetaInfoQuery(TComponent* AOwner)
    : TQXRdbmsDataSet(AOwner,
                      [](TComponent* AAdapter) -> TQXCustomCommand* { return new TQXMetaInfoCommand(AAdapter); }) {}

}  // namespace Quonix
