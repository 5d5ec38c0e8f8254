// Update objects: the SQL with which an adapted dataset posts its changes, in place of the
// statements the command generator builds. Part of unit uQXCompClient (include uQXCompClient.h).
//
// An update object serves one dataset. TQXUpdateSQL keeps one text per posting request in a
// command component of its own and puts the six commands into the dataset's table adapter as its
// posting commands; a request whose text is empty is left to the adapter, which generates its
// statement. Apply posts the current row by hand, typically from an update-record handler.
#pragma once

#include <array>
#include <memory>

#include "uQXCompClient_AdaptedDataSet.h"

namespace Quonix {

class TQXCustomUpdateObject : public TQXComponent {
  QX_COMPONENT_CLASS(TQXCustomUpdateObject, TQXComponent)
 public:
  using TQXComponent::TQXComponent;

  TQXAdaptedDataSet* GetDataSet() const { return FDataSet; }
  // The old dataset drops the object, the new one takes it (and attaches it to its adapter).
  void SetDataSet(TQXAdaptedDataSet* AValue);

  // Called only while the dataset has a table adapter.
  virtual void AttachToAdapter() = 0;
  virtual void DetachFromAdapter() = 0;
  // Posts the dataset's current row for ARequest.
  virtual void Apply(TQXUpdateRequest ARequest, TQXErrorAction& AAction, TQXUpdateRowOptions AOptions) = 0;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  // Records and forgets the dataset it serves.
  friend class TQXAdaptedDataSet;
  TQXAdaptedDataSet* FDataSet = nullptr;
};

// The texts of the six posting requests: insert, update, delete, lock, unlock, fetch row.
class TQXUpdateSQL : public TQXCustomUpdateObject {
  QX_COMPONENT_CLASS(TQXUpdateSQL, TQXCustomUpdateObject)
  QX_PUBLISHED()
 public:
  explicit TQXUpdateSQL(TComponent* AOwner = nullptr);
  ~TQXUpdateSQL() override;

  // The connection the commands use; with neither set, the dataset's command's.
  TQXCustomConnection* GetConnection() const { return FConnection; }
  void SetConnection(TQXCustomConnection* AValue);
  String GetConnectionName() const { return FConnectionName; }
  void SetConnectionName(const String& AValue);

  TStrings* GetInsertSQL() { return GetURSQL(TQXActionRequest::arInsert); }
  void SetInsertSQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arInsert, AValue); }
  TStrings* GetModifySQL() { return GetURSQL(TQXActionRequest::arUpdate); }
  void SetModifySQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arUpdate, AValue); }
  TStrings* GetDeleteSQL() { return GetURSQL(TQXActionRequest::arDelete); }
  void SetDeleteSQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arDelete, AValue); }
  TStrings* GetLockSQL() { return GetURSQL(TQXActionRequest::arLock); }
  void SetLockSQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arLock, AValue); }
  TStrings* GetUnlockSQL() { return GetURSQL(TQXActionRequest::arUnlock); }
  void SetUnlockSQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arUnlock, AValue); }
  TStrings* GetFetchRowSQL() { return GetURSQL(TQXActionRequest::arFetchRow); }
  void SetFetchRowSQL(TStrings* AValue) { SetURSQL(TQXActionRequest::arFetchRow, AValue); }
  // ARequest: one of the six posting requests.
  TStrings* GetURSQL(TQXUpdateRequest ARequest);
  void SetURSQL(TQXUpdateRequest ARequest, TStrings* AValue);
  // The request's command, bound to the effective connection with the options posting needs;
  // not prepared here (the table adapter readies it when a request needs it).
  TQXCustomCommand* GetCommand(TQXUpdateRequest ARequest);

  void AttachToAdapter() override;
  void DetachFromAdapter() override;
  // An empty text posts nothing here and leaves the row to the adapter's generated statement
  // (the action becomes eaDefault); a failure passes on.
  void Apply(TQXUpdateRequest ARequest, TQXErrorAction& AAction, TQXUpdateRowOptions AOptions) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  static constexpr int CCommandCount = 6;
  static int IndexOf(TQXUpdateRequest ARequest);
  // Re-attaches the commands after a connection change.
  void UpdateAdapter();

  std::array<std::unique_ptr<TQXCommand>, CCommandCount> FCommands;
  String FConnectionName;
  TQXCustomConnection* FConnection = nullptr;
};

}  // namespace Quonix
