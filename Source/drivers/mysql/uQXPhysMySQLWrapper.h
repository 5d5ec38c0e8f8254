// The object layer over the MySQL client library. Everything the driver does with the client goes
// through these classes:
//   TMySQLLib              the client library, loaded at run time: its version, its entry points
//                          and, for the embedded-server build, the server it starts and ends
//   TMySQLSession          one client handle: connecting, statements, results, character set,
//                          database, the server's messages, aborting a statement from a second
//                          connection
//   TMySQLResult           one result set of a statement
//   TQXMySQLError          one error item with the SQLSTATE
//   EMySQLNativeException  a client or server failure turned into the library's DB-engine exception
//
// Every client call the session makes is reported, while it traces, as a vendor event named after
// the call, with name/value pairs of its arguments; the password travels only as "***".
//
// Threads: a session and its results are used by one thread at a time (the physical connection's
// lock), except KillQuery, which another thread calls while a statement runs; the library object
// is shared by all sessions of the driver and read-only while it is loaded.
#pragma once

#include <memory>

#include "RtlClasses.h"
#include "uQXPhysMySQLCli.h"
#include "uQXPhysWrapperBase.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TMySQLResult;

// ---------------------------------------------------------------------------------------------
// The client library

// The client's entry points, each typed after its prototype in the client header and named after
// the function it is bound to, in binding order. All are null while nothing is loaded; the version
// and embedded conditions of TMySQLLib::LoadEntries leave some null, and callers test those first.
struct TMySQLEntries {
  decltype(&mysql_num_fields) Fmysql_num_fields = nullptr;
  decltype(&mysql_fetch_field_direct) Fmysql_fetch_field_direct = nullptr;
  decltype(&mysql_affected_rows) Fmysql_affected_rows = nullptr;
  decltype(&mysql_insert_id) Fmysql_insert_id = nullptr;
  decltype(&mysql_errno) Fmysql_errno = nullptr;
  decltype(&mysql_error) Fmysql_error = nullptr;
  decltype(&mysql_sqlstate) Fmysql_sqlstate = nullptr;              // 4.1.1 on
  decltype(&mysql_warning_count) Fmysql_warning_count = nullptr;    // 4.1.1 on
  decltype(&mysql_info) Fmysql_info = nullptr;
  decltype(&mysql_character_set_name) Fmysql_character_set_name = nullptr;          // optional
  decltype(&mysql_get_character_set_info) Fmysql_get_character_set_info = nullptr;  // 5.0.10 on
  decltype(&mysql_set_character_set) Fmysql_set_character_set = nullptr;            // 5.0.7 on
  decltype(&mysql_init) Fmysql_init = nullptr;
  decltype(&mysql_ssl_set) Fmysql_ssl_set = nullptr;                // 4.0 on, not embedded
  decltype(&mysql_get_ssl_cipher) Fmysql_get_ssl_cipher = nullptr;  // optional, not embedded
  TPrcmysql_connect Fmysql_connect = nullptr;                       // before 4.0, not embedded
  decltype(&mysql_real_connect) Fmysql_real_connect = nullptr;
  decltype(&mysql_close) Fmysql_close = nullptr;
  decltype(&mysql_select_db) Fmysql_select_db = nullptr;
  decltype(&mysql_real_query) Fmysql_real_query = nullptr;
  decltype(&mysql_kill) Fmysql_kill = nullptr;
  decltype(&mysql_ping) Fmysql_ping = nullptr;
  decltype(&mysql_stat) Fmysql_stat = nullptr;
  decltype(&mysql_get_server_info) Fmysql_get_server_info = nullptr;
  decltype(&mysql_get_client_info) Fmysql_get_client_info = nullptr;
  decltype(&mysql_get_host_info) Fmysql_get_host_info = nullptr;
  decltype(&mysql_get_proto_info) Fmysql_get_proto_info = nullptr;
  decltype(&mysql_list_processes) Fmysql_list_processes = nullptr;
  decltype(&mysql_store_result) Fmysql_store_result = nullptr;
  decltype(&mysql_use_result) Fmysql_use_result = nullptr;
  decltype(&mysql_options) Fmysql_options = nullptr;
  decltype(&mysql_free_result) Fmysql_free_result = nullptr;
  decltype(&mysql_fetch_row) Fmysql_fetch_row = nullptr;
  decltype(&mysql_fetch_lengths) Fmysql_fetch_lengths = nullptr;
  decltype(&mysql_escape_string) Fmysql_escape_string = nullptr;
  decltype(&mysql_real_escape_string) Fmysql_real_escape_string = nullptr;  // optional
  decltype(&mysql_thread_safe) Fmysql_thread_safe = nullptr;                // optional
  decltype(&mysql_more_results) Fmysql_more_results = nullptr;              // 4.1.1 on
  decltype(&mysql_next_result) Fmysql_next_result = nullptr;                // 4.1.1 on
  decltype(&mysql_server_init) Fmysql_server_init = nullptr;                // embedded only
  decltype(&mysql_server_end) Fmysql_server_end = nullptr;                  // optional for the client
  decltype(&mysql_thread_init) Fmysql_thread_init = nullptr;                // optional, embedded only
  decltype(&mysql_thread_end) Fmysql_thread_end = nullptr;                  // optional, embedded only
  decltype(&mysql_thread_id) Fmysql_thread_id = nullptr;
  // The client's interface version, and the handle's state (its current database, the server's
  // status flags), as clients that have it report them; optional: without it the loader takes
  // mysql_get_client_info's version and the session answers from what it knows itself.
  decltype(&mariadb_get_infov) Fmariadb_get_infov = nullptr;
  // Whether the last statement has a result set to read; optional: without it a statement's
  // warnings are read only when the client reports none.
  decltype(&mysql_field_count) Fmysql_field_count = nullptr;
  // Prepared statements and their binary result rows (4.1.1 on, all optional: without any of
  // them results are read as text).
  decltype(&mysql_stmt_init) Fmysql_stmt_init = nullptr;
  decltype(&mysql_stmt_prepare) Fmysql_stmt_prepare = nullptr;
  decltype(&mysql_stmt_param_count) Fmysql_stmt_param_count = nullptr;
  decltype(&mysql_stmt_result_metadata) Fmysql_stmt_result_metadata = nullptr;
  decltype(&mysql_stmt_execute) Fmysql_stmt_execute = nullptr;
  decltype(&mysql_stmt_store_result) Fmysql_stmt_store_result = nullptr;
  decltype(&mysql_stmt_bind_result) Fmysql_stmt_bind_result = nullptr;
  decltype(&mysql_stmt_fetch) Fmysql_stmt_fetch = nullptr;
  decltype(&mysql_stmt_fetch_column) Fmysql_stmt_fetch_column = nullptr;
  decltype(&mysql_stmt_close) Fmysql_stmt_close = nullptr;
  decltype(&mysql_stmt_errno) Fmysql_stmt_errno = nullptr;
  decltype(&mysql_stmt_error) Fmysql_stmt_error = nullptr;
  decltype(&mysql_stmt_sqlstate) Fmysql_stmt_sqlstate = nullptr;
  decltype(&mysql_stmt_free_result) Fmysql_stmt_free_result = nullptr;
  // Parameters bound in typed buffers, as arrays where the client takes an array size (optional:
  // without them every parameter travels as a literal of the statement text).
  decltype(&mysql_stmt_attr_set) Fmysql_stmt_attr_set = nullptr;
  decltype(&mysql_stmt_bind_param) Fmysql_stmt_bind_param = nullptr;
  decltype(&mysql_stmt_affected_rows) Fmysql_stmt_affected_rows = nullptr;
  decltype(&mysql_stmt_insert_id) Fmysql_stmt_insert_id = nullptr;

  // Every entry of the prepared statements is bound.
  bool HasStatements() const {
    return Fmysql_stmt_init && Fmysql_stmt_prepare && Fmysql_stmt_param_count && Fmysql_stmt_result_metadata &&
           Fmysql_stmt_execute && Fmysql_stmt_store_result && Fmysql_stmt_bind_result && Fmysql_stmt_fetch &&
           Fmysql_stmt_fetch_column && Fmysql_stmt_close && Fmysql_stmt_errno && Fmysql_stmt_error &&
           Fmysql_stmt_sqlstate && Fmysql_stmt_free_result;
  }
  // The prepared statements and their parameter binding are bound.
  bool HasParamBinding() const {
    return HasStatements() && Fmysql_stmt_attr_set && Fmysql_stmt_bind_param && Fmysql_stmt_affected_rows &&
           Fmysql_stmt_insert_id;
  }
};

// The client library. The driver creates one with itself, loads it when it is first employed and
// unloads it when the driver unloads.
class TMySQLLib : public TQXLibrary, public TMySQLEntries {
  QX_CLASS(TMySQLLib, TQXLibrary)
 public:
  // The libraries tried, in this order, when the driver definition names none: the client, then
  // the embedded-server build.
  static constexpr const char16_t* C_MySQLLib = u"libmariadb.so.3";
  static constexpr const char16_t* C_MySQLEmbLib = u"libmariadbd.so.19";
  // The oldest client version the driver works with (3.20).
  static constexpr int64_t C_MySQLMinVersion = 320000000;

  // AOwningObj: the object errors of loading are reported for (the driver passes the manager).
  explicit TMySQLLib(TObject* AOwningObj);
  ~TMySQLLib() override;

  // Loads AVendorLib, else the default candidates: from AVendorHome's "lib" folder when a home
  // is given and the name has no folder of its own, else through the system's search. Binds the
  // entries after the client's version; for the embedded build starts the server with AEmbArgs
  // and AEmbGrps (";"-separated lists). Error 314 when nothing loads, 1101 for a client older
  // than 3.20, 315 naming every missing required entry, 1104 when the embedded server does not
  // start; after a failure nothing stays loaded.
  void Load(const String& AVendorHome, const String& AVendorLib, const String& AEmbArgs, const String& AEmbGrps);
  // Ends the embedded server when it was started, then frees the library; every entry is null.
  void Unload() override;

  // The embedded server: started with the program name "server" and the items of AArgs as its
  // arguments and the items of AGroups (none: no list) as the option groups it reads. Error 1104
  // when it does not start.
  void InitEmbedded(const String& AArgs, const String& AGroups);
  void EndEmbedded();

  // The loaded file is the embedded-server build; its server has been started.
  bool GetMySQLEmbedded() const { return FMySQLEmbedded; }
  bool GetMySQLEmbeddedInit() const { return FMySQLEmbeddedInit; }

  // Whether a library file is an embedded-server build: its name, without the folder and without
  // ".so" and its version numbers (or another extension), ends in "d" ("libmariadbd.so.19",
  // "libmysqld.dll"). A name without an extension is not.
  static bool IsEmbeddedName(const String& AFileName);

 protected:
  void GetLibraryInfo() override;
  void LoadEntries() override;

 private:
  template <class F>
  void Bind(F& AEntry, const char16_t* AName, bool ARequired) {
    AEntry = reinterpret_cast<F>(GetProc(AName, ARequired));
  }

  bool FMySQLEmbedded = false;
  bool FMySQLEmbeddedInit = false;
};

// ---------------------------------------------------------------------------------------------
// Native errors

// One error item of a MySQL failure: the base item and the five-character SQLSTATE (empty for
// clients without it).
class TQXMySQLError : public TQXDBErrorOwnFields<TQXMySQLError> {
  QX_CLASS_META(TQXMySQLError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBErrorOwnFields::TQXDBErrorOwnFields;

  // In storage after the base fields: "SQLState".
  static const std::vector<TQXDBErrorField<TQXMySQLError>>& OwnFields();

  const String& GetSQLState() const { return FSQLState; }
  void SetSQLState(const String& AValue) { FSQLState = AValue; }

 private:
  String FSQLState;
};

// A MySQL failure or the messages of a statement: code 1100, a message that starts with
// "[Quonix][Phys][MySQL]", items of class TQXMySQLError. Stored as "MySQLNativeException".
class EMySQLNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(EMySQLNativeException, EQXDBEngineException)
 public:
  EMySQLNativeException();
  // The prefix, a blank and AMessage.
  explicit EMySQLNativeException(const String& AMessage);

  TQXDBErrorClass GetErrorClass() const override { return TQXMySQLError::StaticClass(); }
  TQXMySQLError* GetMySQLErrors(int AIndex) const { return static_cast<TQXMySQLError*>(GetErrors(AIndex)); }
};

// The layers of the driver's errors ("Phys", "MySQL").
const TQXStringArray& MySQLLayers();

// The error of a character set whose texts cannot be converted on this system.
constexpr int C_QXMySQLCharsetNotSupported = 1107;
// The system's converter name of a session character set (empty for the UTF-8 sets, binary and
// names of no set the driver knows); raises C_QXMySQLCharsetNotSupported on behalf of AInitiator
// for a set of the driver's list the system cannot convert.
String QXMySQLCharsetSystemName(const String& ACharset, TObject* AInitiator);

// The kind and the object name of native error AErrorNo with message AMessage: the object name
// (the text between the message's first two single quotes) only for objects that do not exist.
TQXCommandExceptionKind MySQLErrorKind(unsigned AErrorNo, const String& AMessage, String& AObjName);

// Where in ACommandText the server's syntax error (1064) AMessage points: the 1-based position of
// the quoted fragment after "to use near '" (or "syntax near '"; at the text's end when the text
// ends with it, else its first occurrence; its line ends as quoted or as CR LF), else the start
// of the line the message names after "at line" (from line 2 on; lines end at CR LF, CR or LF);
// 0 when it cannot be told, -1 when the message quotes no fragment. A fragment that starts with
// "?" sets AKind to ekInvalidParams.
int MySQLSyntaxErrorOffset(const String& AMessage, const String& ACommandText, TQXCommandExceptionKind& AKind);

// ---------------------------------------------------------------------------------------------
// Session

class TMySQLSession : public TObject, public TQXPhysWrapperEnv {
  QX_CLASS(TMySQLSession, TObject)
 public:
  // A session that makes its handle in Init. AOwningObj (the physical connection) is the object
  // errors are raised for and traces are sent from.
  TMySQLSession(TMySQLLib* ALib, TObject* AOwningObj);
  // A session over an existing handle, which it never closes; a null handle: as above.
  TMySQLSession(TMySQLLib* ALib, MYSQL* ApMySQL, TObject* AOwningObj);
  ~TMySQLSession() override;

  // Makes the handle (sessions that own theirs).
  void Init();
  // SSL settings for the next connect (empty texts are no setting); kept for KillQuery.
  void SSLInit(const RawByteString& AKey, const RawByteString& ACert, const RawByteString& ACa,
               const RawByteString& ACapath, const RawByteString& ACipher);
  // mysql_options with the option and its value (no result check). The time-outs are kept for
  // KillQuery.
  void SetOptions(mysql_option AOption, const void* AValue);
  // Connects; a failure raises (the handle stays made, not connected).
  void Connect(const RawByteString& AHost, const RawByteString& AUser, const RawByteString& APasswd,
               const RawByteString& ADB, unsigned APort, unsigned long AClientFlag);
  // Closes an own handle (a foreign one is only forgotten); drops the messages and wipes the
  // kept password.
  void Disconnect();
  void Ping();
  // Ends the statement this session runs (from another thread), through a second, short-lived
  // connection with the same connect values, SSL settings and time-outs.
  void KillQuery();

  // Sends a statement; AInitiator (the command or the connection, else the owning object) is the
  // object its error is raised for, and a command locates syntax errors in its text.
  void Query(const String& ACmd, TObject* AInitiator = nullptr);
  void Query(const RawByteString& ACmd, TObject* AInitiator = nullptr);
  // The same for a statement that holds a secret (a password literal): ASecret, wherever it
  // appears, is "***" in the trace and in the error raised.
  void Query(const RawByteString& ACmd, TObject* AInitiator, const RawByteString& ASecret);
  // The statement's result set, owned by the caller; null when it has none.
  std::unique_ptr<TMySQLResult> StoreResult();
  std::unique_ptr<TMySQLResult> UseResult();
  bool MoreResults();
  // Moves to the next result; false when there is none.
  bool NextResult();
  // The server says more results follow the current one.
  bool GetHasMoreResults();

  uint64_t GetAffectedRows();
  unsigned GetWarningCount();
  uint64_t GetInsert_ID();
  // Escapes AFrom (ALength bytes) into ATo, which holds 2 * ALength + 1 bytes; answers the length
  // written. ASecret: the texts are "***" in the trace (a password).
  unsigned long EscapeString(char* ATo, const char* AFrom, unsigned long ALength, bool ASecret = false);

  String GetServerInfo();
  String GetClientInfo();
  String GetHostInfo();
  String GetSSLCipher();
  // The current database: the client's, else the one given at connect or by SetDB.
  RawByteString GetDB();
  void SetDB(const RawByteString& AValue);
  RawByteString GetCharacterSetName();
  // Switches the connection's character set; a failure is silent and changes nothing. Every utf8
  // name (utf8, utf8mb3, utf8mb4) makes the encoder UTF-8, any other ANSI.
  void SetCharacterSetName(const RawByteString& AValue);
  void GetCharacterSetInfo(MY_CHARSET_INFO& AInfo);
  // The server runs a prepared statement over arrays of parameters in one request (its extended
  // capabilities, as a client that reports them says).
  bool GetBulkOperations();

  // Raises the native exception of a failed call: AResult 0 is success; -1 stands for a null
  // pointer, a failure only when the client reports an error number.
  void Check(int AResult = -1, TObject* AInitiator = nullptr);
  // Raises; returns only when the initiator's error handler cleared the error.
  void ProcessError(unsigned AErrorNo, TObject* AInitiator);
  // The same for an error of AErrorNo with the client's message and SQLSTATE texts (a prepared
  // statement's own).
  void RaiseError(unsigned AErrorNo, const char* AMessage, const char* ASQLState, TObject* AInitiator);

  // The messages of the last statement (its info text and, with ServerOutput, its warnings); null
  // when there are none.
  EMySQLNativeException* GetInfo() const { return FInfo.get(); }
  void ClearInfo() { FInfo.reset(); }
  bool GetServerOutput() const { return FServerOutput; }
  void SetServerOutput(bool AValue) { FServerOutput = AValue; }

  TMySQLLib* GetLib() const { return FLib; }
  MYSQL* GetMySQL() const { return FPMySQL; }
  // A number no other session object of the process has had: what a statement of the session
  // keeps to tell, with the session object gone, that it belonged to another.
  uint64_t GetSerial() const { return FSerial; }
  TQXBuffer& GetBuffer() { return FBuffer; }
  TQXEncoder& GetEncoder() { return FEncoder; }
  // The server's version (of ServerInfo) and the client's (the library's Version).
  int64_t GetServerVersion() const { return FServerVersion; }
  int64_t GetClientVersion() const { return FClientVersion; }
  const RawByteString& GetHost() const { return FHost; }
  const RawByteString& GetUser() const { return FUser; }
  unsigned GetPort() const { return FPort; }
  unsigned long GetFlags() const { return FFlags; }

 protected:
  // One message of the last statement: AKind (the server's level word, or "Info") is the item's
  // object name.
  void SetInfo(const String& AMessage, const String& AKind, int ACode);
  // The statement's warnings (SHOW WARNINGS) as messages; a failure to read them is ignored.
  void ReadServerOutput();
  // A client text as the program's text.
  String Decode(const char* AText) const;
  // The same, with the secret of the running statement masked.
  String DecodeMasked(const char* AText) const;

  TMySQLLib* FLib;
  MYSQL* FPMySQL = nullptr;
  bool FOwnPMySQL = true;
  TQXBuffer FBuffer;
  TQXEncoder FEncoder{&FBuffer};
  uint64_t FSerial;
  RawByteString FCurrDB;
  std::unique_ptr<EMySQLNativeException> FInfo;
  RawByteString FCharsetName;
  int64_t FServerVersion = 0;
  int64_t FClientVersion = 0;
  RawByteString FPwd;
  unsigned FPort = 0;
  RawByteString FHost;
  RawByteString FUser;
  unsigned long FFlags = 0;
  bool FServerOutput = false;
  // While a statement with a secret runs: the secret, masked in the texts of its errors.
  RawByteString FSecret;
  // What KillQuery's connection repeats: the SSL settings (when set) and the time-outs (0: not set).
  bool FSSLSet = false;
  RawByteString FSSLKey, FSSLCert, FSSLCa, FSSLCapath, FSSLCipher;
  unsigned FConnectTimeout = 0, FReadTimeout = 0, FWriteTimeout = 0;
};

// ---------------------------------------------------------------------------------------------
// Result sets

// What a column descriptor says of its column, read from the client header's own MYSQL_FIELD
// (whatever the client's version: the header describes the structure of the library it ships
// with). Texts point into the result and stay valid while it lives; Length is the larger of the
// declared and the longest fetched length.
struct TMySQLFieldInfo {
  const char* Name = nullptr;
  const char* SrcName = nullptr;
  const char* Table = nullptr;
  const char* DB = nullptr;
  enum_field_types Type = MYSQL_TYPE_NULL;
  unsigned long Length = 0;
  unsigned Flags = 0;
  unsigned Decimals = 0;
  unsigned CharsetNr = 0;
};

// The view of one column descriptor of a result; the result re-points it for every column.
class TMySQLField : public TObject {
  QX_CLASS(TMySQLField, TObject)
 public:
  explicit TMySQLField(TMySQLResult* AResult) : FResult(AResult) {}
  void GetInfo(TMySQLFieldInfo& AInfo) const;

 private:
  friend class TMySQLResult;
  TMySQLResult* FResult;
  const MYSQL_FIELD* FpFld = nullptr;
};

// One result set of a statement; frees the client's result when destroyed.
class TMySQLResult : public TObject {
  QX_CLASS(TMySQLResult, TObject)
 public:
  // AUsed: the rows stream in from the server as they are fetched (UseResult).
  TMySQLResult(TMySQLSession* ASession, MYSQL_RES* AResult, bool AUsed)
      : FSession(ASession), FCursor(AResult), FUsed(AUsed) {}
  ~TMySQLResult() override;

  unsigned GetFieldCount();
  // The descriptor of column AIndex; the view returned before is re-pointed.
  TMySQLField* GetFields(unsigned AIndex);
  // The next row; false after the last one. A used result that fails while reading raises.
  // ARowIndex only names the row in the trace.
  bool Fetch(int64_t ARowIndex = 0);
  // Column AIndex of the current row: its text and length; false for NULL.
  bool GetData(unsigned AIndex, const char*& AData, unsigned long& ALen) const;
  // The current row to the monitor (event kind ekCmdDataOut), each column's text cut at 1024
  // bytes.
  void DumpColumns(int64_t ARowIndex);

  MYSQL_RES* GetCursor() const { return FCursor; }
  TMySQLSession* GetSession() const { return FSession; }
  // The rows stream in from the server: the session can run nothing else until it is freed.
  bool GetUsed() const { return FUsed; }

 private:
  TMySQLSession* FSession;
  MYSQL_RES* FCursor;
  bool FUsed;
  MYSQL_ROW FpRow = nullptr;
  unsigned long* FpLengths = nullptr;
  std::unique_ptr<TMySQLField> FField;
};

// ---------------------------------------------------------------------------------------------
// Prepared statements

// One prepared statement of a session whose result rows arrive in binary form into buffers the
// caller binds; closed when destroyed (rows not read are passed over). A statement may outlive
// its session object: Orphan then frees it.
class TMySQLStatement : public TObject {
  QX_CLASS(TMySQLStatement, TObject)
 public:
  // A new statement handle of the session; the client's entries must all be bound
  // (TMySQLLib::HasStatements).
  explicit TMySQLStatement(TMySQLSession* ASession);
  ~TMySQLStatement() override;

  // Prepares ASQL; false, raising nothing, when the server does not take it as a prepared
  // statement (several statements, a statement kind it cannot prepare): the text is run as text
  // then, and reports its own errors.
  bool Prepare(const RawByteString& ASQL);
  unsigned GetParamCount();
  // The descriptors of the result's columns (a result without rows); null when the statement
  // returns no result set. AUsed: the rows will stream in, and the descriptors say so (GetUsed)
  // for as long as they hold the session.
  std::unique_ptr<TMySQLResult> ResultMetadata(bool AUsed);
  // Runs the statement; with AStore all its rows are read into client memory at once, else they
  // stream in as they are fetched. AInitiator is the object errors are raised for.
  void Execute(bool AStore, TObject* AInitiator);
  // The buffers of one row (one bind per result column), kept until the next BindResult.
  void BindResult(MYSQL_BIND* ABinds);
  // The parameters of the next Execute come as arrays of ARows values each (column-wise, NULLs
  // by indicator). A client that takes no array answers false, or with ARequired raises.
  bool SetArraySize(unsigned ARows, bool ARequired);
  // The parameters' buffers, one bind per marker, for the next Execute.
  void BindParams(MYSQL_BIND* ABinds);
  // The rows the last execution changed, and the key it generated (0 for none).
  uint64_t GetAffectedRows();
  uint64_t GetInsertId();
  // The next row into the bound buffers; false after the last one. A value longer than its
  // buffer is no error: its length tells, and FetchColumn reads it whole.
  bool Fetch();
  // Column AIndex of the current row into ABind's buffer.
  void FetchColumn(MYSQL_BIND& ABind, unsigned AIndex);

  // Lets go of the current result: rows of a streamed result not read are read past, and the
  // statement may run again. False, raising nothing, when the client fails to.
  bool FreeResult();
  // The session object is gone (its connection closed, which detached the statement): frees the
  // handle through the library alone, neither tracing nor touching the session.
  void Orphan();

  TMySQLSession* GetSession() const { return FSession; }
  uint64_t GetSessionSerial() const { return FSessionSerial; }

 private:
  TMySQLSession* FSession;
  TMySQLLib* FLib;
  uint64_t FSessionSerial;
  MYSQL_STMT* FStmt;
  TObject* FInitiator = nullptr;
  void Check(int AResult);
};

// Registers the storable native exception.
void QXPhysMySQLWrapperInitialize();

}  // namespace Quonix
