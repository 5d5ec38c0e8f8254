// The object layer over the PostgreSQL client library (libpq). Everything the driver does with the
// client goes through these classes:
//   TPgLib              the client library, loaded at run time: its entry points and version
//   TPgEnv              one per physical connection: the library, the object errors and traces are
//                       reported for, the monitor and the tracing switch
//   TPgObject           the base of the wrapper objects (connection, statement, large object)
//   TQXPgError          one error item with the server's diagnostic fields
//   EPgNativeException  a client or server failure turned into the library's DB-engine exception
//   TPgType, TPgMember, TPgTypesManager
//                       the type catalogue of a connection: the built-in types and, later, the
//                       types described from the server's catalog
//   TPgValueContext     the value formats: wire values to library values and back, trace texts
//   TPgConnection       one client connection: results, notices, server answers, cancel, notifications
//   TPgVariable, TPgParam(s), TPgField(s), TPgStatement
//                       statements with their parameters and result fields
//   TPgLargeObject      large objects
//
// Files: uQXPhysPGWrapper.cpp (library, environment, object, errors),
// uQXPhysPGWrapper_Types.cpp (the type catalogue), uQXPhysPGWrapper_Values.cpp (value formats),
// uQXPhysPGWrapper_Connection.cpp (connection, large objects), uQXPhysPGWrapper_Statement.cpp
// (variables and statements).
//
// Every client call the wrapper makes is reported, while the connection traces, as a vendor
// event named after the call, with name/value pairs of its arguments; the connection string's
// password travels only masked (PgMaskConnInfo).
//
// Threads: an environment and the wrapper objects over it are used by one thread at a time (the
// physical connection's lock); the library object is shared by all connections of the driver and
// read-only while it is loaded.
#pragma once

#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "uQXPhysPGCli.h"
#include "uQXPhysWrapperBase.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TPgConnection;
class TPgStatement;

// ---------------------------------------------------------------------------------------------
// The client library

// The client's entry points, each typed after its prototype in the client header and named after
// the function it is bound to, in binding order. All are null while nothing is loaded; the
// optional ones (marked) stay null when the library lacks them, and callers test them first.
struct TPgEntries {
  decltype(&PQconnectdb) FPQconnectdb = nullptr;
  decltype(&PQfinish) FPQfinish = nullptr;
  decltype(&PQserverVersion) FPQserverVersion = nullptr;      // optional
  decltype(&PQprotocolVersion) FPQprotocolVersion = nullptr;  // optional
  decltype(&PQstatus) FPQstatus = nullptr;
  decltype(&PQerrorMessage) FPQerrorMessage = nullptr;
  decltype(&PQparameterStatus) FPQparameterStatus = nullptr;
  decltype(&PQtransactionStatus) FPQtransactionStatus = nullptr;
  decltype(&PQsetClientEncoding) FPQsetClientEncoding = nullptr;
  decltype(&PQclientEncoding) FPQclientEncoding = nullptr;
  decltype(&pg_encoding_to_char) Fpg_encoding_to_char = nullptr;
  decltype(&PQexec) FPQexec = nullptr;
  decltype(&PQexecParams) FPQexecParams = nullptr;  // optional
  decltype(&PQprepare) FPQprepare = nullptr;        // optional
  decltype(&PQexecPrepared) FPQexecPrepared = nullptr;
  decltype(&PQsendQueryPrepared) FPQsendQueryPrepared = nullptr;
  decltype(&PQsetSingleRowMode) FPQsetSingleRowMode = nullptr;  // optional
  decltype(&PQcopyResult) FPQcopyResult = nullptr;              // optional
  decltype(&PQsetvalue) FPQsetvalue = nullptr;                  // optional
  decltype(&PQresultStatus) FPQresultStatus = nullptr;
  decltype(&PQresultErrorMessage) FPQresultErrorMessage = nullptr;
  decltype(&PQresultErrorField) FPQresultErrorField = nullptr;
  decltype(&PQclear) FPQclear = nullptr;
  decltype(&PQntuples) FPQntuples = nullptr;
  decltype(&PQnfields) FPQnfields = nullptr;
  decltype(&PQfname) FPQfname = nullptr;
  decltype(&PQftable) FPQftable = nullptr;
  decltype(&PQftablecol) FPQftablecol = nullptr;
  decltype(&PQfformat) FPQfformat = nullptr;
  decltype(&PQftype) FPQftype = nullptr;
  decltype(&PQfmod) FPQfmod = nullptr;
  decltype(&PQfsize) FPQfsize = nullptr;
  decltype(&PQgetvalue) FPQgetvalue = nullptr;
  decltype(&PQgetisnull) FPQgetisnull = nullptr;
  decltype(&PQgetlength) FPQgetlength = nullptr;
  decltype(&PQnparams) FPQnparams = nullptr;      // optional
  decltype(&PQparamtype) FPQparamtype = nullptr;  // optional
  decltype(&PQcmdStatus) FPQcmdStatus = nullptr;
  decltype(&PQoidValue) FPQoidValue = nullptr;
  decltype(&PQoidStatus) FPQoidStatus = nullptr;
  decltype(&PQcmdTuples) FPQcmdTuples = nullptr;
  decltype(&PQsetNoticeReceiver) FPQsetNoticeReceiver = nullptr;
  decltype(&PQgetCancel) FPQgetCancel = nullptr;    // optional
  decltype(&PQfreeCancel) FPQfreeCancel = nullptr;  // optional
  decltype(&PQcancel) FPQcancel = nullptr;          // optional
  decltype(&PQputCopyData) FPQputCopyData = nullptr;
  decltype(&PQputCopyEnd) FPQputCopyEnd = nullptr;
  decltype(&lo_creat) Flo_creat = nullptr;
  decltype(&lo_open) Flo_open = nullptr;
  decltype(&lo_write) Flo_write = nullptr;
  decltype(&lo_read) Flo_read = nullptr;
  decltype(&lo_lseek) Flo_lseek = nullptr;
  decltype(&lo_tell) Flo_tell = nullptr;
  decltype(&lo_close) Flo_close = nullptr;
  decltype(&lo_unlink) Flo_unlink = nullptr;
  decltype(&PQgetResult) FPQgetResult = nullptr;
  decltype(&PQnotifies) FPQnotifies = nullptr;
  decltype(&PQfreemem) FPQfreemem = nullptr;
  decltype(&PQconsumeInput) FPQconsumeInput = nullptr;
  decltype(&PQsocket) FPQsocket = nullptr;
  // The library's own version (9.1 on); optional: without it the version stays 0.
  decltype(&PQlibVersion) FPQlibVersion = nullptr;
  // Hashes a password as the server stores it (10 on); optional: without it a new password is
  // sent as a literal.
  decltype(&PQencryptPasswordConn) FPQencryptPasswordConn = nullptr;
};

// The client library. The driver creates one with itself, loads it when it is first employed and
// unloads it when the driver unloads.
class TPgLib : public TQXLibrary, public TPgEntries {
  QX_CLASS(TPgLib, TQXLibrary)
 public:
  // The library loaded when the driver definition names none.
  static constexpr const char16_t* C_PgDefaultLib = u"libpq.so.5";

  // AOwningObj: the object errors of loading are reported for (the driver passes the manager).
  explicit TPgLib(TObject* AOwningObj);
  ~TPgLib() override;

  // Loads AVendorLib (else the default library): from AVendorHome's "lib" folder when a home is
  // given and the name has no folder of its own, else through the system's search. Binds the
  // entries and reads the version (DLLName is the file that loaded). Error 314 when the library
  // does not load, 315 naming every missing required entry; after a failure nothing stays loaded.
  void Load(const String& AVendorHome, const String& AVendorLib);
  // Frees the library; every entry is null again.
  void Unload() override;

  // The client's and the server's version numbers (90105 is 9.1.5, 150004 is 15.4) as version
  // texts ("9.1.5", "15.4"), whose QXVerStr2Int is the house version number.
  static String VersionText(int ANumber);

 protected:
  void LoadEntries() override;

 private:
  template <class F>
  void Bind(F& AEntry, const char16_t* AName, bool ARequired) {
    AEntry = reinterpret_cast<F>(GetProc(AName, ARequired));
  }
};

// ---------------------------------------------------------------------------------------------
// Environment and wrapper objects

// One per physical connection, created and freed with it; wrapper objects never free it.
class TPgEnv : public TObject, public TQXPhysWrapperEnv {
  QX_CLASS(TPgEnv, TObject)
 public:
  TPgEnv(TPgLib* ALib, TObject* AOwningObj) : TQXPhysWrapperEnv(ALib, AOwningObj) {}

  TPgLib* GetLib() const { return static_cast<TPgLib*>(FLib); }
};

// The base of the wrapper objects: the environment it traces through and the object its
// exceptions are raised for.
class TPgObject : public TQXPhysWrapperObject {
  QX_CLASS(TPgObject, TQXPhysWrapperObject)
 public:
  TPgObject(TPgEnv* AEnv, TObject* AOwningObj) : TQXPhysWrapperObject(AEnv, AOwningObj) {}

  TPgEnv* GetEnv() const { return static_cast<TPgEnv*>(FEnv); }
  TPgLib* GetLib() const { return GetEnv()->GetLib(); }

 protected:
  // A failure the client reports as one text (connecting, cancelling, large objects): one item
  // of the short form, traced as "ERROR: " and its message with "Status" = AStatus, raised for
  // the owning object. Returns only when the owning object's error handler cleared it.
  void DoError(const String& AMessage, int AStatus);
};

// The connection string as traces show it: the value of every keyword ending in "password"
// ("password", "sslpassword") replaced by "***" (plain or quoted values; keywords in any case),
// everything else as given.
String PgMaskConnInfo(const String& AConnInfo);

// ---------------------------------------------------------------------------------------------
// Native errors

// One error item of a PostgreSQL failure: the base item and the server's diagnostic fields
// (severity, five-character SQLSTATE, detail, hint, 1-based position in the SQL text, ...).
class TQXPgError : public TQXDBErrorOwnFields<TQXPgError> {
  QX_CLASS_META(TQXPgError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBErrorOwnFields::TQXDBErrorOwnFields;

  // In storage after the base fields: "Severity", "ErrorCode", "DetailedMessage", "Hint",
  // "Position", "InternalPosition", "InternalQuery", "Context", "SourceFile", "SourceLine",
  // "SourceFunction".
  static const std::vector<TQXDBErrorField<TQXPgError>>& OwnFields();

  const String& GetSeverity() const { return FSeverity; }
  // The SQLSTATE (the base's GetErrorCode is the native number, always 0 here).
  const String& GetSQLState() const { return FErrorCode; }
  const String& GetDetailedMessage() const { return FDetailedMessage; }
  const String& GetHint() const { return FHint; }
  int GetPosition() const { return FPosition; }
  int GetInternalPosition() const { return FInternalPosition; }
  const String& GetInternalQuery() const { return FInternalQuery; }
  const String& GetContext() const { return FContext; }
  const String& GetSourceFile() const { return FSourceFile; }
  int GetSourceLine() const { return FSourceLine; }
  const String& GetSourceFunction() const { return FSourceFunction; }

 protected:
  // "ErrorCode" holds the SQLSTATE in storage; the native code is always 0 and never stored, so
  // that it is not read back from the SQLSTATE's text.
  bool StoresErrorCode() const override { return false; }

 private:
  friend class EPgNativeException;
  String FSeverity;
  String FErrorCode;
  String FDetailedMessage;
  String FHint;
  int FPosition = 0;
  int FInternalPosition = 0;
  String FInternalQuery;
  String FContext;
  String FSourceFile;
  int FSourceLine = 0;
  String FSourceFunction;
};

// A PostgreSQL failure: code 1500, a message that starts with "[Quonix][Phys][PG][libpq]" and gets
// each item's text appended, items of class TQXPgError. Stored as "PgNativeException".
class EPgNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(EPgNativeException, EQXDBEngineException)
 public:
  EPgNativeException();

  using EQXDBEngineException::AppendError;
  // A failure the client reports as one text. The severity is the text before its first colon;
  // an "ERROR:" or "FATAL:" text (also after the client's "connection to server ... failed: "
  // heads) gives the message after it, trimmed, any other the whole text. Wrong passwords and
  // unknown roles are ekUserPwdInvalid, refused connections ekServerGone. Appends " " and the
  // message to the exception's message.
  TQXDBError* AppendError(const String& ADetailedMessage);
  // A failed server result: the kind from the SQLSTATE, the object name from the last pair of
  // double quotes of the message for integrity (23) and syntax/access (42) classes, the command
  // offset from APosition. Except for notices, appends " severity: message" and, when given,
  // ".", a line break and the detail, then the same with the hint.
  TQXDBError* AppendError(const String& ASeverity, const String& AErrorCode, const String& AMessage,
                          const String& ADetailedMessage, const String& AHint, int APosition, int AInternalPosition,
                          const String& AInternalQuery, const String& AContext, const String& ASourceFile,
                          int ASourceLine, const String& ASourceFunction);

  TQXDBErrorClass GetErrorClass() const override { return TQXPgError::StaticClass(); }
  TQXPgError* GetPgErrors(int AIndex) const { return static_cast<TQXPgError*>(GetErrors(AIndex)); }
};

// The layers of the wrapper's own errors ("Phys", "PG") and of the client's ("Phys", "PG", "libpq").
const TQXStringArray& PgLayers();
const TQXStringArray& PgLibLayers();

// ---------------------------------------------------------------------------------------------
// Type catalogue

// What a type's value is like:
//   paString  text-like (trimmed and encoded as text)    paFixed   fixed-width text, fixed-size array
//   paBlob    variable binary or long text                paOID     unsigned 32-bit identifier-like number
//   paArray   an array of its one member                  paRecord  a composite of its members
//   paEnum    an enum with its labels
QX_ENUM(TPgTypeAttr, paString, paFixed, paBlob, paOID, paArray, paRecord, paEnum)
using TPgTypeAttrs = TQXSet<TPgTypeAttr>;

class TPgType;

// One member of a complex type: the element of an array, or an attribute of a composite.
class TPgMember : public TObject {
  QX_CLASS(TPgMember, TObject)
 public:
  TPgMember() = default;
  TPgMember(const String& AName, uint32_t AOid, TPgType* ARef) : FName(AName), FOid(AOid), FRef(ARef) {}

  const String& GetName() const { return FName; }
  uint32_t GetTypeOid() const { return FOid; }
  TPgType* GetTypeRef() const { return FRef; }
  int GetLen() const { return FLen; }
  int GetPrec() const { return FPrec; }
  int GetScale() const { return FScale; }
  TQXDataAttributes GetAttrs() const { return FAttrs; }

 private:
  friend class TPgTypesManager;
  String FName;
  uint32_t FOid = 0;
  TPgType* FRef = nullptr;  // owned by the catalogue
  int FLen = 0;
  int FPrec = 0;
  int FScale = 0;
  TQXDataAttributes FAttrs{TQXDataAttribute::caAllowNull};
};

// One type of the catalogue: identifier, name, sizes on the wire and in the library (0 =
// variable), attributes, members and enum labels. Owns its members and its label list.
class TPgType : public TObject {
  QX_CLASS(TPgType, TObject)
 public:
  TPgType(uint32_t AId, const String& AName) : FId(AId), FName(AName) {}

  uint32_t GetId() const { return FId; }
  const String& GetName() const { return FName; }
  // The declared character length of name, or the element count of a fixed-size array.
  int GetFixedLen() const { return FFixedLen; }
  int GetPGSize() const { return FPgSize; }
  int GetQXSize() const { return FQXSize; }
  TPgTypeAttrs GetAttrs() const { return FAttrs; }
  const std::vector<std::unique_ptr<TPgMember>>& GetMembers() const { return FMembers; }
  // The enum labels, each with its label's identifier as the list object; created on first use.
  TStringList* GetEnums();
  // The label whose identifier is AOid; empty when there is none.
  String GetEnumValue(uint32_t AOid) const;
  // An array of fixed size whose one member is neither an array nor a composite.
  bool IsFlatFixedArray() const;
  // The type as traces and the textual PREPARE show it: an array is its element's text followed
  // by "[count]" for a fixed size, else "[]" (point: float8[2]; _point: float8[2][]).
  String DumpType() const;

 private:
  friend class TPgTypesManager;
  uint32_t FId;
  String FName;
  int FFixedLen = 0;
  int FQXSize = 0;
  int FPgSize = 0;
  TPgTypeAttrs FAttrs;
  std::vector<std::unique_ptr<TPgMember>> FMembers;
  std::unique_ptr<TStringList> FEnums;
};

// The type catalogue of one connection: the built-in types, kept sorted by identifier, with a
// one-entry cache of the type returned last. Lookups are binary searches.
class TPgTypesManager : public TObject {
  QX_CLASS(TPgTypesManager, TObject)
 public:
  // The built-in types: base types first, then the arrays (each array's member resolves to its
  // element among those already listed).
  explicit TPgTypesManager(TPgConnection* AConnection);
  ~TPgTypesManager() override;

  // Once per successful connect, with the server's house version number: money's wire size (4
  // before 8.3, else 8), and the built-ins the server no longer has leave the list (smgr,
  // abstime, reltime, tinterval and their arrays, gone in 12), so that their identifiers,
  // which the server may reuse, are never answered with the old types.
  void Connected(int64_t AServerVersion);

  // The type with identifier AOid: the cached one, else the listed one, else the one Describe
  // finds on the connection's server.
  TPgType* GetTypes(uint32_t AOid);
  // A type the list does not hold, from the server's catalog: a domain is its base type (never
  // listed, so described again at each lookup); an array, a composite (without its dropped
  // columns) or an enum is listed under AOid; any other type is the connection's UnknownFormat
  // type when one is set. Error 1505 for a type the server does not have, for any other type,
  // and without a connection.
  TPgType* Describe(uint32_t AOid);
  // The first listed array whose one member is AMemberOid (after making sure the element is
  // known); nullptr when there is none.
  TPgType* GetArrays(uint32_t AMemberOid);
  // Binary search: the index of AOid or -1 (AExact), else the insertion index that keeps the
  // list in ascending order.
  int FindType(uint32_t AOid, bool AExact) const;

  int GetCount() const { return static_cast<int>(FTypes.size()); }
  TPgType* GetItems(int AIndex) const { return FTypes[AIndex].get(); }
  TPgConnection* GetConnection() const { return FConnection; }

  // Length, precision and scale of a type before any modifier.
  static void GetDefaults(uint32_t ATypeOid, int& ALen, int& APrec, int& AScale);
  // Applies a type modifier as the server reports it for a column or a parameter (-1: none).
  static void DecodeModifier(uint32_t ATypeOid, int AModifier, int& ALen, int& APrec, int& AScale);

 protected:
  TPgType* AddType(std::unique_ptr<TPgType> AType);
  TPgType* AddBase(uint32_t AOid, const String& AName, int AFixedLen, int APgSize, int AQXSize, TPgTypeAttrs AAttrs);
  TPgType* AddArray(uint32_t AOid, const String& AName, uint32_t AElemOid, int AFixedLen);

 private:
  void RemoveType(uint32_t AOid);

  TPgConnection* FConnection;  // the owner
  std::vector<std::unique_ptr<TPgType>> FTypes;
  TPgType* FLastType = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Value formats

// The server's calendar: Julian day numbers of the proleptic Gregorian calendar with astronomical
// years (year 0 is 1 BC); 2000-01-01 is day 2451545.
int64_t date2j(int64_t AYear, int AMonth, int ADay);
// Inline: a fetch converts every time stamp through both.
inline void j2date(int64_t AJulian, int64_t& AYear, int& AMonth, int& ADay) {
  const int64_t z = AJulian - 2440588 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  AYear = yoe + era * 400 + (AMonth <= 2 ? 1 : 0);
}
// Times of day: a microsecond count, or floating seconds, split into hour, minute, second and
// millisecond (each truncated); and back, as milliseconds or as floating seconds.
inline void dtInt2time(int64_t ATime, int& AHour, int& AMinute, int& ASecond, int& AMSec) {
  AHour = static_cast<int>(ATime / int64_t{3'600'000'000});
  ATime -= AHour * int64_t{3'600'000'000};
  AMinute = static_cast<int>(ATime / 60'000'000);
  ATime -= AMinute * int64_t{60'000'000};
  ASecond = static_cast<int>(ATime / 1'000'000);
  AMSec = static_cast<int>((ATime - ASecond * int64_t{1'000'000}) / 1000);
}
void dtDbl2time(double ATime, int& AHour, int& AMinute, int& ASecond, int& AMSec);
int64_t time2IntT(int AHour, int AMinute, int ASecond, int AMSec);
double time2DblT(int AHour, int AMinute, int ASecond, int AMSec);

// The longest NUMERIC wire value a BCD record writes: 17 digit groups (16 before the point when
// the digits after it do not fill a group) and the 8-byte head.
inline constexpr uint32_t C_PgNumericMaxLen = 8 + 2 * 17;

// Where the elements of an array-like wire value are: bounds (an empty array has none: 0, -1),
// whether a path is closed, and the bytes holding the elements.
struct TPgArrayInfo {
  int LBound = 0;
  int HBound = -1;
  bool Closed = false;
  const uint8_t* Elements = nullptr;
  uint32_t ElementsLen = 0;
};

// Whether a type's library value is text (in the encoder's UTF-8 mode UTF-16), not bytes.
bool PgIsTextValue(const TPgType* AType);

// Converts one value between the server's wire format and the library's value layout, and renders
// library values for traces. It carries what the conversion needs of the variable and of its
// statement's connection, so that it runs on byte arrays alone; the statement's variables fill it.
//
// Library layouts: bool a 16-bit word; numbers native of the wire's width; strings 8-bit in the
// encoder's ANSI mode, UTF-16 in its UTF-8 mode (lengths count characters); date a day number
// (0001-01-01 is day 1), time milliseconds since midnight, time stamps TSQLTimeStamp, intervals
// TQXSQLTimeInterval (fractions in milliseconds), money Currency, numeric TBcd, uuid TGUID.
//
// Failures: a wire value that is short, over-long, inconsistent or not a value of its type is
// error 1506, a value the library layout cannot hold whole error 1507, a library string longer
// than its buffer error 345; each names DumpLabel and is raised for OwningObj. An identifier the
// conversions do not know, or a library value of the wrong width, is an internal error.
class TPgValueContext : public TObject {
  QX_CLASS(TPgValueContext, TObject)
 public:
  // The connection's encoder, in ANSI or UTF-8 mode; required by strings and texts.
  TQXEncoder* Encoder = nullptr;
  // The server's date/time encoding: 64-bit microseconds, else floating seconds.
  bool IntegerDateTimes = true;
  // Hours added to timestamptz values read (a fixed shift; 0 unless a caller sets one).
  int TimeZoneOffset = 0;
  // timestamptz values read are moved from UTC to the local time of that moment by the operating
  // system's zone rules (daylight saving time included).
  bool LocalTimeZone = false;
  bool StrsTrim = false;
  bool StrsEmpty2Null = false;
  // The encoding of a parameter's library string: ANSI or UTF-16.
  TQXEncoding Encoding = TQXEncoding::ecANSI;
  // The format of the wire value read: 1 binary, 0 text (the server's text output).
  int WireFormat = 1;
  TObject* OwningObj = nullptr;
  String DumpLabel;

  // Wire value (ApData, ASrcLen) to library value. ALen := the library length (the type's library
  // size, else the value's own; strings count characters). AByRef hands strings and binary values
  // out as a pointer in ApDest (into the wire value, or into the decoded text, which lives until
  // this context's next conversion) instead of copying them into the buffer at ApDest. With no destination a fixed-size type only reports ALen.
  // False: the value is NULL (abstime; an empty string with StrsEmpty2Null).
  bool Pg2QXData(TPgType* AType, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest, uint32_t ASrcLen);
  // Library value (ApData, ASrcLen) to wire value. ApDest/ADestLen: in, the parameter's buffer and
  // its size; out, the wire value and its length: the buffer, the caller's bytes (AByRef, binary
  // values), or a buffer from AllocBuffer when the value needs more room. AFormat := 1.
  // False: the value is NULL (no data and length 0; an empty string with StrsEmpty2Null).
  bool QX2PgData(TPgType* AType, const void* ApData, uint32_t ASrcLen, void*& ApDest, uint32_t& ADestLen,
                 int& AFormat, bool AByRef);
  // The trace text of a library value of AType; "NULL" for no data and length 0.
  String DumpQXValue(TPgType* AType, const void* ApData, uint32_t ALen);

  // NUMERIC: the wire value of ALen bytes into a BCD record, and a BCD record into ApDest (room
  // for C_PgNumericMaxLen bytes), ALen := its length.
  void GetPgNumeric(const void* ApData, uint32_t ALen, TBcd& ABcd);
  void SetPgNumeric(const TBcd& ABcd, void* ApDest, uint32_t& ALen);
  // money: cents in ASize (4 or 8) bytes.
  void GetPgMoney(const void* ApData, int ASize, Currency& ACurrency);
  void SetPgMoney(Currency ACurrency, void* ApDest, int ASize);

  // The walks over complex wire values, each part checked against the value's length (1506).
  // An array-like value of AType (path, polygon, a fixed-size array, or an array of one dimension
  // or none; 1502 for more, 1503 for elements of another type than the type's member):
  void GetArrayInfo(TPgType* AType, const uint8_t* ApData, uint32_t ALen, TPgArrayInfo& AInfo);
  // Its element AIndex (1504 outside the bounds): false for a NULL element.
  bool GetArrayElement(TPgType* AType, const TPgArrayInfo& AInfo, int AIndex, const uint8_t*& ApElem,
                       uint32_t& AElemLen);
  // Attribute AIndex of a composite value of ALen bytes: false for a NULL attribute; an index
  // beyond the value's attributes is 1506.
  bool GetRecordAttr(const uint8_t* ApData, uint32_t ALen, int AIndex, const uint8_t*& ApAttr, uint32_t& AAttrLen);

  // The variable errors name: DumpLabel here, the variable's label for parameters and fields.
  virtual String GetDumpLabel() const { return DumpLabel; }

 protected:
  // AZoned: a timestamptz, moved by TimeZoneOffset and, with LocalTimeZone, to local time.
  void ReadStamp(TPgType* AType, const uint8_t* ApData, bool AZoned, bool AIntegerDateTimes, TSQLTimeStamp& AStamp);
  // A new value buffer of ASize bytes, living until the next one; the parameters give their own.
  virtual void* AllocBuffer(uint32_t ASize);
  // Error 1502, 1503 or 1504 with AArgs.
  [[noreturn]] void ArrayError(int ACode, TVarRecList AArgs);

 private:
  bool ReadBinary(TPgType* AType, uint32_t AOid, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                  uint32_t ASrcLen, bool AIntegerDateTimes);
  bool ReadText(TPgType* AType, uint32_t AOid, const uint8_t* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                uint32_t ASrcLen);
  bool ReadString(TPgType* AType, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest, uint32_t ASrcLen);
  // How far a timestamptz written from the wall-clock time ALocalSeconds (since 2000-01-01) lies
  // ahead of its UTC value: what ReadStamp adds, so that a written value reads back unchanged.
  int64_t ZoneShiftSeconds(int64_t ALocalSeconds) const;
  void ReadInterval(TPgType* AType, const uint8_t* ApData, bool AIntegerDateTimes, TQXSQLTimeInterval& AInterval);
  void WriteInterval(const TQXSQLTimeInterval& AInterval, uint8_t* ApDest);
  [[noreturn]] void BadValue(const String& ATypeName, const String& AReason);
  [[noreturn]] void OutOfRange(const String& ATypeName, const String& AReason);
  void* Room(void*& ApDest, uint32_t& ADestLen, uint32_t ANeed);

  std::vector<uint8_t> FBuffer;  // AllocBuffer's
  std::vector<uint8_t> FText;    // binary values made from text forms
  std::vector<uint8_t> FDecoded;  // texts converted and handed out by reference
};

// ---------------------------------------------------------------------------------------------
// Connection

// A client result, cleared when the holder leaves scope (also when a check raises).
class TPgResultHolder {
 public:
  TPgResultHolder(TPgLib* ALib, PGresult* AResult) : FLib(ALib), FResult(AResult) {}
  ~TPgResultHolder() {
    if (FResult) FLib->FPQclear(FResult);
  }
  TPgResultHolder(const TPgResultHolder&) = delete;
  TPgResultHolder& operator=(const TPgResultHolder&) = delete;
  PGresult* Get() const { return FResult; }

 private:
  TPgLib* FLib;
  PGresult* FResult;
};

// One client connection handle: opens and closes it, checks results and turns failures and
// notices into EPgNativeException items, answers questions about the server, hands out statement
// names, cancels a running query and, for an event alerter, waits for and reads notifications.
//
// Threads: one thread at a time, except Abort, which another thread may call while a query runs:
// it uses only the handle and a cancel request of its own, with its own message buffer.
// Cached answers (server version, integer date/times, described types, statement numbers) live
// until the next Connect; the physical connection makes a new object for every connect.
class TPgConnection : public TPgObject {
  QX_CLASS(TPgConnection, TPgObject)
 public:
  // A connection whose handle is opened and closed here.
  TPgConnection(TPgEnv* AEnv, TObject* AOwningObj);
  // Wraps a handle opened elsewhere: never connected, finished or given a notice receiver here.
  TPgConnection(TPgEnv* AEnv, PGconn* AHandle, TObject* AOwningObj);
  ~TPgConnection() override;

  // Opens the connection: traced with every password masked; any failure leaves it closed and
  // raises (short form, kind from the client's text). Installs the notice receiver and tells the
  // type catalogue the server's version.
  void Connect(const String& AConnStr);
  void Disconnect();
  // Raises the client's error text while the connection's status is not good.
  void Check();
  // Passes commands done, rows returned and COPY IN; any other status, an empty query's too,
  // raises the result's diagnostic fields (full form) for AOwningObj. The caller clears AResult.
  // ATextOffset: the characters the wrapper put before the caller's text (a cursor declaration),
  // which the error's position does not count.
  void CheckResult(PGresult* AResult, TObject* AOwningObj, int ATextOffset = 0);
  // Appends the diagnostic fields of AResult to AException as one item; a position behind
  // ATextOffset is moved back by it.
  void ReadResultError(const PGresult* AResult, EPgNativeException* AException, int ATextOffset = 0);
  void ClearNotices() { FNotices.reset(); }
  // Runs SQL whose result does not matter (settings, PREPARE, CLOSE, DEALLOCATE, BEGIN/COMMIT).
  void ExecuteQuery(const String& ASQL);
  // The same for SQL holding a secret: traced as ATraceSQL, the text with the secret masked;
  // ATextOffset as for CheckResult.
  void ExecuteQuery(const String& ASQL, const String& ATraceSQL, int ATextOffset = 0);
  // APassword of AUser hashed by the client as the server stores passwords (the server's
  // password_encryption); empty when the client cannot hash. A failure raises the client's text.
  String EncryptPassword(const String& APassword, const String& AUser);

  String GetParameterStatus(const String& AName);
  // 0 idle, 1 active, 2 in a transaction block, 3 in a failed block, 4 unknown.
  int GetTransactionStatus();
  // The server version on the house scale: the client's number x 10,000 (15.4, 150004, reads as
  // 15.0.4 there: the gates compare major versions only), else from "server_version".
  int64_t GetServerVersion();
  bool GetIntegerDateTimes();
  String GetClientEncoding();
  // A name the server refuses raises its error.
  void SetClientEncoding(const String& AValue);
  // The encoder follows the session's client encoding: UTF-8 texts as wide text, those of another
  // set (LATIN1, WIN1252, ...) converted through it, SQL_ASCII as bytes; a set the system cannot
  // convert raises 1510.
  void FollowClientEncoding();
  // "1STM", "2STM", ... per connection.
  String GenerateName();
  // Asks the server to cancel the query running now; a query that already ended is no error.
  void Abort();
  // Waits up to 100 ms for input on the connection's socket and takes it in: true when something
  // came (a notification may then be read), false after the wait.
  bool CheckForInput();
  // The two halves of CheckForInput, for a caller that waits without holding what guards the
  // connection: the client's socket (negative when it has none), and taking in what arrived
  // (never blocks; a lost connection raises).
  int GetSocket();
  void ConsumeInput();
  // The next notification taken in: channel, notifying server process and payload, decoded.
  bool ReadNotifies(String& AName, int& AProcID, String& AParameter);

  // The handle for a call of the client: a statement whose rows are still on their way first
  // keeps them (TPgStatement::KeepStreamedRows), so that the session is free for the call.
  PGconn* GetHandle() {
    if (FStreaming) KeepStreamedRows();
    return FHandle;
  }
  // The handle as it is: for the streaming statement's own reads and for traces.
  PGconn* PeekHandle() const { return FHandle; }
  // The statement reading its rows one by one off the session, or nullptr.
  TPgStatement* GetStreaming() const { return FStreaming; }
  // A handle another object may use as well (wrapped, or handed out by MarkShared) never has rows
  // on their way: that object would find the session busy.
  bool GetShared() const { return !FOwnHandle || FShared; }
  void MarkShared() { FShared = true; }
  void SetStreaming(TPgStatement* AStatement) { FStreaming = AStatement; }
  TPgTypesManager* GetTypesManager() const { return FTypesManager.get(); }
  TQXEncoder* GetEncoder() const { return FEncoder.get(); }
  // The notices of the last operation, one item each; nullptr when there were none.
  EPgNativeException* GetNotices() const { return FNotices.get(); }
  uint32_t GetLastInsertOid() const { return FLastInsertOid; }
  void SetLastInsertOid(uint32_t AValue) { FLastInsertOid = AValue; }
  int GetTimeZoneOffset() const { return FTimeZoneOffset; }
  void SetTimeZoneOffset(int AValue) { FTimeZoneOffset = AValue; }
  // timestamptz values read in the local time of the client (TPgValueContext::LocalTimeZone).
  bool GetLocalTimeZone() const { return FLocalTimeZone; }
  void SetLocalTimeZone(bool AValue) { FLocalTimeZone = AValue; }
  // The type read in place of one that is neither an array, a composite nor an enum: 0 none,
  // 17 bytea.
  uint32_t GetUnknownFormat() const { return FUnknownFormat; }
  void SetUnknownFormat(uint32_t AValue) { FUnknownFormat = AValue; }

  String GetSERVER_VERSION() { return GetParameterStatus(u"server_version"); }
  String GetSERVER_ENCODING() { return GetParameterStatus(u"server_encoding"); }
  String GetCLIENT_ENCODING() { return GetParameterStatus(u"client_encoding"); }
  String GetIS_SUPERUSER() { return GetParameterStatus(u"is_superuser"); }
  String GetSESSION_AUTHORIZATION() { return GetParameterStatus(u"session_authorization"); }
  String GetDATESTYLE() { return GetParameterStatus(u"DateStyle"); }
  String GetINTEGER_DATETIMES() { return GetParameterStatus(u"integer_datetimes"); }
  String GetTIMEZONE() { return GetParameterStatus(u"TimeZone"); }
  String GetSTANDARD_CONFORMING_STRINGS() { return GetParameterStatus(u"standard_conforming_strings"); }

 private:
  static void NoticeReceiver(void* AArg, const PGresult* AResult);
  String DecodeText(const char* AText) const;
  void KeepStreamedRows();

  bool FOwnHandle;
  std::unique_ptr<TQXBuffer> FBuffer;
  std::unique_ptr<TQXEncoder> FEncoder;
  std::unique_ptr<EPgNativeException> FNotices;
  uint32_t FStmtIDCounter = 0;
  std::unique_ptr<TPgTypesManager> FTypesManager;
  int FIntegerDateTimes = INT32_MAX;  // unknown; else the comparison with "on" (0: integer)
  int64_t FServerVersion = 0;         // unknown
  uint32_t FLastInsertOid = 0;
  int FTimeZoneOffset = 0;
  bool FLocalTimeZone = false;
  uint32_t FUnknownFormat = 0;
  TPgStatement* FStreaming = nullptr;
  bool FShared = false;
  PGconn* FHandle = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Statements, parameters and fields

class TPgStatement;
class TPgVariables;
class TPgFields;

// A parameter or a field: its type, wire format and the library encoding of its value. It is the
// value context of its conversions, filled from its statement and connection before each one.
class TPgVariable : public TPgValueContext {
  QX_CLASS(TPgVariable, TPgValueContext)
 public:
  explicit TPgVariable(TPgVariables* AOwner);

  TPgStatement* GetStatement() const { return FStatement; }
  TPgVariables* GetOwner() const { return FOwner; }
  int GetIndex() const { return FIndex; }
  TPgType* GetTypeRef() const { return FTypeRef; }
  uint32_t GetTypeOid() const { return FTypeOid; }
  // The catalogue's type for AOid (described when not yet known); a domain's OID gives its base.
  virtual void SetTypeOid(uint32_t AOid);
  int GetFormat() const { return FFormat; }
  TQXEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(TQXEncoding AValue) { FEncoding = AValue; }
  void SetDumpLabel(const String& AValue) { DumpLabel = AValue; }

 protected:
  friend class TPgVariables;
  // Fills the value context from the statement and the connection.
  void BindContext();
  // Fields read wire values only: asking for a value buffer is an internal error.
  void* AllocBuffer(uint32_t ASize) override;
  // A scalar wire value's trace text (the context bound).
  String DumpWireValue(const void* ApData, uint32_t ALen);

  TPgVariables* FOwner;
  TPgStatement* FStatement;
  int FIndex = 0;
  uint32_t FTypeOid = 0;
  TPgType* FTypeRef = nullptr;
  int FFormat = 1;
  TQXEncoding FEncoding = TQXEncoding::ecANSI;
};

// The owned variables of a statement (its parameters or fields) or of a field (its sub-fields).
class TPgVariables : public TObject {
  QX_CLASS(TPgVariables, TObject)
 public:
  explicit TPgVariables(TPgStatement* AStatement) : FStatement(AStatement) {}
  ~TPgVariables() override;

  TPgStatement* GetStatement() const { return FStatement; }
  int GetCount() const { return static_cast<int>(FList.size()); }
  // Frees the items beyond ACount or adds new ones up to it.
  virtual void SetCount(int ACount);
  TPgVariable* Add();

 protected:
  virtual std::unique_ptr<TPgVariable> CreateVariable() = 0;
  TPgVariable* GetVariable(int AIndex) const { return FList[AIndex].get(); }

 private:
  std::vector<std::unique_ptr<TPgVariable>> FList;
  TPgStatement* FStatement;
};

// One parameter: its wire value in a buffer of its own, or the caller's bytes by reference.
class TPgParam : public TPgVariable {
  QX_CLASS(TPgParam, TPgVariable)
 public:
  using TPgVariable::TPgVariable;
  ~TPgParam() override;

  void SetTypeOid(uint32_t AOid) override;
  // Declared size; for strings the number of characters (0: 4000).
  uint32_t GetSize() const { return FSize; }
  void SetSize(uint32_t AValue) { FSize = AValue; }
  // The library value (ApData, ALen) as the wire value; no data and length 0 is NULL.
  void SetData(const void* ApData, uint32_t ALen, bool AByRef);
  void SetNull() { SetData(nullptr, 0, false); }
  bool GetIsNull() const { return FIsNull; }
  const void* GetValueRef() const { return FIsNull ? nullptr : FValueRef; }
  uint32_t GetValueSize() const { return FValueSize; }
  // The current value as traces show it.
  String DumpValue();

 protected:
  void* AllocBuffer(uint32_t ASize) override;

 private:
  void CheckBuffer();
  void FreeBuffer();

  uint32_t FSize = 0;
  uint32_t FDataSize = 0;
  uint32_t FValueSize = 0;
  uint8_t* FBuffer = nullptr;
  void* FValueRef = nullptr;
  bool FIsNull = true;
};

// The parameters of a statement and the four arrays the client takes (types, values, lengths,
// formats), built once per count and refilled.
class TPgParams : public TPgVariables {
  QX_CLASS(TPgParams, TPgVariables)
 public:
  using TPgVariables::TPgVariables;
  void SetCount(int ACount) override;
  TPgParam* GetItems(int AIndex) const { return static_cast<TPgParam*>(GetVariable(AIndex)); }
  // nullptr without parameters.
  const Oid* GetValueTypes();
  const char* const* GetValueRefs();
  const int* GetValueLengths();
  const int* GetValueFormats();

 protected:
  std::unique_ptr<TPgVariable> CreateVariable() override;

 private:
  std::vector<Oid> FValueTypes;
  std::vector<const char*> FValueRefs;
  std::vector<int> FValueLengths;
  std::vector<int> FValueFormats;
};

// One result column, or a member of a complex value: an array's element or a composite's
// attribute. A field of an array selects one element at a time (ArrayIndex); its one sub-field
// reads that element.
class TPgField : public TPgVariable {
  QX_CLASS(TPgField, TPgVariable)
 public:
  explicit TPgField(TPgVariables* AOwner);
  ~TPgField() override;

  // The sub-fields follow the type's members, as deep as the types nest.
  void SetTypeOid(uint32_t AOid) override;
  String GetDumpLabel() const override { return DumpLabel.empty() ? FName : DumpLabel; }

  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  uint32_t GetTableOid() const { return FTableOid; }
  int GetTableCol() const { return FTableCol; }
  int GetLen() const { return FLen; }
  int GetPrec() const { return FPrec; }
  int GetScale() const { return FScale; }
  TPgFields* GetFields() const { return FFields.get(); }
  TPgField* GetParentField() const;
  int GetArrayIndex() const { return FArrayIndex; }
  // Selects element AIndex of the array value (negative: none).
  void SetArrayIndex(int AIndex);

  // The wire value in the current row (or in the parent's value); false for NULL.
  bool GetPgData(const uint8_t*& ApData, uint32_t& ALen);
  // The library value (Pg2QXData); false for NULL.
  bool GetData(void*& ApData, uint32_t& ALen, bool AByRef);
  // A fetch loop's read of a result column (a field without a parent) in row ATuple of the
  // current result (TPgStatement::GetTuple): the wire value as the result holds it, asked for
  // with two client calls (the NULL test only for an empty value); false for NULL.
  bool GetWireValue(int ATuple, const uint8_t*& ApData, uint32_t& ALen) const;
  // Before a fetch loop's ReadTimeStamp: the value context taken from the statement and the
  // connection once, not per value.
  void BeginWireReads();
  // A timestamp's (not a timestamptz's) 8 wire bytes as the library's record, as GetData reads it.
  void ReadTimeStamp(const uint8_t* ApData, TSQLTimeStamp& AStamp) {
    ReadStamp(FTypeRef, ApData, false, IntegerDateTimes, AStamp);
  }
  bool GetData(void* ABuff, uint32_t& ALen);
  bool GetData(void* ABuff);
  // A string or blob field's value as text; empty for NULL.
  String GetAsString();
  // The bounds and closed flag of a non-NULL array value; else false, 0, -1, not closed.
  bool GetArrayBounds(int& ALBound, int& AHBound, bool& AClosed);
  // Length, precision and scale before any modifier, also of the sub-fields.
  void SetDefaults();
  String DumpValue();

 private:
  friend class TPgStatement;
  friend class TPgFields;
  String FName;
  uint32_t FTableOid = 0;
  int FTableCol = 0;
  int FLen = 0;
  int FPrec = 0;
  int FScale = 0;
  int FArrayIndex = -1;
  std::unique_ptr<TPgFields> FFields;
};

class TPgFields : public TPgVariables {
  QX_CLASS(TPgFields, TPgVariables)
 public:
  TPgFields(TPgStatement* AStatement, TPgField* AParentField)
      : TPgVariables(AStatement), FParentField(AParentField) {}
  TPgField* GetItems(int AIndex) const { return static_cast<TPgField*>(GetVariable(AIndex)); }
  TPgField* GetParentField() const { return FParentField; }
  // Deselects the array elements of the fields and their sub-fields.
  void ResetArrayIndexes();

 protected:
  std::unique_ptr<TPgVariable> CreateVariable() override;

 private:
  friend class TPgField;
  TPgField* FParentField;
  // The selected array element the sub-fields read; FPgDataLen < 0: NULL.
  const uint8_t* FPgData = nullptr;
  int64_t FPgDataLen = -1;
};

// One SQL statement on a connection: prepared under a generated name, or, for a SELECT-like text
// read in row sets, a server cursor with a prepared FETCH; executed with binary parameters and
// results; its rows walked one by one with the next row set fetched on demand.
class TPgStatement : public TPgObject {
  QX_CLASS(TPgStatement, TPgObject)
  friend class TPgField;
  friend class TPgConnection;

 public:
  TPgStatement(TPgConnection* AConnection, TObject* AOwningObj);
  ~TPgStatement() override;

  void PrepareSQL(const String& ASQL);
  // For a cursor the server already holds (a refcursor a function returned).
  void PrepareCursor(const String& ACursorName);
  void DescribeFields();
  // AStreamRows: a result of rows read one by one as Fetch asks for them, where the client can
  // (single-row mode), instead of the whole result at once; the session stays busy with it until
  // the last row came, or until anything else asks for the session (which has the rows still to
  // come kept first) or Close (which reads and drops them). A failure after the first row is
  // raised by the Fetch that reaches it.
  void Execute(bool AStreamRows = false);
  // Execute in two halves: SendExecute sends the prepared statement with the parameters' values
  // as they are (they are copied on the way and may change at once) and returns without the
  // result; FinishExecute waits for it and goes on as Execute. SendExecute answers false, having
  // sent nothing, where the client cannot send without waiting or the statement fetches through
  // a cursor: Execute is then the way.
  bool SendExecute();
  void FinishExecute();
  void ExecuteDirect(const String& ASQL);
  // The next row; false at the end (the statement is then closed).
  bool Fetch();
  void Close();
  void Unprepare();
  // Raises a failed result for the statement's owning object; ATextOffset as for CheckResult.
  void Check(PGresult* AResult, int ATextOffset = 0);
  // The trace label: "stmtName", "rowsetStmtName" or "crsName" with the name, or "<direct>".
  void GetStmtName(String& ALabel, String& AName) const;

  TPgConnection* GetConnection() const { return FConnection; }
  TPgParams* GetParams() const { return FParams.get(); }
  TPgFields* GetFields() const { return FFields.get(); }
  int64_t GetRowsAffected() const { return FRowsAffected; }
  uint32_t GetLastInsertOid() const { return FLastInsertOid; }
  const String& GetSQLStmtType() const { return FSQLStmtType; }
  int64_t GetRowsSelected() const { return FRowsSelected; }
  int64_t GetRowsetOffset() const { return FRowsetOffset; }
  int64_t GetCurrentRow() const { return FCurrentRow; }
  // The current row's index in the current result; -1 when it holds none.
  int GetTuple() const;
  bool GetEOF() const { return FEOF; }
  bool GetClosed() const { return FClosed; }
  bool GetLastRowset() const { return FLastRowset; }
  int GetResultFormat() const { return FResultFormat; }
  PGresult* GetHandle() const { return FHandle; }
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  // Rows per FETCH of a server cursor; 0 or less: no cursor.
  int GetRowsetSize() const { return FRowsetSize; }
  void SetRowsetSize(int AValue) { FRowsetSize = AValue; }
  bool GetWithHold() const { return FWithHold; }
  void SetWithHold(bool AValue) { FWithHold = AValue; }
  // Whether PrepareSQL declared the statement as a server cursor.
  bool GetDeclaresCursor() const { return !FCursorName.empty() && !FStmtName.empty() && !FRowsetStmtName.empty(); }

 private:
  void Reset();
  // Prepares APrefix + ASQL under a new name; error positions count in ASQL.
  String InternalPrepare(const String& APrefix, const String& ASQL, bool AWithParams);
  void InternalExecute(int AResultFormat);
  void InternalExecuteDirect(const String& ASQL, int AResultFormat);
  void GetResultInfo();
  // Raises the executed result's failure, reading the result's counts and messages either way.
  void CheckExecuted();
  void GetNextRowset();
  void ClearResult();
  // Single-row reads: sending, the next result of the stream (false once the rows ended: the
  // final result is then the current one, checked), the rows still to come read into one result
  // (KeepStreamedRows), or read and dropped (DropStreamedRows).
  bool CanStreamRows() const;
  // Sends the prepared statement with its parameters' values, results binary, in single-row mode
  // when ASingleRow; the results are read by the caller.
  void SendPrepared(bool ASingleRow);
  void ExecuteStreamed();
  bool NextStreamedRow();
  // Reads the stream's results to their end (the session is then free): the final one, or the
  // first failure, starting from AFirst (nil: none read yet).
  PGresult* EndStream(PGresult* AFirst);
  // The results still to come on AConn read (the session is then free): the first failure among
  // them and AFirst, else the last one.
  PGresult* ReadRemainingResults(PGconn* AConn, PGresult* AFirst);
  bool Failed(PGresult* AResult) const;
  void KeepStreamedRows();
  void DropStreamedRows();
  void RaiseKeptFailure();
  void ClearKeptFailure();
  // The command status, rows affected and OID of AResult.
  void ReadCommandInfo(PGresult* AResult);
  // SQL that cleans up (CLOSE, DEALLOCATE): skipped in a failed or unknown transaction state, a
  // lost connection swallowed.
  void CleanupQuery(const String& ASQL);
  void DumpInVars();
  void DumpOutVars();

  TPgConnection* FConnection;
  String FCursorName;
  String FStmtName;
  String FRowsetStmtName;
  std::unique_ptr<TPgParams> FParams;
  std::unique_ptr<TPgFields> FFields;
  int64_t FRowsAffected = -1;
  uint32_t FLastInsertOid = 0;
  String FSQLStmtType;
  int64_t FRowsSelected = 0;
  int64_t FRowsetOffset = 0;
  int64_t FCurrentRow = -1;
  bool FEOF = true;
  bool FClosed = true;
  bool FLastRowset = true;
  bool FStrsTrim = false;
  bool FStrsEmpty2Null = false;
  int FRowsetSize = 0;
  bool FWithHold = false;
  int FResultFormat = 1;
  PGresult* FHandle = nullptr;
  bool FStreaming = false;
  // The streamed row current when the rows still to come were kept (KeepStreamedRows).
  PGresult* FRetiredRow = nullptr;
  // The failure that ended rows kept by KeepStreamedRows: raised after the last of them.
  PGresult* FKeptFailure = nullptr;
  // An array element was selected since the last row (TPgField::SetArrayIndex).
  bool FElementsSelected = false;
};

// Inline: one call per value of a fetch loop.
inline bool TPgField::GetWireValue(int ATuple, const uint8_t*& ApData, uint32_t& ALen) const {
  PGresult* result = FStatement->GetHandle();
  const TPgLib* lib = FStatement->GetLib();
  const int len = lib->FPQgetlength(result, ATuple, FIndex);
  // An empty value and a NULL both have length 0.
  if (len == 0 && lib->FPQgetisnull(result, ATuple, FIndex)) return false;
  ApData = reinterpret_cast<const uint8_t*>(lib->FPQgetvalue(result, ATuple, FIndex));
  ALen = static_cast<uint32_t>(len);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Large objects

// One large object of a connection: create, open, read, write, seek, length, close, unlink.
// The server keeps descriptors only inside a transaction block: opened on an idle connection,
// the object runs in a block of its own, begun by Open and committed by Close.
class TPgLargeObject : public TPgObject {
  QX_CLASS(TPgLargeObject, TPgObject)
 public:
  TPgLargeObject(TPgConnection* AConnection, bool AReadOnly, TObject* AOwningObj, uint32_t AObjOid = 0);
  ~TPgLargeObject() override;

  void CreateObj();
  void Open();
  void Close();
  void UnLink();
  int Seek(int AOffset, int ASeekOrigin);
  int GetLen();
  int Read(void* ABuff, int ABuffLen);
  int Write(const void* ABuff, int ABuffLen);

  bool GetIsOpen() const { return FIsOpen; }
  bool GetReadOnly() const { return FReadOnly; }
  TPgConnection* GetConnection() const { return FConnection; }
  uint32_t GetObjOid() const { return FObjOid; }
  int GetPosition() const { return FPosition; }

 private:
  // A read-only object refuses writing and unlinking.
  void CheckReadWrite();
  // The client's text of the failure, else "could not " + AOperation + " large object".
  String ErrorText(const String& AOperation);
  void EndOwnBlock(bool ACommit);

  TPgConnection* FConnection;
  int FPosition = 0;
  bool FIsOpen = false;
  bool FReadOnly;
  uint32_t FObjOid;
  int FObjHandle = 0;
  bool FOwnBlock = false;  // Open began the transaction block Close ends
};

// Registers the storable native exception.
void QXPhysPGWrapperInitialize();

}  // namespace Quonix
