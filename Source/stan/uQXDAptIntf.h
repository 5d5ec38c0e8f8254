// The data adapter's interfaces (table adapter, table adapter list, schema adapter, update
// handler) and its shared enumerations.
#pragma once

#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

class TQXDAptColumnMappings;

// What reconciliation of a failed cached update does with the row.
QX_ENUM(TQXDAptReconcileAction, raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh)

// The failure of posting one row: carries the request, the row, the action the update handlers
// choose and the exception that made the posting fail (not owned). No code, empty message.
class EQXDAptRowUpdateException : public EQXException {
  QX_QXEXCEPTION_CLASS(EQXDAptRowUpdateException, EQXException)
 public:
  EQXDAptRowUpdateException() = default;
  EQXDAptRowUpdateException(TQXUpdateRequest ARequest, TQXDatSRow* ARow, TQXErrorAction AAction,
                            Exception* AException)
      : FAction(AAction), FRequest(ARequest), FRow(ARow), FException(AException) {}

  TQXErrorAction GetAction() const { return FAction; }
  void SetAction(TQXErrorAction AValue) { FAction = AValue; }
  TQXUpdateRequest GetRequest() const { return FRequest; }
  TQXDatSRow* GetRow() const { return FRow; }
  Exception* GetException() const { return FException; }

 private:
  TQXErrorAction FAction = TQXErrorAction::eaFail;
  TQXUpdateRequest FRequest = TQXUpdateRequest::arInsert;
  TQXDatSRow* FRow = nullptr;
  Exception* FException = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Interfaces. Operations are declared in their slot order. Interface arguments that the callee
// only uses are raw pointers; interfaces handed out are IPtr.

struct IQXDAptTableAdapter;
struct IQXDAptTableAdapters;

// Per-row reconcile and update callbacks of the adapter components.
struct IQXDAptUpdateHandler : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2301}");
  virtual void ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) = 0;
  virtual void UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AUpdRowOptions,
                         TQXErrorAction& AAction) = 0;
  // False while UpdateRow would leave every row to the adapter (no event is set to decide one):
  // the adapter then posts without calling it, and reads nothing again after it. Asked before
  // each row, so an event set at any time is called from the next row on.
  virtual bool GetDecidesRows() { return true; }
};

// Moves the rows of one result set into a local table and posts its changes. The command
// accessors come in the order of the action requests: select, insert, update, delete, lock,
// unlock, fetch row. The getters of the transactions, error handler and update handler answer the
// adapter's own value, or, when it has none and belongs to a schema adapter, the schema adapter's.
// GetOptions answers the select command's options; GetObj the implementing object.
struct IQXDAptTableAdapter : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2304}");
  virtual int GetSourceRecordSetID() = 0;
  virtual void SetSourceRecordSetID(int AValue) = 0;
  virtual String GetSourceRecordSetName() = 0;
  virtual void SetSourceRecordSetName(const String& AValue) = 0;
  virtual String GetUpdateTableName() = 0;
  virtual void SetUpdateTableName(const String& AValue) = 0;
  virtual String GetDatSTableName() = 0;
  virtual void SetDatSTableName(const String& AValue) = 0;
  virtual TQXDatSTable* GetDatSTable() = 0;
  virtual void SetDatSTable(TQXDatSTable* AValue) = 0;
  virtual TQXDAptColumnMappings* GetColumnMappings() = 0;
  virtual TQXPhysMetaInfoMergeMode GetMetaInfoMergeMode() = 0;
  virtual void SetMetaInfoMergeMode(TQXPhysMetaInfoMergeMode AValue) = 0;
  virtual IPtr<IQXDAptTableAdapters> GetTableMappings() = 0;
  virtual TQXDatSManager* GetDatSManager() = 0;
  virtual void SetDatSManager(TQXDatSManager* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetSelectCommand() = 0;
  virtual void SetSelectCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetInsertCommand() = 0;
  virtual void SetInsertCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetUpdateCommand() = 0;
  virtual void SetUpdateCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetDeleteCommand() = 0;
  virtual void SetDeleteCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetLockCommand() = 0;
  virtual void SetLockCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetUnLockCommand() = 0;
  virtual void SetUnLockCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysCommand> GetFetchRowCommand() = 0;
  virtual void SetFetchRowCommand(IQXPhysCommand* AValue) = 0;
  virtual IPtr<IQXPhysTransaction> GetTransaction() = 0;
  virtual void SetTransaction(IQXPhysTransaction* AValue) = 0;
  virtual IPtr<IQXPhysTransaction> GetUpdateTransaction() = 0;
  virtual void SetUpdateTransaction(IQXPhysTransaction* AValue) = 0;
  virtual IPtr<IQXStanOptions> GetOptions() = 0;
  virtual IPtr<IQXStanErrorHandler> GetErrorHandler() = 0;
  virtual void SetErrorHandler(IQXStanErrorHandler* AValue) = 0;
  virtual IPtr<IQXDAptUpdateHandler> GetUpdateHandler() = 0;
  virtual void SetUpdateHandler(IQXDAptUpdateHandler* AValue) = 0;
  virtual TObject* GetObj() = 0;
  virtual TQXDatSTable* Define() = 0;
  virtual void Fetch(bool AAll, bool ABlocked) = 0;
  // Posts the cached changes; answers the number of errors.
  virtual int Update(int AMaxErrors) = 0;
  virtual bool Reconcile() = 0;
  virtual void Reset() = 0;
  virtual void FetchRow(TQXDatSRow* ARow, TQXErrorAction& AAction, int AColumn,
                        TQXPhysFillRowOptions AFillRowOptions) = 0;
  // ARequest: the change to post; arFromRow takes it from the row's state, arNone posts nothing.
  virtual void Update(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions,
                      TQXActionRequest ARequest) = 0;
  virtual void Lock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) = 0;
  virtual void UnLock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) = 0;
  virtual void FetchGenerators(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) = 0;
};

// The table adapters of a schema adapter. AName is a result-set name or position, as ANameKind
// says.
struct IQXDAptTableAdapters : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2305}");
  virtual IPtr<IQXDAptTableAdapter> GetItems(int AIndex) = 0;
  virtual int GetCount() = 0;
  virtual IPtr<IQXDAptTableAdapter> Lookup(const Variant& AName, TQXPhysNameKind ANameKind) = 0;
  virtual IPtr<IQXDAptTableAdapter> Add(const String& ASourceRecordSetName, const String& ADatSTableName,
                                        const String& AUpdateTableName) = 0;
  virtual void Add(IQXDAptTableAdapter* AAdapter) = 0;
  virtual void Remove(const Variant& AName, TQXPhysNameKind ANameKind) = 0;
  virtual void Remove(IQXDAptTableAdapter* AAdapter) = 0;
};

// A set of table adapters that share a local data manager and post their changes together.
struct IQXDAptSchemaAdapter : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2306}");
  virtual IPtr<IQXStanErrorHandler> GetErrorHandler() = 0;
  virtual void SetErrorHandler(IQXStanErrorHandler* AValue) = 0;
  virtual TQXDatSManager* GetDatSManager() = 0;
  virtual void SetDatSManager(TQXDatSManager* AValue) = 0;
  virtual IPtr<IQXDAptTableAdapters> GetTableAdapters() = 0;
  virtual IPtr<IQXDAptUpdateHandler> GetUpdateHandler() = 0;
  virtual void SetUpdateHandler(IQXDAptUpdateHandler* AValue) = 0;
  virtual IPtr<IQXPhysTransaction> GetTransaction() = 0;
  virtual void SetTransaction(IQXPhysTransaction* AValue) = 0;
  virtual IPtr<IQXPhysTransaction> GetUpdateTransaction() = 0;
  virtual void SetUpdateTransaction(IQXPhysTransaction* AValue) = 0;
  // Posts the cached changes of every table adapter; answers the number of errors.
  virtual int Update(int AMaxErrors) = 0;
  virtual bool Reconcile() = 0;
};

}  // namespace Quonix
