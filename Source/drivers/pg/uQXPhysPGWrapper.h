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
//
// Files: uQXPhysPGWrapper.cpp (library, environment, object, errors),
// uQXPhysPGWrapper_Types.cpp (the type catalogue), uQXPhysPGWrapper_Values.cpp (value formats).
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
#include "uQXStanSQLTimeInt.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TPgConnection;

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

// One per physical connection, created and freed with it; wrapper objects never free it. The
// connection copies its monitor and tracing switch here whenever its tracing changes.
class TPgEnv : public TObject {
  QX_CLASS(TPgEnv, TObject)
 public:
  TPgEnv(TPgLib* ALib, TObject* AOwningObj) : FLib(ALib), FOwningObj(AOwningObj) {}

  TPgLib* GetLib() const { return FLib; }
  // The physical connection: the object exceptions and traces are reported for.
  TObject* GetOwningObj() const { return FOwningObj; }
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  void SetMonitor(IQXMoniClient* AValue) { FMonitor = AValue; }
  // True only with a monitor that traces and the switch on; callers test it before building
  // trace arguments.
  bool GetTracing() const { return FTracing && FMonitor && FMonitor->GetTracing(); }
  void SetTracing(bool AValue) { FTracing = AValue; }

  // A client call (kind ekVendor, step esProgress), or any other event, to the monitor while
  // tracing; AArgs are name/value pairs.
  void Trace(const String& AMsg, TVarRecList AArgs);
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs);

 private:
  TPgLib* FLib;
  TObject* FOwningObj;
  IPtr<IQXMoniClient> FMonitor;
  bool FTracing = false;
};

// The base of the wrapper objects: the environment it traces through and the object its
// exceptions are raised for.
class TPgObject : public TObject {
  QX_CLASS(TPgObject, TObject)
 public:
  TPgObject(TPgEnv* AEnv, TObject* AOwningObj) : FEnv(AEnv), FOwningObj(AOwningObj) {}

  TPgEnv* GetEnv() const { return FEnv; }
  TPgLib* GetLib() const { return FEnv->GetLib(); }
  TObject* GetOwningObj() const { return FOwningObj; }

 protected:
  // A failure the client reports as one text (connecting, cancelling, large objects): one item
  // of the short form, traced as "ERROR: " and its message with "Status" = AStatus, raised for
  // the owning object. Returns only when the owning object's error handler cleared it.
  void DoError(const String& AMessage, int AStatus);

  TPgEnv* FEnv;
  TObject* FOwningObj;
};

// The connection string as traces show it: the value of every "password" keyword replaced by
// "***" (plain or quoted values; keywords in any case), everything else as given.
String PgMaskConnInfo(const String& AConnInfo);

// ---------------------------------------------------------------------------------------------
// Native errors

// One error item of a PostgreSQL failure: the base item and the server's diagnostic fields
// (severity, five-character SQLSTATE, detail, hint, 1-based position in the SQL text, ...).
class TQXPgError : public TQXDBError {
  QX_CLASS_META(TQXPgError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBError::TQXDBError;

  // The base fields, and the diagnostic fields when ASource is a TQXPgError too.
  void Assign(const TQXDBError& ASource) override;
  // The base fields, then "Severity", "ErrorCode", "DetailedMessage", "Hint", "Position",
  // "InternalPosition", "InternalQuery", "Context", "SourceFile", "SourceLine", "SourceFunction".
  void LoadFromStorage(TQXStorage* AStorage) override;
  void SaveToStorage(TQXStorage* AStorage) const override;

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

  // The type with identifier AOid: the cached one, else the listed one. A type not listed is
  // error 1505 until the catalogue describes types from the server.
  TPgType* GetTypes(uint32_t AOid);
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
void j2date(int64_t AJulian, int64_t& AYear, int& AMonth, int& ADay);
// Times of day: a microsecond count, or floating seconds, split into hour, minute, second and
// millisecond (each truncated); and back, as milliseconds or as floating seconds.
void dtInt2time(int64_t ATime, int& AHour, int& AMinute, int& ASecond, int& AMSec);
void dtDbl2time(double ATime, int& AHour, int& AMinute, int& ASecond, int& AMSec);
int64_t time2IntT(int AHour, int AMinute, int ASecond, int AMSec);
double time2DblT(int AHour, int AMinute, int ASecond, int AMSec);

// The longest NUMERIC wire value a BCD record writes: 17 digit groups (16 before the point when
// the digits after it do not fill a group) and the 8-byte head.
inline constexpr uint32_t C_PgNumericMaxLen = 8 + 2 * 17;
// timetz on the wire: the time and the zone's 4 bytes (the catalogue's size is the time alone).
inline constexpr uint32_t C_PgTimeTZLen = 12;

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
  // Hours added to timestamptz values read.
  int TimeZoneOffset = 0;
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
  // out as a pointer in ApDest (into the wire value, or into the decoded text) instead of copying
  // them into the buffer at ApDest. With no destination a fixed-size type only reports ALen.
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

 protected:
  // A new value buffer of ASize bytes, living until the next one; the parameters give their own.
  virtual void* AllocBuffer(uint32_t ASize);

 private:
  bool ReadBinary(TPgType* AType, uint32_t AOid, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                  uint32_t ASrcLen, bool AIntegerDateTimes);
  bool ReadText(TPgType* AType, uint32_t AOid, const uint8_t* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                uint32_t ASrcLen);
  bool ReadString(TPgType* AType, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest, uint32_t ASrcLen);
  void ReadStamp(TPgType* AType, const uint8_t* ApData, int AOffset, bool AIntegerDateTimes, TSQLTimeStamp& AStamp);
  void ReadInterval(TPgType* AType, const uint8_t* ApData, bool AIntegerDateTimes, TQXSQLTimeInterval& AInterval);
  void WriteInterval(const TQXSQLTimeInterval& AInterval, uint8_t* ApDest);
  [[noreturn]] void BadValue(const String& ATypeName, const String& AReason);
  [[noreturn]] void OutOfRange(const String& ATypeName, const String& AReason);
  void* Room(void*& ApDest, uint32_t& ADestLen, uint32_t ANeed);

  std::vector<uint8_t> FBuffer;  // AllocBuffer's
  std::vector<uint8_t> FText;    // binary values made from text forms
};

// Registers the storable native exception.
void QXPhysPGWrapperInitialize();

}  // namespace Quonix
