// The MySQL driver: the driver class with its connection parameters, the driver link with the
// embedded server's arguments, the physical connection, and what the driver does with the values
// that cross the client library (parameters travel inside the statement text, array rows as
// typed arrays of a prepared statement; a SELECT's columns arrive as binary values of a prepared
// statement, any other result's as text).
#pragma once

#include <memory>
#include <vector>

#include "RtlSync.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysManager_Command.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Transaction.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysMySQLWrapper.h"
#include "uQXStanOption.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Column descriptions and values

// Error codes of the value conversions: a column text that is not a value of its type (the
// column, the text, the type), and a value beyond what its type holds (the same three).
constexpr int C_QXMySQLBadValue = 1105;
constexpr int C_QXMySQLValueOutOfRange = 1106;

// What describing a column and converting values need of the connection and the command. The
// command fills it from its connection and format options.
struct TQXMySQLValueContext {
  // Escapes literals; its buffer holds converted values until the next conversion.
  TMySQLSession* Session = nullptr;
  // The object the errors of a conversion are raised for (the command).
  TObject* OwningObj = nullptr;
  int64_t ServerVersion = 0;
  // The connection's encoder is UTF-8, and the bytes a character of its character set takes at
  // most (1 for single-byte sets).
  bool UTF8 = false;
  unsigned CharBytes = 1;
  // How TINYINT(1) columns are described: dtBoolean or dtSByte.
  TQXDataType TinyIntFormat = TQXDataType::dtBoolean;
  uint32_t MaxStringSize = 32767;
  int32_t MaxBcdPrecision = 18;
  int32_t MaxBcdScale = 4;
  bool StrsTrim = true;
  bool StrsEmpty2Null = false;

  // The limits and the string rules of AOptions.
  void SetFormat(const TQXFormatOptions& AOptions);
  // Session, versions and the character set's width of a connected session.
  void SetSession(TMySQLSession* ASession);
};

// Describes column AIndex of AResult into AColInfo (source name, origin, attributes and the source
// type with size, precision and scale). AMapOptions: the format options whose map rules give the
// column's type; null (a metadata command) keeps the source type. False when there is no such
// column.
bool QXMySQLDescribeColumn(const TQXMySQLValueContext& ACtx, TMySQLResult& AResult, unsigned AIndex,
                           const TQXFormatOptions* AMapOptions, TQXPhysDataColumnInfo& AColInfo);
// The source type of a descriptor with size, precision, scale and the attributes the type adds.
void QXMySQLColumnType(const TQXMySQLValueContext& ACtx, const TMySQLFieldInfo& AInfo, TQXDataType& AType,
                       uint32_t& ALen, int32_t& APrec, int32_t& AScale, TQXDataAttributes& AAttrs);

// A column text (ALen bytes) as a value of AType in the library's native form: AValue points at
// it (the client's own row buffer for 8-bit texts and bytes, else the session's buffer) and
// AValueLen is its length (characters for texts, bytes otherwise). ANotNull is false for the zero
// date and for an empty text under StrsEmpty2Null. AColName names the column in errors: text
// that is not a value of the type raises C_QXMySQLBadValue (numbers: the conversion routine's
// error), a value beyond the type C_QXMySQLValueOutOfRange. False for a type without conversion.
bool QXMySQLTextToValue(const TQXMySQLValueContext& ACtx, const String& AColName, const char* AData, uint32_t ALen,
                        TQXDataAttributes AAttrs, TQXDataType AType, void*& AValue, uint32_t& AValueLen,
                        bool& ANotNull);
// One row of a prepared statement's binary result: a buffer for each column, bound after the
// form its values arrive in (integers, doubles, floats and date-times as such, every other kind
// as the bytes of its text, which the text reader converts), and the values read out as
// QXMySQLTextToValue gives them for the text of the same value.
class TQXMySQLBinaryRow {
 public:
  // Buffers for the columns of AMeta (the statement's result descriptors), whose source types
  // AInfos describe, bound to AStmt.
  void Bind(TMySQLStatement& AStmt, TMySQLResult& AMeta, const std::vector<TQXPhysDataColumnInfo>& AInfos);
  // After a fetch: column AIndex is NULL.
  bool IsNull(unsigned AIndex) const { return FColumns[AIndex].IsNull != 0; }
  // After a fetch: column AIndex (not NULL) as a value of AInfo's source type, as
  // QXMySQLTextToValue says (a text longer than its buffer is read whole from AStmt first).
  // AValue points into the row's buffers for numbers, 8-bit texts and bytes (valid until the
  // next fetch), else into the session's buffer.
  bool GetValue(const TQXMySQLValueContext& ACtx, TMySQLStatement& AStmt, unsigned AIndex,
                const TQXPhysDataColumnInfo& AInfo, void*& AValue, uint32_t& AValueLen, bool& ANotNull);

  // How a column's values go from their buffer straight into the rows of a fetching table:
  // numbers and dates as they are, texts and bytes as their bytes (UTF-16 texts widened from
  // ASCII). None: only GetValue reads them.
  enum class TStore : uint8_t {
    None, Int8, Int16, Int32, Int64, Single, Double, Date, DateTime, TimeStamp, Bytes, Ascii
  };
  // The way for column AIndex, described by AInfo, into a table column of type ADest: none for
  // another type than the source type, Booleans, TIME (its range error), values bound as text
  // that are no text or bytes, fixed-width texts under StrsTrim, and texts of a character set to
  // convert from.
  TStore StoreKind(const TQXMySQLValueContext& ACtx, unsigned AIndex, const TQXPhysDataColumnInfo& AInfo,
                   TQXDataType ADest) const;
  // After a fetch: column AIndex (not NULL) by AKind into ARow, a new row of a fetching table
  // (ABuffer its GetFetchBuffer), column AColumn at APlace (its fetch or block place, or none).
  // False, for GetValue's way, where the value is not what QXMySQLTextToValue gives for its
  // bytes: a zero date, a text longer than its buffer or past ASCII, an empty one under
  // StrsEmpty2Null (a block made for it is replaced by that write).
  bool Store(const TQXMySQLValueContext& ACtx, TStore AKind, unsigned AIndex, TQXDatSRow* ARow, uint8_t* ABuffer,
             const TQXDatSFetchPlace& APlace, int AColumn) const;

 private:
  enum class TKind { Integer, Double, Float, Time, Text };
  struct TColumn {
    TKind Kind = TKind::Text;
    unsigned long Length = 0;
    my_bool IsNull = 0;
    // Where the column's buffer starts in FData.
    size_t Offset = 0;
    // A text beyond its buffer, read whole.
    std::vector<char> Long;
  };
  std::vector<TColumn> FColumns;
  std::vector<MYSQL_BIND> FBinds;
  std::vector<char> FData;
};

// The parameters of an array execution of a prepared statement: for each marker a column of
// values, bound column-wise with an indicator a row for NULL, each value in a form the server
// stores as it stores the value's literal: integers and doubles as such, other numbers as their
// decimal texts, dates and times as their texts, texts as UTF-8 (the session's set must be
// utf8mb4), bytes as binary strings.
class TQXMySQLParamArrays {
 public:
  // AMarkers columns of ARows rows each, every value NULL.
  void Start(size_t AMarkers, size_t ARows);
  // Column AMarker takes values of AType (the type its literals are written from); false for a
  // type without a bound form.
  bool SetColumnType(const TQXMySQLValueContext& ACtx, size_t AMarker, TQXDataType AType);
  // The value of column AMarker at row ARow, in the column's type as QXMySQLParamValueToSQL takes
  // it; false where it has no bound form (a number whose text has an exponent). An empty text or
  // byte string stays NULL under the context's StrsEmpty2Null. AKept: the bytes of an 8-bit text
  // or a byte string stay where they are until the execution's end (the parameter's own), and
  // are bound there rather than copied.
  bool SetValue(const TQXMySQLValueContext& ACtx, size_t AMarker, size_t ARow, const void* AValue, uint32_t ALen,
                bool AKept);
  // The bytes row ARow takes in the client's request.
  size_t RowBytes(size_t ARow) const;
  // Binds the rows AFirst to AFirst + ACount - 1 to AStmt, whose array size is set.
  void Bind(TMySQLStatement& AStmt, size_t AFirst, size_t ACount);

 private:
  struct TColumn {
    enum_field_types Type = MYSQL_TYPE_NULL;
    bool Unsigned = false;
    TQXDataType Source = TQXDataType::dtUnknown;
    // Bytes of a fixed-size value; 0 for values of any length, kept in FBytes (at Offsets) or
    // where they lie (Offsets CKept, Pointers their address).
    unsigned Width = 0;
    std::vector<char> Fixed;
    std::vector<size_t> Offsets;
    std::vector<unsigned long> Lengths;
    std::vector<char*> Pointers;
    std::vector<char> Indicators;
  };
  std::vector<TColumn> FColumns;
  std::vector<MYSQL_BIND> FBinds;
  std::vector<char> FBytes;
  RawByteString FText;
  size_t FRows = 0;
  // Puts ALen bytes as column AColumn's value at row ARow.
  void PutBytes(TColumn& AColumn, size_t ARow, const char* AData, size_t ALen);
};

// A value of AType in the library's native form (ALen: characters for texts, bytes otherwise) as
// a MySQL literal; text is escaped by the client library. False for a type without literal.
bool QXMySQLParamValueToSQL(const TQXMySQLValueContext& ACtx, const void* AValue, uint32_t ALen, TQXDataType AType,
                            RawByteString& ALiteral);

// ---------------------------------------------------------------------------------------------
// Metadata texts: what the server writes about its objects, read without a server

// A column or argument type as the metadata tables describe it.
struct TQXMySQLTypeName {
  TQXDataType DataType = TQXDataType::dtUnknown;
  int32_t Prec = 0, Scale = 0;
  uint32_t Len = 0;
  TQXDataAttributes Attrs;
  // The type's base word in upper case ("INT" for "int(10) unsigned").
  String BaseName;
};

// A type text as SHOW COLUMNS and routine texts write it ("int(10) unsigned", "decimal(12,2)",
// "enum('a','b')", "varchar(20) CHARSET utf8mb4"): the base word, its arguments between the
// parentheses right after it (quoted items may hold commas and parentheses), and the words after
// them. TINYINT(1) is a Boolean when ACtx's TinyIntFormat says so; decimals beyond ACtx's BCD
// limits are dtFmtBCD. An unknown word gives dtUnknown.
void QXMySQLParseTypeName(const TQXMySQLValueContext& ACtx, StringView AText, TQXMySQLTypeName& AType);

// One argument of a routine's CREATE text; the result of a function is named "result".
struct TQXMySQLProcArg {
  String Name;
  TParamType Mode = TParamType::ptInput;
  // The type text as written (for the result: up to the end of the RETURNS line).
  String Type;
};

// The arguments of a CREATE PROCEDURE or CREATE FUNCTION text, in order, and a function's
// result last. The list is the first parenthesis outside quoted names (the DEFINER clause and the
// routine's name may hold any character); quoted names, string literals and comments inside it
// hold no separators. IN, OUT and INOUT are modes only as whole words followed by white space (an
// argument "inner" is an input named "inner"). AAnsiQuotes: double quotes delimit names (the
// routine's sql_mode has ANSI_QUOTES), else strings.
std::vector<TQXMySQLProcArg> QXMySQLParseProcArgs(StringView ACreateText, bool AAnsiQuotes);

// One foreign key of an InnoDB table comment of older servers ("(`a` `b`) REFER `db`/`t`(`x` `y`)
// ON DELETE CASCADE").
struct TQXMySQLCommentKey {
  // ATable + "_to_" + the referenced table.
  String Name;
  String RefCatalog, RefTable;
  std::vector<String> Columns, RefColumns;
  // The rules the comment names; ckNone where it names none.
  TQXPhysCascadeRuleKind DeleteRule = TQXPhysCascadeRuleKind::ckNone;
  TQXPhysCascadeRuleKind UpdateRule = TQXPhysCascadeRuleKind::ckNone;
};

// The foreign keys of table ATable's status comment: none unless it begins with "InnoDB"; items
// after the first ";" without the whole reference pattern are remarks.
std::vector<TQXMySQLCommentKey> QXMySQLParseKeyComment(StringView ATable, StringView AComment);

// ---------------------------------------------------------------------------------------------
// Driver, link and connection

// How a command's result set is read: stored in client memory, streamed from the server, or
// chosen by the command.
QX_ENUM(TQXPhysMySQLResultMode, hrStore, hrUse, hrChoose)

// The driver "MySQL". Its library object lives as long as the driver; the manager loads it at the
// driver's first use.
class TQXPhysMySQLDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TQXPhysMySQLDriver, TQXPhysDriver)
 public:
  TQXPhysMySQLDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysMySQLDriver() override;
  static String GetBaseDriverID() { return u"MySQL"; }

  TObject* GetCliObj() override { return FLib.get(); }
  TMySQLLib* GetLib() const { return FLib.get(); }
  // The base's rows (Database at login index 4), then the 12 MySQL rows, and the 5 SSL rows
  // when AKeys say UseSSL=True.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

  // Serialises connecting and disconnecting of every MySQL connection of the process. One lock
  // for the process's life: every driver object of the class (a virtual driver beside its base)
  // shares it, and none frees it under another.
  static TCriticalSection& DriverLock();

 protected:
  // Loads the client named by the definition's VendorHome and VendorLib (else the system one),
  // with the embedded server's EmbeddedArgs and EmbeddedGroups.
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;

 private:
  std::unique_ptr<TMySQLLib> FLib;
};

// The component an application drops in to get the MySQL driver, with the embedded server's
// arguments and option groups. Its constructor lives in the driver's library (see the SQLite
// link).
class TQXPhysMySQLDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TQXPhysMySQLDriverLink, TQXPhysDriverLink)
  QX_PUBLISHED()
 public:
  explicit TQXPhysMySQLDriverLink(TComponent* AOwner = nullptr);
  ~TQXPhysMySQLDriverLink() override;
  String GetBaseDriverID() override;
  // The base's answer, or either list has a line.
  bool IsConfigured() override;
  // The base's keys, then "EmbeddedArgs" and "EmbeddedGroups" (the lines joined with ";"), each
  // when its list has lines.
  void ApplyTo(IQXStanDefinition* ADef) override;

  TStrings* GetEmbeddedArgs() const { return FEmbeddedArgs.get(); }
  void SetEmbeddedArgs(TStrings* AValue) { FEmbeddedArgs->Assign(AValue); }
  TStrings* GetEmbeddedGroups() const { return FEmbeddedGroups.get(); }
  void SetEmbeddedGroups(TStrings* AValue) { FEmbeddedGroups->Assign(AValue); }

 private:
  std::unique_ptr<TStringList> FEmbeddedArgs;
  std::unique_ptr<TStringList> FEmbeddedGroups;
};

// One MySQL session. The session, its versions, result mode, TINYINT format and name modes are
// fixed from connecting to disconnecting. GetSessionLock serialises the session's calls: ping,
// direct execution, the password change and the commands' statements.
class TQXPhysMySQLConnection : public TQXPhysConnection {
  QX_CLASS(TQXPhysMySQLConnection, TQXPhysConnection)
 public:
  using TQXPhysConnection::TQXPhysConnection;
  ~TQXPhysMySQLConnection() override;

  TMySQLSession* GetSession() const { return FSession.get(); }
  TCriticalSection& GetSessionLock() { return FLock; }
  int64_t GetServerVersion() const { return FServerVersion; }
  int64_t GetClientVersion() const { return FClientVersion; }
  TQXPhysMySQLResultMode GetResultMode() const { return FResultMode; }
  TQXPhysMySQLNameModes GetNameModes() const { return FNameModes; }
  TQXDataType GetTinyIntFormat() const { return FTinyIntFormat; }

  // The base's items; "DLL" and "Client version" while the driver is loaded; "Server info",
  // "Client info", "Characterset name", "Host info", "Name modes" and "SSL Cipher" with a session.
  int GetItemCount() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;
  // The session's messages of the last statement (its info text and warnings).
  EMySQLNativeException* GetServerMessages() const { return FSession ? FSession->GetInfo() : nullptr; }
  TObject* GetCliObj() override { return FSession.get(); }
  // The session's last insert id; Null without a session.
  Variant GetLastAutoGenValue(const String& AName) override;

  // Runs ASQL (results not read) under the session lock; error 302 unless connected.
  void ExecuteDirect(const String& ASQL) {
    CheckActive();
    InternalExecuteDirect(ASQL, nullptr);
  }
  // Column AColumn of the first row of ASQL's result, decoded; empty without a row. Error 302
  // without a session.
  String QueryValue(const String& ASQL, unsigned AColumn);
  // The longest statement the session's server takes (max_allowed_packet), read once per session;
  // a test may lower it.
  uint64_t GetMaxStatementSize();
  void SetMaxStatementSize(uint64_t AValue) { FMaxStatementSize = AValue; }
  // The resource option ServerOutput into the session.
  void UpdateServerOutput();

 protected:
  void InternalConnect() override;
  void InternalDisconnect() override;
  void InternalPing() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  TQXPhysTransaction* InternalCreateTransaction() override;
  TQXPhysCommand* InternalCreateCommand() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // Sets the new password of the session's account (CURRENT_USER()); the password is "***" in
  // traces and errors.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  void InternalTracingChanged() override;
  void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) override;
  String InternalGetCurrentCatalog() override;
  void* InternalGetCliHandle() override { return FSession ? FSession->GetMySQL() : nullptr; }

 private:
  std::unique_ptr<TMySQLSession> FSession;
  int64_t FServerVersion = 0;
  int64_t FClientVersion = 0;
  TCriticalSection FLock;
  TQXPhysMySQLResultMode FResultMode = TQXPhysMySQLResultMode::hrStore;
  TQXPhysMySQLNameModes FNameModes;
  TQXDataType FTinyIntFormat = TQXDataType::dtBoolean;
  uint64_t FMaxStatementSize = 0;

  TMySQLLib* GetLib() const;
  int BaseItemCount();
  // The definition's integer AKey, when it has one, as session option AOption.
  void SetIntOption(IQXStanConnectionDef* ADef, const char16_t* AKey, mysql_option AOption);
  // The name modes from the server's lower_case_table_names.
  void ReadNameModes();
};

// The connection's transaction: BEGIN, COMMIT and ROLLBACK as statements of the session, the
// autocommit mode and the isolation level as session settings. A used (unbuffered) result keeps
// the session busy until it is read or freed, so the commands let go of their results before
// each of these statements and before a command runs while a result is still pending.
class TQXPhysMySQLTransaction : public TQXPhysTransaction {
  QX_CLASS(TQXPhysMySQLTransaction, TQXPhysTransaction)
 public:
  using TQXPhysTransaction::TQXPhysTransaction;

 protected:
  void InternalStartTransaction(uint32_t AID) override;
  void InternalCommit(uint32_t AID) override;
  void InternalRollback(uint32_t AID) override;
  void InternalChanged() override;
  // A new session is at the server's level (repeatable read, unless the server is set
  // otherwise), not at the options' default: the level is sent to it whatever it is.
  void InternalAllocHandle() override;
  void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) override;

 private:
  TQXPhysMySQLConnection* GetMySQLConnection() const;
  // COMMIT or ROLLBACK after the commands let go of their results; a retaining finish starts
  // the next transaction.
  void Finish(uint32_t AID, const char16_t* ASQL);
  void ReleaseCommands();
};

// A command over the session. A statement travels as text: parameter values are written into it
// as literals at the parameter markers the preprocessor found (a "?" inside a literal, a quoted
// name or a comment is text); the array rows of an INSERT go as array executions of the statement
// prepared where client and server can, else as multi-row INSERTs, each request under the
// session's packet limit either way; and results are read stored or used as the result mode and
// the fetch mode say: a SELECT's as the binary rows of the statement prepared, where the server
// prepares it.
class TQXPhysMySQLCommand : public TQXPhysCommand {
  QX_CLASS(TQXPhysMySQLCommand, TQXPhysCommand)
 public:
  explicit TQXPhysMySQLCommand(TQXPhysMySQLConnection* AConnection);
  ~TQXPhysMySQLCommand() override;

  TObject* GetCliObj() override { return FCursor.get(); }
  TQXPhysMySQLConnection* GetMySQLConnection() const;
  // The statement for the parameter rows AOffset to ATimes - 1: the text with every marker
  // replaced by its literal; several rows only for a multi-row INSERT (IsBatchInsert). In the
  // session's encoding. Public for the tests of the literals.
  RawByteString ExpandParams(int ATimes, int AOffset);
  // Whether the command's INSERT takes several rows in one statement: every marker is one the
  // preprocessor wrote, and lies in its VALUES row.
  bool IsBatchInsert() const;
  // Results are read as they stream in (a used result), else stored in client memory first.
  bool IsUseResultMode();
  // Whether a SELECT's rows come as binary values of a prepared statement where the server
  // prepares it (on by default); a test switches them off to read the same rows as text.
  void SetBinaryResults(bool AValue) { FBinaryResults = AValue; }
  // Whether the array rows of an INSERT run as array executions of the prepared statement where
  // the client and the server can (on by default); a test switches them off to run the same rows
  // as text.
  void SetArrayBinding(bool AValue) { FArrayBinding = AValue; }

 protected:
  // KILL QUERY through a second session; servers before 5.0 have no way (303).
  void InternalAbort() override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  bool InternalOpen() override;
  bool InternalNextRecordSet() override;
  void InternalClose() override;
  // ACount: the rows the statements changed; a failed statement adds none.
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;
  // Define takes the key columns from the primary-key flags the server sends with every result:
  // no SHOW INDEX is needed for them.
  bool InternalUseStandardMetadata() override { return false; }
  bool InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) override;
  bool InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) override;
  uint32_t InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) override;

 private:
  // The statements a metadata command tries, in order of preference.
  std::vector<String> FMetaInfoSQLs;
  uint32_t FColIndex = 0;
  // The current result's descriptors; for a prepared statement's binary rows also the statement
  // (FPrepared) and its row buffers.
  std::unique_ptr<TMySQLResult> FCursor;
  TMySQLStatement* FStmt = nullptr;
  // The SELECT or array INSERT prepared last and the text it was prepared from, kept while the
  // text and the session stay.
  std::unique_ptr<TMySQLStatement> FPrepared;
  RawByteString FPreparedText;
  // An array INSERT's statement may make keys: not yet known to make none.
  bool FPreparedMakesKeys = true;
  TQXMySQLBinaryRow FBinaryRow;
  bool FBinaryResults = true;
  bool FArrayBinding = true;
  // The parameter arrays of an array execution, kept from one to the next for their room.
  TQXMySQLParamArrays FParamArrays;
  // The statement was executed and its results read past: no result set of it is left to open.
  bool FExecuted = false;
  // The current result's column descriptions, made when it opens.
  std::vector<TQXPhysDataColumnInfo> FColInfos;
  TQXMySQLValueContext FCtx;
  // 0-based positions of the parameter markers in FDbCommandText, in order.
  std::vector<size_t> FMarkers;
  // Where the statement's VALUES row starts (after "VALUES") and ends (after its ")").
  size_t FRowStart = 0, FRowEnd = 0;

  TMySQLSession* Session() const;
  // The value context for the session and the command's format options.
  void UpdateContext();
  // The markers of FDbCommandText: the preprocessor's, or for a generated procedure call every
  // "?" (the generator writes no literal and checks every name it writes).
  void FindMarkers();
  // Appends AText[AFrom, ATo) to AOut, encoded, with the markers in it (AMarkers: 0-based
  // positions of "?") written as the literals of their parameters at array row ARow. AMarker:
  // the index of the first marker at or after AFrom; AListIndex: the next entry of the
  // parameters' marker list. Both move on.
  void AppendExpanded(RawByteString& AOut, StringView AText, const std::vector<size_t>& AMarkers, size_t AFrom,
                      size_t ATo, size_t& AMarker, int& AListIndex, int ARow);
  // Where one array row's VALUES row lies in an expanded statement (bytes).
  struct TRowBytes {
    size_t Begin, End;
  };
  // ExpandParams, with the places of the rows of a multi-row INSERT in ARows when given.
  RawByteString Expand(int ATimes, int AOffset, std::vector<TRowBytes>* ARows);
  void AppendLiteral(RawByteString& AOut, TQXParam* AParam, int ARow);
  // A parameter's value type and the type its literal is written from, as the format options
  // resolve them (335 for a parameter without a type); kept for one expansion.
  struct TLiteralType {
    TQXParam* Param;
    TQXDataType Source, Dest;
  };
  std::vector<TLiteralType> FLiteralTypes;
  // The last literal written (its room is kept from value to value).
  RawByteString FLiteral;
  const TLiteralType& LiteralType(TQXParam* AParam);
  // AParam's value at array row ARow in its literal's type (AData, ALength as
  // QXMySQLParamValueToSQL takes them); false for NULL.
  bool ParamValue(TQXParam* AParam, const TLiteralType& AType, int ARow, void*& AData, uint32_t& ALength);
  // The parameter of the next marker: the marker list's next name (by name) or position (by
  // number); outputs and results take no marker's value and are passed over. Null when there is
  // none.
  TQXParam* NextMarkerParam(int& AListIndex);
  // What NextMarkerParam found from each list index, kept for one expansion (the rows of a
  // multi-row INSERT search the same list again).
  struct TMarkerParam {
    bool Known = false;
    TQXParam* Param = nullptr;
    int Next = 0;
  };
  std::vector<TMarkerParam> FMarkerParams;
  // A statement ended by this command's abort is reported as aborted (ekCmdAborted).
  void CheckAborted(EMySQLNativeException& AError);
  // Sends one statement (the caller holds the session lock); ACount gets the rows it changed.
  void Send(const RawByteString& AStatement, int& ACount);
  // A failing statement raises with the rows before it in FRowsRunBeforeFailure (its count is of
  // rows changed: a merging INSERT changes two for a row that updates).
  void ExecuteBatchInsert(int ATimes, int AOffset, int& ACount);
  // The parameter rows AOffset to ATimes - 1 of an INSERT whose markers all lie in its VALUES row
  // (IsBatchInsert) as array executions of the statement prepared, each request under the packet
  // limit; answers the rows it ran: none where the client, the server (no bulk execution), the
  // session's character set (only utf8mb4 takes UTF-8 texts as they are), a marker, a
  // parameter's type or a value has no bound form, or the server does not prepare the statement
  // as one without a result set; only the first where that row made a key (the server would lose
  // keys between an array's rows). A failing request raises with the rows before it in
  // FRowsRunBeforeFailure (the row's index when it held one row).
  int ExecuteArray(int ATimes, int AOffset, int& ACount);
  // Fills FParamArrays with the rows AOffset to ATimes - 1 of the markers' parameters; false
  // where one has no bound form.
  bool FillParamArrays(int ATimes, int AOffset);
  // The statement for array row ARow; a failure's first item names the row.
  void ExecuteRow(int ARow, int& ACount);
  // Reads the next result set with rows, passing over results without (the status of a
  // procedure call, the statements of a batch that return none).
  void OpenResult();
  // Runs AStatement as a prepared statement with binary result rows, when the command is a
  // SELECT, binary results are on, and the server prepares it as one statement with a result
  // set and without markers; false, having run nothing, otherwise. The statement prepared for the
  // same text on the same session runs again without a new prepare.
  bool OpenPrepared(const RawByteString& AStatement);
  // FPrepared is of the command's current session.
  bool PreparedIsLive() const;
  // Closes FPrepared (only freed when its session object is gone).
  void DropPrepared();
  void FreeCursor();
  void DescribeCursor();
  // The output parameters from the last result set of a stored-procedure call, at array row ARow.
  void ReadOutParams(int ARow);
  // After an execution: every result of the statement read past, the outputs taken from the last.
  void FinishResults(int ARow);
  // AAll, or NextRecordSet off: every further result of the session is read past.
  void CloseResults(bool AAll, int ARow);
  // Where a fetch puts each fetched column of the result: the table's column, the result's
  // column and the table column's type. Kept from rowset to rowset.
  // Binary values of a fetching table also their straight way and the column's place, taken
  // at the first row of each rowset (the layout is made with it).
  struct TFetchTarget {
    int Column;
    unsigned Index;
    TQXDataType Dest;
    TQXMySQLBinaryRow::TStore Store;
    TQXDatSFetchPlace Place;
  };
  std::vector<TFetchTarget> FFetchTargets;
  // The targets for ATable's columns; a column type the source type cannot become raises 337.
  void PrepareFetch(TQXDatSTable* ATable);
  // The places of the targets with a straight way, in ATable's layout.
  void PlaceFetchTargets(TQXDatSTable* ATable);
  // The current row's values into ARow, a new row of the table the targets were prepared for.
  void FetchRow(TQXDatSRow* ARow);

  // ---- Metadata results (uQXPhysMySQL_MetaRows.cpp): the SHOW rows, routine texts and catalog
  // rows of a metadata command as rows of the kind's layout.
  // The object the command asks about, decoded from its text when it was prepared.
  TQXPhysParsedName FMetaName;
  // The index a primary-key or index-field fetch keeps the rows of (the first one kept).
  String FMetaIndexName;
  // Rows of the current result read so far (kept or not).
  uint32_t FMetaRowsRead = 0;
  uint32_t FetchMetaRows(TQXDatSTable* ATable, uint32_t ARowsetSize);
  // Column AIndex of the current row as a value of AType in the session's buffer (AValue, ALen);
  // false for NULL and for a type without conversion.
  bool GetColumnValue(int AIndex, TQXDataType AType, void*& AValue, uint32_t& ALen);
  // Column AIndex of the current row decoded as text; Null for NULL and for a column the result
  // lacks (AIndex -1).
  Variant GetColumnText(int AIndex);
  // Column AIndex as a 16-bit integer; Null as above.
  Variant GetColumnInt16(int AIndex);
  // The index of the result's column named AName (without case), else ADefault when the result
  // has that many columns, else -1.
  int FindColumn(const char16_t* AName, int ADefault) const;
  // The catalog of the rows: the one asked about, else the connection's current one.
  String MetaCatalog();
  // Converts the current row of an ordinary SHOW or catalog result; adds at most one row to
  // ATable. ARowIndex: the rows added by this rowset before it.
  bool FetchMetaRow(TQXDatSTable* ATable, uint32_t ARowIndex);
  // The argument rows of the routine whose SHOW CREATE row is current; their number.
  uint32_t FetchProcArgs(TQXDatSTable* ATable);
  // The foreign-key or foreign-key-field rows of the table status row that is current; their
  // number.
  uint32_t FetchForeignKeys(TQXDatSTable* ATable);
  // AType: a type text, upper-cased to its base word; the rest out.
  void ParseTypeName(String& AType, TQXDataType& ADataType, int32_t& AScale, int32_t& APrec, uint32_t& ALen,
                     TQXDataAttributes& AAttrs);
};

}  // namespace Quonix
