// The SQL Anywhere native errors and the database-tools library:
//
//   EASANativeException   an ODBC failure with SQL Anywhere's own error codes recognised, and the
//                         failures of the tools library (code 1200)
//   TASAToolLib           the tools library, loaded when there is one
//   TASATool              one use of it: init, the synchronous call, fini; its callbacks
//   TASABackup            a backup
//   TASAValidate          a validation
//
// Callbacks: the tools library calls back inside the synchronous DBBackup or DBValidate, on the
// calling thread, with nothing but the text. The callbacks are plain functions that find the
// running tool through a thread-local pointer set around the call; no code is made at run time.
// What a handler raises is kept and raised once the library's call has returned: nothing thrown
// passes through the library's frames.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "uQXPhysASACli.h"
#include "uQXPhysODBCWrapper.h"

namespace Quonix {

// The layers of the driver's own errors ("Phys", "ASA").
const TQXStringArray& ASALayers();

// ---------------------------------------------------------------------------------------------
// Native errors

// An ODBC failure of SQL Anywhere: its native codes decide the kind before the SQLSTATE rules of
// the ODBC exception (which apply only while the kind is still ekOther); an index or constraint
// named in the message becomes the object name, and a syntax error points at its place in the
// command text. Stored as "ASANativeException".
class EASANativeException : public EODBCNativeException {
  QX_ODBCEXCEPTION_CLASS(EASANativeException, EODBCNativeException)
 public:
  EASANativeException() = default;

  TQXODBCNativeError* AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState, int ANativeError,
                                  const String& ADiagMessage, const String& AResultMessage,
                                  const String& ACommandText, const String& AObject, TQXCommandExceptionKind AKind,
                                  int ACmdOffset, int ARowIndex) override;
  using EODBCNativeException::AppendError;

  // The kind of a native code (the message decides for 547), ekOther for codes without one.
  static TQXCommandExceptionKind KindOfCode(int ANativeError, const String& AMessage);
  // The text between the first and the second single quote of AMessage; false without two.
  static bool ObjectName(const String& AMessage, String& AName);
  // Where the token a syntax error names ("... near 'token' in <text>") stands in ACommandText,
  // 1-based: the place of the message's text (brackets and outer dots taken off) in the command,
  // plus the token's place in that text, minus 1; 0 when either is not found. False when the
  // message names no token.
  static bool CommandOffset(const String& AMessage, const String& ACommandText, int& AOffset);
  static TObject* StorageLoad(TQXStorage* AStorage);
};

// ---------------------------------------------------------------------------------------------
// The tools library

// The tools library: "ToolLib" when given, else the first of "libdbtool12.so" down to
// "libdbtool5.so" that loads. None is no error: the entries stay empty, and only a tool raises
// (1701). A library found must have all five entries (315). Its version is what DBToolsVersion
// answers (12000 for 12.0), in the library's version numbering (12.0 = 1200000000).
class TASAToolLib : public TQXLibrary {
  QX_CLASS(TASAToolLib, TQXLibrary)
 public:
  explicit TASAToolLib(TObject* AOwningObj);
  ~TASAToolLib() override;

  void Load(const String& AToolLib);
  // Frees the library and forgets the entries.
  void Unload() override;

  TDBToolsInit FDBToolsInit = nullptr;
  TDBToolsFini FDBToolsFini = nullptr;
  TDBToolsVersion FDBToolsVersion = nullptr;
  TDBBackup FDBBackup = nullptr;
  TDBValidate FDBValidate = nullptr;

 protected:
  void LoadEntries() override;
};

QX_ENUM(TASAToolMessageKind, tmMessage, tmError, tmStatus, tmConfirm)

// A text of the tools library with its kind; AResult goes back to the library (preset to 1 for a
// confirmation, which lets it go on, and 0 otherwise).
using TASAToolMessageEvent =
    std::function<void(TObject* ASender, const String& AMessage, TASAToolMessageKind AKind, int32_t& AResult)>;

// One use of the tools library for an owning object (errors and messages are reported for it).
class TASATool : public TObject {
  QX_CLASS(TASATool, TObject)
 public:
  TASATool(TASAToolLib* ALib, TObject* AOwningObj);
  ~TASATool() override;

  // Clears the last error; 1701 without a tools library; DBToolsInit with the error callback.
  void Init();
  // DBToolsFini.
  void Fini();
  // The library's version (12.0 = 1200000000), -1 without a library.
  int64_t GetVersion() const;
  // 0 is success. Otherwise EASANativeException (code 1200) with the code's text, followed by
  // the last error message received, raised for the owning object; the last error is cleared.
  void Check(int ACode);
  // The text of a tools code; empty for codes without one.
  static String CodeText(int ACode);

  const TASAToolMessageEvent& GetOnMessage() const { return FOnMessage; }
  void SetOnMessage(TASAToolMessageEvent AValue) { FOnMessage = std::move(AValue); }
  TObject* GetOwningObj() const { return FOwningObj; }
  TASAToolLib* GetLib() const { return FLib; }

 protected:
  // The structures' version value: the library's version divided by 100000 (12000 for 12.0).
  uint16_t StructVersion() const;
  // Runs one synchronous call of the library with this tool as its callbacks' target (the
  // previous target comes back afterwards); what a handler raised meanwhile is raised once the
  // call has returned. Answers the call's code.
  int Call(const std::function<int()>& ACall);
  // Init, AWork (with this tool as the callbacks' target), Fini; Fini also after a failure, whose
  // exception wins.
  void Run(const std::function<void()>& AWork);

  // The callbacks the library gets: each reaches the running tool.
  static int32_t DoMessageCallback(const char* AText);
  static int32_t DoErrorCallback(const char* AText);
  static int32_t DoStatusCallback(const char* AText);
  static int32_t DoConfirmCallback(const char* AText);
  // The text converted; an error also kept as the last error; OnMessage asked for the answer.
  int32_t DoMessage(const String& AText, TASAToolMessageKind AKind);

  TASAToolLib* FLib;
  TObject* FOwningObj;
  a_dbtools_info FToolInfo{};
  TASAToolMessageEvent FOnMessage;
  String FError;

 private:
  static int32_t Dispatch(const char* AText, TASAToolMessageKind AKind);
  // The first exception a handler raised during the current call.
  std::exception_ptr FHandlerError;
};

QX_ENUM(TASABackupCheckpointLogType, bclCopy, bclNoCopy, bclRecover, bclAuto, bclDefault)
QX_ENUM(TASABackupFlag, bfBackupDB, bfBackupLog, bfNoConfirm, bfQuiet, bfRenameLog, bfTruncateLog, bfRenameLocalLog,
        bfServerBackup, bfProgressMessages)
using TASABackupFlags = TQXSet<TASABackupFlag>;

// A backup in the layout of the library's version.
class TASABackup : public TASATool {
  QX_CLASS(TASABackup, TASATool)
 public:
  using TASATool::TASATool;

  void Backup();

  String FConnectParams;
  String FStartLine;
  String FOutputDir;
  String FHotlogFilename;
  TASABackupCheckpointLogType FCheckpointLogType = TASABackupCheckpointLogType::bclDefault;
  uint32_t FPageBlocksize = 0;
  TASABackupFlags FFlags;
};

QX_ENUM(TASAValidateType, vtNormal, vtData, vtIndex, vtExpress, vtFull, vtChecksum, vtDatabase, vtComplete)
QX_ENUM(TASAValidateFlag, vfQuiet, vfIndex)
using TASAValidateFlags = TQXSet<TASAValidateFlag>;

// A validation in the layout of the library's version; the tables go as a list of names in the
// list's order.
class TASAValidate : public TASATool {
  QX_CLASS(TASAValidate, TASATool)
 public:
  TASAValidate(TASAToolLib* ALib, TObject* AOwningObj);
  ~TASAValidate() override;

  void Validate();
  TStrings* GetTables() const { return FTables.get(); }

  String FConnectParams;
  String FStartLine;
  TASAValidateFlags FFlags;
  TASAValidateType FValidateType = TASAValidateType::vtNormal;

 private:
  std::unique_ptr<TStringList> FTables;
};

// Start-up of the unit: registers the storable exception.
void QXPhysASAWrapperInitialize();

}  // namespace Quonix
