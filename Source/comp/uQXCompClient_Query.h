// The RDBMS datasets: adapted datasets that own their table adapter and select command, and the
// query, stored procedure and meta-info query built on them. Part of unit uQXCompClient (include
// uQXCompClient.h).
//
// An RDBMS dataset makes its adapter and command itself and shows the command's binding,
// transaction, macros and preparation as its own properties. While open it is a client of its
// connection component, so the connection opens on demand, closes after its last client (unless
// KeepConnection), and reaches the dataset in its AbortJob and release walks.
//
// Ownership: the dataset owns the table adapter (no component owner); the adapter owns the select
// command, which names the dataset as its owning dataset.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "uQXCompClient_AdaptedDataSet.h"

namespace Quonix {

class TQXCustomTransaction;

class TQXRdbmsDataSet : public TQXAdaptedDataSet {
  QX_COMPONENT_CLASS(TQXRdbmsDataSet, TQXAdaptedDataSet)
 public:
  explicit TQXRdbmsDataSet(TComponent* AOwner = nullptr);
  ~TQXRdbmsDataSet() override;
  void Loaded() override;

  // ---- Binding (the command's). A new connection disconnects the dataset first.
  using TQXAdaptedDataSet::GetConnection;
  // The assigned connection component (while prepared: also the one found by name).
  TQXCustomConnection* GetConnection() const { return GetCommand()->GetConnection(); }
  void SetConnection(TQXCustomConnection* AValue);
  String GetConnectionName() const { return GetCommand()->GetConnectionName(); }
  void SetConnectionName(const String& AValue);
  // Streaming: the connection by reference when it is a named, owned component carrying the
  // dataset's ConnectionName; the name otherwise.
  bool IsConnectionStored() const;
  bool IsConnectionNameStored() const { return !IsConnectionStored(); }
  // The two binding rows every published RDBMS dataset's property table starts with; the
  // builder goes on with the class's own rows.
  template <class T>
  static TPropTableBuilder<T> BindingProps(TPropTable& ATable) {
    TPropTableBuilder<T> b(ATable);
    b.Prop(u"ConnectionName", &TQXRdbmsDataSet::GetConnectionName, &TQXRdbmsDataSet::SetConnectionName)
        .Stored(&TQXRdbmsDataSet::IsConnectionNameStored)
        .Prop(u"Connection",
              static_cast<TQXCustomConnection* (TQXRdbmsDataSet::*)() const>(&TQXRdbmsDataSet::GetConnection),
              &TQXRdbmsDataSet::SetConnection)
        .Stored(&TQXRdbmsDataSet::IsConnectionStored);
    return b;
  }
  TQXCustomTransaction* GetTransaction() const { return GetCommand()->GetTransaction(); }
  virtual void SetTransaction(TQXCustomTransaction* AValue);
  TQXCustomTransaction* GetUpdateTransaction() const { return GetAdapter()->GetUpdateTransaction(); }
  virtual void SetUpdateTransaction(TQXCustomTransaction* AValue);
  TQXCustomSchemaAdapter* GetSchemaAdapter() const { return GetAdapter()->GetSchemaAdapter(); }
  // Only while inactive.
  void SetSchemaAdapter(TQXCustomSchemaAdapter* AValue);

  // ---- Preparation (the command's)
  bool GetPrepared() const { return GetCommand()->GetPrepared(); }
  void SetPrepared(bool AValue);
  void Prepare() { SetPrepared(true); }
  void Unprepare() { SetPrepared(false); }
  void Disconnect(bool AAbortJob = false) override;
  // For a transaction that ends or goes: a dataset whose physical command the filter accepts
  // (every one without a filter) goes offline (dmOffline), keeping its rows, or is released
  // (dmRelease); one without a physical command is left alone.
  void DisconnectByTransaction(const TQXPhysDisconnectFilter& AFilter, TQXPhysDisconnectMode AMode);

  // ---- Parameters and macros (the command's)
  TQXParamBindMode GetParamBindMode() const { return GetCommand()->GetParamBindMode(); }
  void SetParamBindMode(TQXParamBindMode AValue) { GetCommand()->SetParamBindMode(AValue); }
  int GetRowsAffected() const { return GetCommand()->GetRowsAffected(); }
  TQXMacros* GetMacros() const { return GetCommand()->GetMacros(); }
  void SetMacros(TQXMacros* AValue) { GetCommand()->SetMacros(AValue); }
  int GetMacroCount() const { return GetMacros()->GetCount(); }
  TQXMacro* FindMacro(const String& AName) const { return GetCommand()->FindMacro(AName); }
  TQXMacro* MacroByName(const String& AName) const { return GetCommand()->MacroByName(AName); }
  TQXParam* FindParam(const String& AName) const { return GetCommand()->FindParam(AName); }
  TQXParam* ParamByName(const String& AName) const { return GetCommand()->ParamByName(AName); }

  // Closes; a non-empty text becomes the command text (parameters made anew when ParamCreate is
  // on, except for stored procedures); the values and types go to the parameters by index; then
  // prepares and opens. More values or types than parameters: error 522, nothing changed.
  using TDataSet::Open;
  void Open(const String& ASQL) { Open(ASQL, {}, {}); }
  void Open(const String& ASQL, const TQXVariantArray& AParams) { Open(ASQL, AParams, {}); }
  void Open(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);

 protected:
  // Makes the select command of the dataset's adapter (owned by the adapter).
  using TCommandFactory = std::function<TQXCustomCommand*(TComponent* AAdapter)>;
  TQXRdbmsDataSet(TComponent* AOwner, const TCommandFactory& AMakeCommand);

  void DefineProperties(TFiler& AFiler) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // 511 without cached updates.
  void CheckCachedUpdatesMode() override;
  void OpenCursor(bool AInfoQuery) override;
  void InternalClose() override;
  void ReleaseBase(bool AUnprepare) override;
  // AStep with the command's connection acquired through the manager (connected, given back
  // after, also on failure).
  void WithConnection(const std::function<void(TQXCustomConnection* AConnection)>& AStep);

 private:
  void AttachToConnection(TQXCustomConnection* AConnection);
  void DetachFromConnection();

  std::unique_ptr<TQXCustomTableAdapter> FOwnAdapter;
  bool FStreamedPrepared = false;
  // The connection component this dataset is a client of while open.
  TQXCustomConnection* FClientOf = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Query

class TQXCustomQuery : public TQXRdbmsDataSet {
  QX_COMPONENT_CLASS(TQXCustomQuery, TQXRdbmsDataSet)
 public:
  explicit TQXCustomQuery(TComponent* AOwner = nullptr) : TQXRdbmsDataSet(AOwner) {}

  TStrings* GetSQL() const { return GetCommand()->GetCommandText(); }
  void SetSQL(TStrings* AValue) { GetCommand()->SetCommandText(AValue); }
  // What the database is given; empty while unprepared.
  String GetText() const { return GetCommand()->GetSQLText(); }
  int GetParamCount() const { return GetCommand()->GetParams()->GetCount(); }
  void SetDataSource(TDataSource* AValue) { SetMasterSource(AValue); }
  // Besides the parameters and macros: "DataSource", which older forms hold in place of
  // MasterSource, is read into MasterSource (and never written).
  void DefineProperties(TFiler& AFiler) override;

  // Executes the command once.
  void ExecSQL() { Execute(0, 0); }
  // Closes, the text (when not empty), the values and types by parameter index, Prepare, one
  // execution; answers RowsAffected. More values or types than parameters: 522, nothing changed.
  int ExecSQL(const String& ASQL) { return ExecSQL(ASQL, {}, {}); }
  int ExecSQL(const String& ASQL, const TQXVariantArray& AParams) { return ExecSQL(ASQL, AParams, {}); }
  int ExecSQL(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);

 protected:
  // The total count by the dialect's count statement over the final text, run by a temporary
  // query with the same parameters. Under fmExactRecsMax the count is capped at RecsMax, as the
  // fetch would show.
  void UpdateRecordCount() override;
};

class TQXQuery : public TQXCustomQuery {
  QX_COMPONENT_CLASS(TQXQuery, TQXCustomQuery)
  QX_PUBLISHED()
 public:
  explicit TQXQuery(TComponent* AOwner = nullptr) : TQXCustomQuery(AOwner) {}
};

// ---------------------------------------------------------------------------------------------
// Stored procedure

class TQXCustomStoredProc : public TQXRdbmsDataSet {
  QX_COMPONENT_CLASS(TQXCustomStoredProc, TQXRdbmsDataSet)
 public:
  explicit TQXCustomStoredProc(TComponent* AOwner = nullptr);

  String GetStoredProcName() const;
  void SetStoredProcName(const String& AValue);
  String GetPackageName() const { return GetCommand()->GetBaseObjectName(); }
  void SetPackageName(const String& AValue);
  String GetSchemaName() const { return GetCommand()->GetSchemaName(); }
  void SetSchemaName(const String& AValue);
  String GetCatalogName() const { return GetCommand()->GetCatalogName(); }
  void SetCatalogName(const String& AValue);
  uint16_t GetOverload() const { return GetCommand()->GetOverload(); }
  void SetOverload(uint16_t AValue);
  int GetParamCount() const { return GetCommand()->GetParams()->GetCount(); }

  // Whether the database knows the procedure (catalog, schema, package and name); false also
  // when the lookup fails.
  bool DescriptionsAvailable();

  void ExecProc() { Execute(0, 0); }
  // The name may carry an overload after ";" ("NAME;2"); a suffix that is no number keeps the
  // name whole with overload 0. Values and types go to the parameters in order (a result
  // parameter takes none). Answers RowsAffected.
  int ExecProc(const String& AProcName) { return ExecProc(AProcName, {}, {}); }
  int ExecProc(const String& AProcName, const TQXVariantArray& AParams) { return ExecProc(AProcName, AParams, {}); }
  int ExecProc(const String& AProcName, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);
  // As ExecProc; answers the value of the parameter "Result", or of the result parameter when
  // none has that name.
  Variant ExecFunc();
  Variant ExecFunc(const String& AProcName) { return ExecFunc(AProcName, {}, {}); }
  Variant ExecFunc(const String& AProcName, const TQXVariantArray& AParams) { return ExecFunc(AProcName, AParams, {}); }
  Variant ExecFunc(const String& AProcName, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);

 private:
  // The stored procedure's kind again; in the designer a named procedure is prepared so that its
  // parameters are described.
  void NameChanged();
  void ExecStep(const String& AProcName, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes,
                bool AFunction);
  Variant ResultValue() const;
};

class TQXStoredProc : public TQXCustomStoredProc {
  QX_COMPONENT_CLASS(TQXStoredProc, TQXCustomStoredProc)
  QX_PUBLISHED()
 public:
  explicit TQXStoredProc(TComponent* AOwner = nullptr) : TQXCustomStoredProc(AOwner) {}
};

// ---------------------------------------------------------------------------------------------
// Meta-info query: a browse-only dataset over the connection's catalog answers.

class TQXMetaInfoQuery : public TQXRdbmsDataSet {
  QX_COMPONENT_CLASS(TQXMetaInfoQuery, TQXRdbmsDataSet)
  QX_PUBLISHED()
 public:
  explicit TQXMetaInfoQuery(TComponent* AOwner = nullptr);

  TQXPhysMetaInfoKind GetMetaInfoKind() const { return Meta()->GetMetaInfoKind(); }
  void SetMetaInfoKind(TQXPhysMetaInfoKind AValue) { Meta()->SetMetaInfoKind(AValue); }
  String GetObjectName() const { return Meta()->GetObjectName(); }
  void SetObjectName(const String& AValue) { Meta()->SetObjectName(AValue); }
  TQXPhysTableKinds GetTableKinds() const { return Meta()->GetTableKinds(); }
  void SetTableKinds(TQXPhysTableKinds AValue) { Meta()->SetTableKinds(AValue); }
  String GetWildcard() const { return Meta()->GetWildcard(); }
  void SetWildcard(const String& AValue) { Meta()->SetWildcard(AValue); }
  TQXPhysObjectScopes GetObjectScopes() const { return Meta()->GetObjectScopes(); }
  void SetObjectScopes(TQXPhysObjectScopes AValue) { Meta()->SetObjectScopes(AValue); }
  uint16_t GetOverload() const { return Meta()->GetOverload(); }
  void SetOverload(uint16_t AValue) { Meta()->SetOverload(AValue); }
  String GetBaseObjectName() const { return Meta()->GetBaseObjectName(); }
  void SetBaseObjectName(const String& AValue) { Meta()->SetBaseObjectName(AValue); }
  String GetSchemaName() const { return Meta()->GetSchemaName(); }
  void SetSchemaName(const String& AValue) { Meta()->SetSchemaName(AValue); }
  String GetCatalogName() const { return Meta()->GetCatalogName(); }
  void SetCatalogName(const String& AValue) { Meta()->SetCatalogName(AValue); }

 private:
  TQXMetaInfoCommand* Meta() const { return static_cast<TQXMetaInfoCommand*>(GetCommand()); }
};

}  // namespace Quonix
