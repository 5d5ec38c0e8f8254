// The object layer over the Advantage Client Engine. Everything the driver does with the engine
// goes through these classes:
//   TADSEntries         the engine's entry points, one field per function, null while nothing is bound
//   TADSLib             the engine library: loading and binding, its version, its process-wide
//                       settings, the server search and the engine's alias file (ads.ini)
//   EADSNativeException an engine failure, classified from the engine's last error
//   TADSHandle          the base of every object holding an engine handle: library, owning object,
//                       the connection that decides tracing
//   TADSConnection      one engine connection: connecting, transactions, enforcement switches,
//                       settings, the abort of a running call; the traces of its objects
//   TADSStatement       one SQL statement: prepare, execute, options, parameters, its result set
//   TADSCursor          a result set or table: navigation, flags, records, its columns
//   TADSColumnDef       the description of one field of a cursor
//   TADSVariable(s)     field values of a cursor's current record or a statement's parameters
//
// Files: _Lib.cpp (library, alias file), _Error.cpp (errors, handles, masking), _Connection.cpp,
// _Statement.cpp (statements, cursors, column definitions), _Values.cpp (variables).
//
// The alias file is read from bytes alone, without a library, so that it can be tested and fuzzed
// on its own (TADSLib::ReadAliases, TADSLib::ResolveAliasText).
//
// Threads: a TADSLib is shared by the connections of its driver and read-only while loaded; it is
// loaded and unloaded under the driver's lock. A connection and its objects are used by one thread
// at a time, except TADSConnection::Abort, which any thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RtlClasses.h"
#include "RtlStream.h"
#include "uQXPhysADSCli.h"
#include "uQXPhysWrapperBase.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

// The engine's entry points, typed after uQXPhysADSCli.h and named "F" + the field name given
// there (FAdsConnect60, FAdsUnLockRecord). An optional entry the loaded engine lacks stays null, and
// callers test it; every field is null while nothing is loaded.
struct TADSEntries {
#define QX_ADS_ENTRY_FIELD(AName, AField, AOptional, AParams) T##AName F##AField = nullptr;
  QX_ADS_ENTRIES(QX_ADS_ENTRY_FIELD)
#undef QX_ADS_ENTRY_FIELD
};

// The engine library. The driver creates one with itself ("ADS") and loads it on its first use.
class TADSLib : public TQXLibrary, public TADSEntries {
  QX_CLASS(TADSLib, TQXLibrary)
 public:
  // AOwningObj: the object every error of this library is reported for (the driver passes the
  // driver manager).
  explicit TADSLib(TObject* AOwningObj);
  ~TADSLib() override;

  // Loads AVendorLib (else C_ADSDll) from AVendorHome's "lib" folder when a home is given and the
  // name has no folder of its own (the engine's Windows homes keep it in "bin"), else by the name as
  // it stands (a bare name through the system's search).
  // Binds the entries and asks the engine for its version; engines older than 10.0 then get their
  // string terminators switched off. Error 314 when the file does not load, 315 naming each
  // missing required entry; after any failure nothing stays loaded and every entry is null.
  void Load(const String& AVendorHome, const String& AVendorLib);
  void Unload() override;

  // The file name Load uses for a vendor home and library (either may be empty).
  static String LibraryFileName(const String& AVendorHome, const String& AVendorLib);

  // Raises the engine's last error (EADSNativeException) for a non-zero result code, reported for
  // the owning object, without a tracing owner.
  void Check(UNSIGNED32 ACode);

  // The engine's process-wide settings, read and written through the engine at once.
  String GetDateFormat();
  void SetDateFormat(const String& AValue);
  UNSIGNED16 GetDecimals();
  void SetDecimals(UNSIGNED16 AValue);
  String GetDefaultPath();
  void SetDefaultPath(const String& AValue);
  String GetSearchPath();
  void SetSearchPath(const String& AValue);
  bool GetShowDeleted();
  void SetShowDeleted(bool AValue);
  UNSIGNED16 GetEpoch();
  void SetEpoch(UNSIGNED16 AValue);
  bool GetExact();
  void SetExact(bool AValue);

  // The servers the engine finds on the network, each once, as "//name[:port]/"; the network is
  // searched once per library object (later calls answer the first search). An engine without the
  // search, or a search that fails, lists nothing and raises nothing.
  void ListServers(TStrings& AList);

  // A field reference as a trace prints it: the name it points to, or "#" and the field number.
  static String DumpField(ADSFIELD AField);

  // The alias file in use: "adsini_path" + "/ads.ini" when that file exists, else the first
  // "ads.ini" of the program's folder, the current folder and the absolute folders of PATH (empty
  // and relative entries are skipped: they stand for a current folder, where a planted file would be
  // read), else "ads.ini" as a relative name.
  String AliasFileName() const;
  // The aliases of the file's "Databases" section; nothing (and no error) when the file is missing
  // or unreadable.
  void ListAliases(TStrings& AList) const;
  // The path and table type of alias AName (see ResolveAliasText); false, with both empty, when
  // the file does not hold it. Never raises.
  bool ResolveAlias(const String& AName, String& APath, String& AType) const;

  // The same over an alias file's bytes (8-bit text, up to the first zero byte). A value
  // "path;type" gives the trimmed path and the table type by its one-letter code (N: NTX, C: CDX,
  // A: ADT, V: VFP, D: the engine's default, i.e. empty; anything else trimmed and upper-cased); a
  // value without ";" is the path as it stands.
  static void ReadAliases(const char* AText, size_t ALength, TStrings& AList);
  static bool ResolveAliasText(const char* AText, size_t ALength, const String& AName, String& APath,
                               String& AType);

  // For tests: the folder searched as the program's own (by default the running program's).
  void SetProgramFolder(const String& AFolder) { FProgramFolder = AFolder; }

 protected:
  void LoadEntries() override;

 private:
  // Asks the engine for its version: Version and FVersionStr ("<description> ver 10.10a").
  void UpdateVersion();
  // The rows of a server search, each server once.
  void ReadServers(ADSHANDLE AHandle, TStringList& AServers);

  String FProgramFolder;
  std::unique_ptr<TStringList> FServers;
};

// ---------------------------------------------------------------------------------------------
// Native errors

class TADSHandle;

// What an engine error text tells: the code (a generic SQL error's "NativeError = n;" in place of
// 7200), its kind, the object concerned and the 1-based position the text's location marker names
// (0 when none). A number that is missing, no number or out of range leaves the code as it was, or
// gives no position; nothing here raises.
struct TADSErrorInfo {
  UNSIGNED32 Code = 0;
  TQXCommandExceptionKind Kind = TQXCommandExceptionKind::ekOther;
  String ObjName;
  int Position = 0;
};
TADSErrorInfo ADSErrorInfo(UNSIGNED32 ACode, const String& AText);

// The 0-based offset in ASQL (the command text) of the character the engine's 1-based APosition
// names; -1 for no position or one beyond the text. AText8: the engine got the text as 8-bit
// (UTF-8) bytes and counts bytes; else it got UTF-16 and counts its units.
int ADSCommandTextOffset(int APosition, const String& ASQL, bool AText8);

// An engine failure: code 1800, the message "[Quonix][Phys][ADS] " and the engine's text, one item
// (level 1, the failing call's code, the kind, object and offset that ADSErrorInfo finds). Stored
// as "ADSNativeException".
class EADSNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(EADSNativeException, EQXDBEngineException)
 public:
  // Empty, to be loaded from storage.
  EADSNativeException();
  // From the engine's last error after a call answered ACode; AOwner (the wrapper object that made
  // the call, or none) places the position in its command text and traces the message.
  EADSNativeException(UNSIGNED32 ACode, TADSLib* ALib, TADSHandle* AOwner);
  // From an error text already read; AOffset (or none: position - 1) maps the text's position to
  // the command text offset.
  EADSNativeException(UNSIGNED32 ACode, const String& AText, const std::function<int(int)>& AOffset = nullptr);
};

// The connection string as traces show it: the value of every key that QXIsSecretKey names (a
// braced value whole, "}}" inside it a "}" of the value) is "***"; everything else stays as given.
String ADSMaskConnStr(const String& AConnStr);

// ---------------------------------------------------------------------------------------------
// Handles

class TADSConnection;
class TADSStatement;
class TADSCursor;
class TADSVariables;

// The base of every wrapper object that holds an engine handle: the library it calls through, the
// object its errors are raised for, and the connection that decides whether its calls are traced
// (none: never traced).
class TADSHandle : public TObject {
  QX_CLASS(TADSHandle, TObject)
 public:
  TADSHandle(TADSLib* ALib, TADSConnection* AConnection, TObject* AOwningObj);

  ADSHANDLE GetHandle() const { return FHandle; }
  TADSLib* GetLib() const { return FLib; }
  TObject* GetOwningObj() const { return FOwningObj; }
  void SetOwningObj(TObject* AValue) { FOwningObj = AValue; }
  TADSConnection* GetConnection() const { return FConnection; }
  // The handle was obtained by this object and is released by it.
  bool GetOwnHandle() const { return FOwnHandle; }

  // Nothing for 0; else raises the engine's last error as EADSNativeException for the owning
  // object. Returns only when the owning object's error handler cleared it.
  void Check(UNSIGNED32 ACode);
  bool GetTracing() const;
  // A call (kind ekVendor, step esProgress), or any other event, for the owning object while the
  // connection traces.
  void Trace(const String& AMsg, TVarRecList AArgs) const;
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) const;

  // The command text offset of the engine's 1-based APosition: position - 1 here, where no command
  // text is known; a statement places it in its own text.
  virtual int ErrorOffset(int APosition) const { return APosition > 0 ? APosition - 1 : -1; }

 protected:
  // A release the engine refused where nothing may raise (a destructor): traced as an error with
  // the engine's text, and dropped.
  void Drop(UNSIGNED32 ACode, const char16_t* ACall) const;

  TADSLib* FLib;
  ADSHANDLE FHandle = 0;
  bool FOwnHandle = true;
  TObject* FOwningObj;
  TADSConnection* FConnection;
};

// One engine connection. The physical connection creates it when it connects, sets its monitor
// and tracing, and frees it (after every statement, cursor and table made on it) when it
// disconnects.
class TADSConnection : public TADSHandle, public TQXPhysWrapperTrace {
  QX_CLASS(TADSConnection, TADSHandle)
 public:
  TADSConnection(TADSLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor);
  // Over an engine connection that belongs to someone else: never closed, never asked for its
  // server version.
  TADSConnection(TADSLib* ALib, ADSHANDLE AHandle, TObject* AOwningObj, IQXMoniClient* AMonitor);
  ~TADSConnection() override;

  // The switch and monitor of the connection decide for all its objects.
  using TQXPhysWrapperTrace::GetTracing;

  // Open the connection, then read the server's version; the traces show passwords as "***".
  void Connect101(const AnsiString& AConnStr);
  void Connect60(const AnsiString& AConnPath, UNSIGNED16 AServerTypes, const AnsiString& AUserName,
                 const AnsiString& APassword, UNSIGNED32 AOptions);
  // Closes an own handle (the engine's answer is not checked: the handle is gone for us in any
  // case); a wrapped one is left to its owner.
  void Disconnect();
  bool Ping();

  void BeginTransaction(const AnsiString& AName = AnsiString());
  void Commit();
  void Rollback(const AnsiString& AName = AnsiString());
  // 0 on an engine without the call.
  UNSIGNED32 GetTransactionCount();

  bool GetAutoIncEnforcement() const { return FAutoIncEnforcement; }
  void SetAutoIncEnforcement(bool AValue);
  bool GetRIEnforcement() const { return FRIEnforcement; }
  void SetRIEnforcement(bool AValue);
  bool GetUniqueEnforcement() const { return FUniqueEnforcement; }
  void SetUniqueEnforcement(bool AValue);
  // Empty, resp. nothing, on an engine without the calls.
  AnsiString GetCollation();
  void SetCollation(const AnsiString& AValue);
  AnsiString GetConnectionPath();
  AnsiString GetDateFormat();
  void SetDateFormat(const AnsiString& AValue);

  int64_t GetServerVersion() const { return FServerVersion; }
  const AnsiString& GetServerVersionStr() const { return FServerVersionStr; }
  UNSIGNED32 GetLastAutoInc() const { return FLastAutoInc; }

  // An execution is bracketed by EnableAbort and DisableAbort; Abort, from any thread, stops the
  // execution running between them (the engine fails it with 7209). An Abort outside an execution,
  // or one that arrives after its execution's DisableAbort, does nothing.
  void EnableAbort();
  void DisableAbort();
  void Abort();

 private:
  friend class TADSStatement;
  void Connected();
  static UNSIGNED32 AbortCallback(UNSIGNED16 APercentDone, ADSCALLBACKID ACallbackID);
  void SetEnforcement(bool& AField, bool AValue, TAdsDisconnect AEnable, TAdsDisconnect ADisable,
                      const char16_t* AEnableName, const char16_t* ADisableName);

  int64_t FServerVersion = 0;
  bool FAutoIncEnforcement = true;
  bool FRIEnforcement = true;
  bool FUniqueEnforcement = true;
  // The execution an Abort asks to stop: FExecution's value while that execution ran (odd), 0 for
  // none. FExecution counts EnableAbort and DisableAbort, so it is odd only inside an execution
  // and an old request never matches a later execution.
  std::atomic<uint32_t> FAbortRequest{0};
  std::atomic<uint32_t> FExecution{0};
  UNSIGNED32 FLastAutoInc = 0;
  AnsiString FServerVersionStr;
};

// Engine lock and table types (the engine's codes in ADSLockCode and ADSTableCode).
QX_ENUM(TADSLockType, ltProprietary, ltCompatible)
QX_ENUM(TADSTableType, ttDefault, ttCDX, ttVFP, ttADT, ttNTX)

// One SQL statement of a connection. A result set belongs to it until GetCursor hands it over;
// Close, Unprepare and the next execution close one it still holds.
class TADSStatement : public TADSHandle {
  QX_CLASS(TADSStatement, TADSHandle)
 public:
  TADSStatement(TADSConnection* AConn, TObject* AOwningObj);
  ~TADSStatement() override;

  // The UTF-16 text when the engine takes it, else its 8-bit (UTF-8) form.
  void Prepare(const String& ASQL);
  void Unprepare();
  // AShown: the text traces show in place of ASQL (a password masked), when given.
  void ExecuteDirect(const String& ASQL, const String& AShown = String());
  void Execute();
  void Close();
  // The result set of the last execution as a cursor the caller owns; none when it gave none or
  // was handed over already.
  std::unique_ptr<TADSCursor> GetCursor();

  UNSIGNED32 GetLastAutoInc();
  // The records the last execution affected.
  UNSIGNED32 GetRecordCount();

  // The options below go to the engine only when they change (the time-out not at all on an engine
  // without the call, the collation likewise).
  UNSIGNED32 GetTimeout() const { return FTimeout; }
  void SetTimeout(UNSIGNED32 AValue);
  UNSIGNED16 GetCharType() const { return FCharType; }
  void SetCharType(UNSIGNED16 AValue);
  const AnsiString& GetCollation() const { return FCollation; }
  void SetCollation(const AnsiString& AValue);
  TADSLockType GetLockType() const { return FLockType; }
  void SetLockType(TADSLockType AValue);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  TADSTableType GetTableType() const { return FTableType; }
  void SetTableType(TADSTableType AValue);
  // String values lose trailing blanks and control characters; empty ones are null.
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  TADSVariables& GetParams() { return *FParams; }

  // The position in the text of the last Prepare or ExecuteDirect, as the engine counted it.
  int ErrorOffset(int APosition) const override;

 private:
  void Executed();
  void SetOption(const char16_t* ACall, const char16_t* AArg, TAdsStmtSetTableType AEntry, UNSIGNED16 AValue);

  ADSHANDLE FCursorHandle = 0;
  UNSIGNED32 FTimeout = 0;
  UNSIGNED16 FCharType = 1;
  AnsiString FCollation;
  TADSLockType FLockType = TADSLockType::ltProprietary;
  bool FReadOnly = false;
  TADSTableType FTableType = TADSTableType::ttDefault;
  bool FStrsTrim = false;
  bool FStrsEmpty2Null = false;
  std::unique_ptr<TADSVariables> FParams;
  // The text the engine got last, and whether it got it as 8-bit text.
  String FSQL;
  bool FSQL8 = false;
};

class TADSColumnDef;

// A result set or a table of the engine. The cursor closes its handle when freed.
class TADSCursor : public TADSHandle {
  QX_CLASS(TADSCursor, TADSHandle)
 public:
  // A result set of a statement (its connection traces) or of another handle object's connection.
  TADSCursor(TADSHandle* AObj, ADSHANDLE AHandle, TObject* AOwningObj);
  // A result set of the library alone (the server search): no connection, never traced.
  TADSCursor(TADSLib* ALib, ADSHANDLE AHandle, TObject* AOwningObj);
  ~TADSCursor() override;

  void UpdateFieldsNum();
  UNSIGNED16 GetFieldCount() const { return FColumnDefsCount; }
  // One variable per field: position, name, type.
  void AddColumns();
  std::unique_ptr<TADSColumnDef> ColumnDefs(int AIndex);
  TADSVariables& GetColumns() { return *FColumns; }
  TADSStatement* GetStmt() const { return FStmt; }

  bool GetBOF();
  bool GetEOF();
  UNSIGNED32 GetCacheRecords() const { return FCacheRecords; }
  void SetCacheRecords(UNSIGNED32 AValue);
  UNSIGNED32 GetRecordCount();
  // The engine's answer for an open handle, else the stored value.
  TADSTableType GetTableType();
  UNSIGNED16 GetCharType();
  TADSLockType GetLockType();
  UNSIGNED16 GetCheckRights();

  void Close();
  // Moves and, while tracing, dumps the record reached (never a position outside the records).
  void Skip(SIGNED32 ACount);
  void Top();
  void Bottom();
  UNSIGNED32 GetRecNo();
  void SetRecNo(UNSIGNED32 AValue);

  // The key's columns; empty for a table without a key.
  AnsiString GetKeyColumns();
  TDateTime GetLastUpdate();
  void Append();
  void Delete();
  void Recall();
  void Post();
  bool IsDeleted();
  // 0: the current record.
  void Lock(UNSIGNED32 ARecNo);
  void UnLock(UNSIGNED32 ARecNo);
  void CopyTable(const AnsiString& AFile, UNSIGNED16 AFilterOptions);
  void EnableEncryption(const AnsiString& APassword);
  // The trace of the current record: "Fetched", each column, "Fetched".
  void DumpColumns();

 protected:
  TADSStatement* FStmt = nullptr;
  std::unique_ptr<TADSVariables> FColumns;
  UNSIGNED32 FCacheRecords = 0;
  UNSIGNED16 FColumnDefsCount = 0;
  UNSIGNED16 FCharType = 1;
  UNSIGNED16 FCheckRights = 2;
  TADSLockType FLockType = TADSLockType::ltProprietary;
  TADSTableType FTableType = TADSTableType::ttDefault;

 protected:
  // A call on the table handle alone, traced and checked.
  void OnTable(TAdsCloseTable AEntry, const char16_t* ACall);

 private:
  // Reads the field count of a handle given at creation; a failure closes the handle.
  void Opened();
  void Moved(bool ADump);
  bool Flag(TAdsAtBOF AEntry, const char16_t* ACall, const char16_t* AArg);
  UNSIGNED16 TableWord(TAdsGetTableType AEntry, const char16_t* ACall, const char16_t* AArg);
};

// The description of one field of a cursor, read when made.
class TADSColumnDef : public TObject {
  QX_CLASS(TADSColumnDef, TObject)
 public:
  TADSColumnDef(TADSCursor* ACursor, int AIndex);

  UNSIGNED32 GetPosition() const { return FPosition; }
  UNSIGNED32 GetLength() const { return FLength; }
  const AnsiString& GetName() const { return FName; }
  UNSIGNED16 GetFieldType() const { return FFieldType; }
  UNSIGNED16 GetPrecision() const { return FPrecision; }
  UNSIGNED16 GetScale() const { return FScale; }
  UNSIGNED16 GetMemoType() const { return FMemoType; }

 private:
  UNSIGNED32 FPosition;
  UNSIGNED32 FLength = 0;
  AnsiString FName;
  UNSIGNED16 FFieldType = 0;
  UNSIGNED16 FPrecision = 0;
  UNSIGNED16 FScale = 0;
  UNSIGNED16 FMemoType = 0;
};

// ---------------------------------------------------------------------------------------------
// Values

// Engine field types.
constexpr UNSIGNED16 ADS_TYPE_UNKNOWN = 0, ADS_LOGICAL = 1, ADS_NUMERIC = 2, ADS_DATE = 3, ADS_STRING = 4,
                     ADS_MEMO = 5, ADS_BINARY = 6, ADS_IMAGE = 7, ADS_VARCHAR = 8, ADS_COMPACTDATE = 9,
                     ADS_DOUBLE = 10, ADS_INTEGER = 11, ADS_SHORTINT = 12, ADS_TIME = 13, ADS_TIMESTAMP = 14,
                     ADS_AUTOINC = 15, ADS_RAW = 16, ADS_CURDOUBLE = 17, ADS_MONEY = 18, ADS_LONGLONG = 19,
                     ADS_CISTRING = 20, ADS_ROWVERSION = 21, ADS_MODTIME = 22, ADS_VARCHAR_FOX = 23,
                     ADS_VARBINARY_FOX = 24, ADS_SYSTEM_FIELD = 25, ADS_NCHAR = 26, ADS_NVARCHAR = 27,
                     ADS_NMEMO = 28, ADS_FOXGENERAL = 51, ADS_FOXPICTURE = 52;

// The error of a field whose engine type the driver cannot move (a type code the engine answers
// that the driver does not know, or an engine without the calls the type needs), and of a value
// longer than the buffer its reader gave.
constexpr int C_QXADSFieldTypeNotSupported = 1801;
constexpr int C_QXADSValueTooLong = 1802;
constexpr int C_QXADSMetaRowTooShort = 1803;

class TADSBLOBStream;

// One value: a field of a cursor's current record, or a parameter of a statement, referred to by
// name or by position. Values move through the caller's buffer, in the library's value layouts.
class TADSVariable : public TObject {
  QX_CLASS(TADSVariable, TObject)
 public:
  TADSVariable(TADSVariables* AVars, TADSHandle* AObj);

  const AnsiString& GetName() const { return FName; }
  // The field is referred to by this name from now on.
  void SetName(const AnsiString& AValue);
  // The 1-based field number, or 0 when referred to by name.
  UNSIGNED16 GetPosition() const { return FPosition; }
  void SetPosition(UNSIGNED16 AValue);
  UNSIGNED16 GetValueType() const { return FValueType; }
  void SetValueType(UNSIGNED16 AValue) { FValueType = AValue; }
  bool GetIsImage() const { return FIsImage; }
  void SetIsImage(bool AValue) { FIsImage = AValue; }

  bool GetIsNull();
  void Clear();
  // Reads the value into ABuffer (ASize bytes; the value's size out, in characters for strings);
  // false for a value that reads as null (an empty string under the string rules).
  bool GetData(void* ABuffer, UNSIGNED32& ASize);
  // Writes ASize bytes (characters for strings) of ABuffer; none: Clear.
  void SetData(const void* ABuffer, UNSIGNED32 ASize);
  UNSIGNED32 GetDataLength();
  AnsiString GetAsString();
  void SetAsString(const AnsiString& AValue);
  // A stream over this binary or memo value; the caller frees it.
  std::unique_ptr<TADSBLOBStream> CreateBlobStream();

  // Texts of the traced rows; a value of a type the driver cannot read is "<unsupported type>".
  String DumpLabel() const;
  String DumpSQLDataType() const;
  String DumpValue();

  // The engine's field argument: taken from the name at each call, since the name's text moves
  // when the name is set again (or the variable moves in its list).
  ADSFIELD Field() const;

 private:
  bool Trims() const;
  bool EmptyIsNull() const;
  [[noreturn]] void NotSupported() const;
  [[noreturn]] void TooLong(UNSIGNED32 ALength, UNSIGNED32 ARoom) const;
  [[noreturn]] void OutOfRange(const String& AValue) const;
  // The length of a text or byte value by the engine's call for its type.
  UNSIGNED32 TextLength(bool AMemo, bool AWide);
  // A text (C: 8-bit or UTF-16 unit) or byte value (of a memo when AMemo) read with AEntry into
  // ABuffer of ARoom units; ARules: the string rules apply (else the bytes as read). Answers the
  // units read. The value's length is asked for only when the buffer proves too small.
  template <class C, class TEntry>
  UNSIGNED32 ReadText(TEntry AEntry, C* ABuffer, UNSIGNED32 ARoom, bool AMemo, bool ARules);
  template <class C>
  bool GetString(void* ABuffer, UNSIGNED32& ASize, bool AMemo);
  template <class C>
  void SetString(const C* AText, UNSIGNED32 ASize);
  // The whole value as text (or bytes) for a trace; false when it reads as null.
  template <class C>
  bool DumpText(std::basic_string<C>& AText);

  TADSHandle* FObj;
  TADSVariables* FVars;
  UNSIGNED16 FPosition = 0;
  UNSIGNED16 FValueType = ADS_STRING;
  bool FIsImage = false;
  AnsiString FName;
  // A text the engine could not give whole in the caller's buffer is read here once more.
  std::vector<UNSIGNED8> FScratch;
};

// The owned values of a statement (its parameters) or of a cursor (its columns).
class TADSVariables : public TObject {
  QX_CLASS(TADSVariables, TObject)
 public:
  // AStmt: the statement whose string options apply (none: trimmed, empty is null); AObj: the object
  // whose handle the values' calls use.
  TADSVariables(TADSStatement* AStmt, TADSHandle* AObj) : FStmt(AStmt), FObj(AObj) {}

  int GetCount() const { return static_cast<int>(FList.size()); }
  // Frees the surplus from the end, or appends new variables.
  void SetCount(int AValue);
  TADSVariable* Items(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }
  TADSVariable* Add();
  void Clear() { FList.clear(); }
  // The first variable of that name (any case), or none; VarByName asserts that there is one.
  TADSVariable* FindVar(const AnsiString& AName) const;
  TADSVariable* VarByName(const AnsiString& AName) const;
  TADSStatement* GetStmt() const { return FStmt; }

 private:
  TADSStatement* FStmt;
  TADSHandle* FObj;
  std::vector<std::unique_ptr<TADSVariable>> FList;
};

// A binary or memo value read and written in pieces, as any stream: a value written in several
// Writes is their bytes in order, a seek from the end adds the offset to the value's length.
class TADSBLOBStream : public TStream {
  QX_CLASS(TADSBLOBStream, TStream)
 public:
  explicit TADSBLOBStream(TADSVariable* AVariable, TADSHandle* AObj) : FObj(AObj), FVariable(AVariable) {}

  using TStream::Seek;
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  // The value from the file's bytes, and back.
  void LoadFromFile(const String& AFileName);
  void SaveToFile(const String& AFileName);

 private:
  UNSIGNED16 BinaryType() const { return FVariable->GetIsImage() ? ADS_IMAGE : ADS_BINARY; }

  TADSHandle* FObj;
  TADSVariable* FVariable;
  int64_t FPosition = 0;
};

// ---------------------------------------------------------------------------------------------
// Tables and the data dictionary

// One table opened or created by name, without SQL, and the engine's maintenance of it. A table
// object is reused for another table by Close, new settings and Open.
class TADSTable : public TADSCursor {
  QX_CLASS(TADSTable, TADSCursor)
 public:
  TADSTable(TADSConnection* AConn, TObject* AOwningObj);

  const AnsiString& GetTableName() const { return FTableName; }
  void SetTableName(const AnsiString& AValue) { FTableName = AValue; }
  const AnsiString& GetAlias() const { return FAlias; }
  void SetAlias(const AnsiString& AValue) { FAlias = AValue; }
  // The engine's open options (1: exclusive).
  UNSIGNED32 GetOptions() const { return FOptions; }
  void SetOptions(UNSIGNED32 AValue) { FOptions = AValue; }
  UNSIGNED16 GetMemoSize() const { return FMemoSize; }
  void SetMemoSize(UNSIGNED16 AValue) { FMemoSize = AValue; }
  // What the next Open or CreateTable uses.
  void SetTableType(TADSTableType AValue) { FTableType = AValue; }
  void SetCharType(UNSIGNED16 AValue) { FCharType = AValue; }
  void SetLockType(TADSLockType AValue) { FLockType = AValue; }
  void SetCheckRights(UNSIGNED16 AValue) { FCheckRights = AValue; }

  void Open();
  // Callers check that the engine has the entry.
  void Open101();
  // AFields: the engine's field list ("name,type[,length[,decimals]];..."). Open afterwards.
  void CreateTable(const AnsiString& AFields, UNSIGNED16 AMemoSize);
  void Pack();
  void Zap();
  void RecallAll();
  void Reindex();
  void Encrypt();
  void Decrypt();
  void CreateIndex(const AnsiString& AFileName, const AnsiString& ATag, const AnsiString& AKeyExpr,
                   const AnsiString& ACondition, const AnsiString& AWhile, UNSIGNED32 AOptions);

 private:
  AnsiString FTableName;
  AnsiString FAlias;
  UNSIGNED32 FOptions = 0;
  UNSIGNED16 FMemoSize = 0;
};

// The data dictionary of a connection: whether there is one, and its properties. Lives as long as
// its physical connection and is freed before the connection wrapper.
class TADSDictionary : public TADSHandle {
  QX_CLASS(TADSDictionary, TADSHandle)
 public:
  explicit TADSDictionary(TADSConnection* AConnection);

  // False for a connection to a folder of free tables.
  bool GetHasDictionary() const { return FHasDictionary; }

  AnsiString GetString(UNSIGNED16 AID);
  UNSIGNED16 GetWord(UNSIGNED16 AID);
  UNSIGNED32 GetLongWord(UNSIGNED16 AID);
  void SetString(UNSIGNED16 AID, const AnsiString& AValue);
  void SetWord(UNSIGNED16 AID, UNSIGNED16 AValue);
  void SetLongWord(UNSIGNED16 AID, UNSIGNED32 AValue);

#define QX_ADS_DD_PROPERTIES(X)                                                                                    \
  X(Comment, 1, String, AnsiString) X(UserDefinedProp, 3, String, AnsiString) X(DefaultTablePath, 100, String, AnsiString) \
  X(TempTablePath, 102, String, AnsiString) X(LoginRequired, 103, Word, UNSIGNED16)                               \
  X(VerifyAccessRights, 104, Word, UNSIGNED16) X(EncryptTablePassword, 105, String, AnsiString)                   \
  X(EncryptNewTable, 106, Word, UNSIGNED16) X(VersionMajor, 111, String, AnsiString)                              \
  X(VersionMinor, 112, String, AnsiString) X(LoginsDisabled, 113, Word, UNSIGNED16)                               \
  X(LoginsDisabledErrStr, 114, String, AnsiString) X(FtsDelimiters, 115, String, AnsiString)                      \
  X(FtsNoise, 116, String, AnsiString) X(FtsDropChars, 117, String, AnsiString)                                   \
  X(FtsConditionalChars, 118, String, AnsiString) X(Encrypted, 119, Word, UNSIGNED16)                             \
  X(EncryptIndexes, 120, Word, UNSIGNED16) X(EncryptCommunication, 122, Word, UNSIGNED16)                         \
  X(DataEncryptType, 126, LongWord, UNSIGNED32)
#define QX_ADS_DD_ACCESSORS(AName, AID, AKind, AType)                      \
  AType Get##AName() { return Get##AKind(AID); }                           \
  void Set##AName(const AType& AValue) { Set##AKind(AID, AValue); }
  QX_ADS_DD_PROPERTIES(QX_ADS_DD_ACCESSORS)
#undef QX_ADS_DD_ACCESSORS

 private:
  // The value as traces show it: the table password never.
  static bool Secret(UNSIGNED16 AID) { return AID == 105; }
  UNSIGNED32 Get(UNSIGNED16 AID, void* ABuffer, UNSIGNED16& ALength);
  void Set(UNSIGNED16 AID, const void* AValue, UNSIGNED16 ALength, const String& AShown);

  bool FHasDictionary = false;
};

// The start-up of the unit: the storable native exception.
void QXPhysADSWrapperInitialize();

}  // namespace Quonix
