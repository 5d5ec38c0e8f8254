// The SQL Anywhere driver "ASA" on the ODBC bridge:
//
//   TQXPhysASADriverLink     the driver link, with the tools library's name (ToolLib)
//   TQXPhysASADriver         picks an installed SQL Anywhere ODBC driver, maps SQL Anywhere's
//                            connection keywords, loads the tools library beside the ODBC binding
//   TQXPhysASAConnection     a bridge connection that receives server messages through the ODBC
//                            driver's message callback (drivers 9.0 and later)
//   TQXPhysASAEventAlerter   the "Message" alerter: events are server messages "_QX_$$name$$value"
//                            that MESSAGE ... TO CLIENT FOR ALL sends to every connection
//   TQXASAService            the base of the tools services: backup and validation
//
// The message callback carries no connection: each connection with a callback holds one of a
// fixed set of plain functions, and that function finds it through a locked slot table (no code
// is made at run time). The driver may call it on any thread: a connection's server messages and
// its alerters' events are handed over under locks and never wait for the connection's thread.
#pragma once

#include <mutex>
#include <vector>

#include "uQXPhysASAMeta.h"
#include "uQXPhysASAWrapper.h"
#include "uQXPhysODBCBase.h"

namespace Quonix {

class TQXPhysASAEventAlerter;

// The start of every event message, and the separator between the event's name and its value.
inline constexpr StringView C_ASAEventMarker = u"_QX_$$";
inline constexpr StringView C_ASAEventSeparator = u"$$";
// The connections that can hold a message callback at once; a connection beyond them connects
// without one (its messages and events are not received, which the connection's trace says).
inline constexpr int C_ASAMessageSlots = 256;

// An event message's name (from the seventh character to the next "$$" or the end) and value
// (what follows that "$$", empty without one); false for a text that is no event message.
bool QXASAParseEventMessage(const String& AText, String& AName, String& AValue);
// The text that signals AEvent with AValue: the marker and the name, "$$" and the value when it
// is neither empty nor null.
String QXASAEventMessage(const String& AEvent, const Variant& AValue);
// The statement that sends AText to every connection's message callback: AText as a string
// literal (quotes doubled).
String QXASAMessageStatement(const String& AText);

// ---------------------------------------------------------------------------------------------
// Driver link and driver

class TQXPhysASADriverLink : public TQXPhysODBCBaseDriverLink {
  QX_COMPONENT_CLASS(TQXPhysASADriverLink, TQXPhysODBCBaseDriverLink)
  QX_PUBLISHED()
 public:
  explicit TQXPhysASADriverLink(TComponent* AOwner = nullptr) : TQXPhysODBCBaseDriverLink(AOwner) {}
  String GetBaseDriverID() override;
  // The bridge link's answer, or ToolLib is set.
  bool IsConfigured() override;
  // The bridge link's keys, then "ToolLib" when set.
  void ApplyTo(IQXStanDefinition* ADef) override;

  const String& GetToolLib() const { return FToolLib; }
  void SetToolLib(const String& AValue) { FToolLib = AValue; }

 private:
  String FToolLib;
};

// The driver's client object: the driver's ODBC environment and its tools library.
class TQXPhysASACliHandles : public TObject {
  QX_CLASS(TQXPhysASACliHandles, TObject)
 public:
  TODBCEnvironment* FEnvironment = nullptr;
  TASAToolLib* FToolLib = nullptr;
};

class TQXPhysASADriver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysASADriver, TQXPhysODBCDriverBase)
 public:
  TQXPhysASADriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysASADriver() override;
  static String GetBaseDriverID() { return u"ASA"; }

  // The environment and the tools library.
  TObject* GetCliObj() override;
  // The bridge's rows ("Database" at login position 4), then Server, DatabaseFile, OSAuthent,
  // Compress, Encrypt, ApplicationName and the four name defaults.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

  TASAToolLib* GetToolLib() const { return FToolLib.get(); }
  // The patterns of the installed drivers the driver looks for, best first.
  static const std::vector<String>& ODBCDriverPatterns();

 protected:
  // "CommLinks=ShMem" as the extra keywords unless the definition has its own ODBCAdvanced; the
  // bridge's load; the best installed driver unless the definition names one; the tools library
  // of the definition's ToolLib.
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
  // The bridge's map, then "Server=EngineName", "Database=DatabaseName",
  // "DatabaseFile=DatabaseFile*", "OSAuthent=Integrated", "Compress", "Encrypt=Encryption",
  // "ApplicationName=AppInfo", "=COMMLINKS".
  void GetODBCConnectStringKeywords(TStrings* AKeywords) override;

 private:
  std::unique_ptr<TASAToolLib> FToolLib;
  TQXPhysASACliHandles FCliObj;
};

// ---------------------------------------------------------------------------------------------
// Connection

class TQXPhysASAConnection : public TQXPhysODBCConnectionBase {
  QX_CLASS(TQXPhysASAConnection, TQXPhysODBCConnectionBase)
 public:
  using TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase;
  ~TQXPhysASAConnection() override;

  // 32766 bytes and characters for SQL_C_CHAR and SQL_C_BINARY, 16383 characters in 32766 bytes
  // for SQL_C_WCHAR; any other type raises 303.
  void GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize) override;
  EODBCNativeExceptionClass GetExceptionClass() override;

  // One server message (the message callback's work, on any thread): offered to the alerters in
  // turn until one takes it; otherwise it joins the ODBC connection's messages.
  void HandleServerMessage(int ACode, const String& AText);
  // Whether the message callback is registered now.
  bool GetMessageCallbackRegistered() const { return FMessageSlot >= 0; }

 protected:
  friend class TQXPhysASAEventAlerter;

  // The bridge's connect; then, with a driver of version 9.0 or later, the message callback.
  void InternalConnect() override;
  // The message callback cleared (while connected), then the bridge's disconnect.
  void InternalDisconnect() override;
  // A TQXPhysASAEventAlerter for "Message" (any case), none for other kinds.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;

 private:
  void RegisterMessageCallback();
  // Takes the callback back from the driver (when connected) and gives the slot up; waits for a
  // delivery under way.
  void UnregisterMessageCallback();
  void AddAlerter(TQXPhysASAEventAlerter* AAlerter);
  void RemoveAlerter(TQXPhysASAEventAlerter* AAlerter);

  // The slot of the message callback, -1 without one (changed on the connection's thread).
  int FMessageSlot = -1;
  // The alerters made on this connection, oldest first, under FAlertersLock (a delivery holds it
  // while it offers a message, so an alerter cannot go meanwhile).
  std::mutex FAlertersLock;
  std::vector<TQXPhysASAEventAlerter*> FAlerters;
};

// ---------------------------------------------------------------------------------------------
// Event alerter

// One received event: its name and value.
class TQXPhysASAEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysASAEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysASAEventMessage(const String& AEvent, const String& AMessage) : FEvent(AEvent), FMessage(AMessage) {}

  String FEvent;
  String FMessage;
};

// The "Message" alerter. Registration needs no server call: the names are noted, and messages
// that the connection's callback receives are matched against them.
class TQXPhysASAEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysASAEventAlerter, TQXPhysEventAlerter)
 public:
  // Joins the connection's alerters.
  TQXPhysASAEventAlerter(TQXPhysASAConnection* AConnection, const String& AKind);
  ~TQXPhysASAEventAlerter() override;

  // Any thread: takes every event message; queues it when its name is registered (without regard
  // to case). False for other texts.
  bool TakeMessage(const String& AText);

 protected:
  void InternalRegister() override;
  void InternalUnregister() override;
  // The name and the value (a string) to the handler.
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // MESSAGE with the event's text TO CLIENT FOR ALL on the alerter's connection.
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  TQXPhysASAConnection* FASAConnection;
  // The names registered, upper-cased, under FNamesLock.
  std::mutex FNamesLock;
  std::vector<String> FListening;
};

// ---------------------------------------------------------------------------------------------
// Services

using TQXASAProgressEvent = TASAToolMessageEvent;

// The base of the tools services: their link's driver's environment and tools library.
class TQXASAService : public TQXPhysODBCBaseService {
  QX_COMPONENT_CLASS(TQXASAService, TQXPhysODBCBaseService)
  QX_PUBLISHED()
 public:
  using TQXPhysODBCBaseService::TQXPhysODBCBaseService;

  // The base's check, then 1701 when the link's driver (loaded for the check) has no tools
  // library.
  void CheckActive(bool AAutoActivate, bool ANeedActivation) override;
  TODBCEnvironment* GetEnv() override;
  TASAToolLib* GetToolLib();

  TQXPhysASADriverLink* GetDriverLink() const;
  void SetDriverLink(TQXPhysASADriverLink* AValue) { TQXPhysDriverService::SetDriverLink(AValue); }
  const TQXASAProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXASAProgressEvent AValue) { FOnProgress = std::move(AValue); }

 protected:
  // The client object of the link's driver.
  TQXPhysASACliHandles* GetHandles();

  TQXASAProgressEvent FOnProgress;
};

class TQXASABackup : public TQXASAService {
  QX_COMPONENT_CLASS(TQXASABackup, TQXASAService)
  QX_PUBLISHED()
 public:
  using TQXASAService::TQXASAService;
  void Backup() { Execute(); }

  const String& GetConnectParams() const { return FConnectParams; }
  void SetConnectParams(const String& AValue) { FConnectParams = AValue; }
  const String& GetStartLine() const { return FStartLine; }
  void SetStartLine(const String& AValue) { FStartLine = AValue; }
  const String& GetOutputDir() const { return FOutputDir; }
  void SetOutputDir(const String& AValue) { FOutputDir = AValue; }
  const String& GetHotlogFilename() const { return FHotlogFilename; }
  void SetHotlogFilename(const String& AValue) { FHotlogFilename = AValue; }
  TASABackupCheckpointLogType GetCheckpointLogType() const { return FCheckpointLogType; }
  void SetCheckpointLogType(TASABackupCheckpointLogType AValue) { FCheckpointLogType = AValue; }
  uint32_t GetPageBlocksize() const { return FPageBlocksize; }
  void SetPageBlocksize(uint32_t AValue) { FPageBlocksize = AValue; }
  TASABackupFlags GetFlags() const { return FFlags; }
  void SetFlags(TASABackupFlags AValue) { FFlags = AValue; }

 protected:
  // A TASABackup on the driver's tools library with these settings, OnProgress its handler.
  void InternalExecute() override;

 private:
  String FConnectParams;
  String FStartLine;
  String FOutputDir;
  String FHotlogFilename;
  TASABackupCheckpointLogType FCheckpointLogType = TASABackupCheckpointLogType::bclDefault;
  uint32_t FPageBlocksize = 0;
  TASABackupFlags FFlags;
};

class TQXASAValidate : public TQXASAService {
  QX_COMPONENT_CLASS(TQXASAValidate, TQXASAService)
  QX_PUBLISHED()
 public:
  using TQXASAService::TQXASAService;
  void Validate() { Execute(); }

  const String& GetConnectParams() const { return FConnectParams; }
  void SetConnectParams(const String& AValue) { FConnectParams = AValue; }
  const String& GetStartLine() const { return FStartLine; }
  void SetStartLine(const String& AValue) { FStartLine = AValue; }
  TStrings* GetTables() const { return FTables.get(); }
  void SetTables(TStrings* AValue);
  TASAValidateFlags GetFlags() const { return FFlags; }
  void SetFlags(TASAValidateFlags AValue) { FFlags = AValue; }
  TASAValidateType GetValidateType() const { return FValidateType; }
  void SetValidateType(TASAValidateType AValue) { FValidateType = AValue; }

 protected:
  void InternalExecute() override;

 private:
  String FConnectParams;
  String FStartLine;
  std::unique_ptr<TStringList> FTables = std::make_unique<TStringList>();
  TASAValidateFlags FFlags;
  TASAValidateType FValidateType = TASAValidateType::vtNormal;
};

}  // namespace Quonix
