// The handle objects: TODBCHandle (the check of every status, raising or collecting), the
// environment and the connection.
#include <algorithm>

#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanDef.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The text of a buffer of ACapacity characters of which the driver said ALength are filled
// (cut to the buffer when it said more), without trailing null characters.
String BufferText(const SQLWCHAR* ABuffer, SQLLEN ALength, size_t ACapacity) {
  // The last place is left to the terminator: with a capacity of 32, an answer of 40 gives 31
  // characters. A negative length gives an empty text.
  size_t chars = static_cast<size_t>(std::clamp<SQLLEN>(ALength, 0, static_cast<SQLLEN>(ACapacity) - 1));
  const auto* text = reinterpret_cast<const char16_t*>(ABuffer);
  while (chars > 0 && text[chars - 1] == 0) --chars;
  return String(text, chars);
}

// Errors are ignored while the handle reads its own diagnostics.
class TIgnoreErrors {
 public:
  // The former value is put back, not false, so that a scope inside another one, or inside a
  // destructor that has set the flag, does not switch errors on again. The flag must outlive this
  // object.
  explicit TIgnoreErrors(bool& AFlag) : FFlag(AFlag), FSaved(AFlag) { FFlag = true; }
  ~TIgnoreErrors() { FFlag = FSaved; }

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TODBCHandle

TODBCHandle::TODBCHandle(TODBCLib* ALib, TODBCHandle* AOwner, TObject* AOwningObj, SQLSMALLINT AHandleType,
                         SQLHANDLE AHandle)
    : FHandle(AHandle),
      FHandleType(AHandleType),
      FOwnHandle(AHandle == SQL_NULL_HANDLE),
      FODBCLib(ALib),
      FOwner(AOwner),
      FOwningObj(AOwningObj) {}

// The body of a derived destructor has run by now, so a connection is already disconnected when
// its handle is freed here.
TODBCHandle::~TODBCHandle() {
  // A destructor never raises: whatever freeing answers is ignored.
  FIgnoreErrors = true;
  if (FHandle != SQL_NULL_HANDLE) FreeHandle();
}

// The four attribute methods of the base end in an assertion: a handle class has to override those
// it is used with.
void TODBCHandle::GetNonStrAttribute(SQLINTEGER, SQLPOINTER) {
  QXAssertionFailed("TODBCHandle::GetNonStrAttribute", __FILE__, __LINE__);
}

String TODBCHandle::GetStrAttribute(SQLINTEGER) {
  QXAssertionFailed("TODBCHandle::GetStrAttribute", __FILE__, __LINE__);
}

void TODBCHandle::SetAttribute(SQLINTEGER, SQLPOINTER, bool) {
  QXAssertionFailed("TODBCHandle::SetAttribute", __FILE__, __LINE__);
}

void TODBCHandle::SetPtrAttribute(SQLINTEGER, SQLPOINTER) {
  QXAssertionFailed("TODBCHandle::SetPtrAttribute", __FILE__, __LINE__);
}

// False tells EODBCNativeException::AppendError that there are no parameter rows, so it does not
// ask the driver for a row number.
bool TODBCHandle::GetParamArrayShift(int&) const { return false; }

void TODBCHandle::AllocHandle() {
  if (FHandle != SQL_NULL_HANDLE) QXAssertionFailed("the handle is allocated already", __FILE__, __LINE__);
  FOwnHandle = true;
  // When this fails the handle stays null, and the exception is built from the owner's records
  // instead.
  Check(FODBCLib->FSQLAllocHandle(FHandleType, FOwner ? FOwner->FHandle : SQL_NULL_HANDLE, &FHandle));
}

// A handle given to the constructor is not owned: it is forgotten here but not freed, and whoever
// gave it must free it.
void TODBCHandle::FreeHandle() {
  // A handle that failed to go is still there (and still has its records): it is kept.
  if (FOwnHandle && FHandle != SQL_NULL_HANDLE) Check(FODBCLib->FSQLFreeHandle(FHandleType, FHandle));
  FHandle = SQL_NULL_HANDLE;
}

// The search begins with the handle itself, so a connection finds itself. An environment has no
// owner and gets null.
TODBCConnection* TODBCHandle::GetConnection() {
  for (TODBCHandle* h = this; h; h = h->FOwner)
    if (auto* connection = dynamic_cast<TODBCConnection*>(h)) return connection;
  return nullptr;
}

bool TODBCHandle::GetTracing() const {
  return FODBCLib && FODBCLib->GetTracing() && FODBCLib->GetTraceMonitor();
}

void TODBCHandle::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) {
  // Callers need not test for tracing themselves; those that do save the work of making the
  // arguments.
  if (!GetTracing()) return;
  if (IPtr<IQXMoniClient> monitor = FODBCLib->GetTraceMonitor()) monitor->Notify(AKind, AStep, FOwningObj, AMsg, AArgs);
}

// Moves the server's output from the exception to the messages of the connection, which then owns
// those items.
void TODBCHandle::FilterServerOuput(TODBCConnection* AConnection, EQXDBEngineException* AException) {
  // The index advances only past an item that stays, since a removal brings the next one to the
  // same place. With output then error, the output goes from 0, the error moves to 0 and is kept,
  // and the loop ends at 1.
  for (int i = 0; i < AException->GetErrorCount();) {
    TQXDBError* item = AException->GetErrors(i);
    if (item->GetKind() == TQXCommandExceptionKind::ekServerOutput)
      AConnection->CheckInfo()->Append(AException->Remove(item));
    else
      ++i;
  }
}

// Tells whether an SQL_SUCCESS_WITH_INFO is to be raised as an error or just collected. Each
// database has its own rule; those without one never raise, nor does a warning without records.
bool TODBCHandle::WarningRaises(const TODBCConnection& AConnection, const EODBCNativeException& AWarning,
                                int AStatementSeverity) {
  const int count = AWarning.GetErrorCount();
  if (count == 0) return false;
  const TQXODBCNativeError* first = AWarning.GetODBCErrors(0);
  switch (AConnection.GetRdbmsKind()) {
    case TQXRDBMSKind::mkMSSQL:
      // Two records ending in 3621 raise, and so does a single one of severity 16. A first record
      // of 3604 keeps either case a warning.
      return ((count >= 2 && AWarning.GetErrors(count - 1)->GetErrorCode() == 3621) || AStatementSeverity >= 11) &&
             first->GetErrorCode() != 3604;
    case TQXRDBMSKind::mkDB2:
      return count == 1 && first->GetErrorCode() == -803;
    default:
      break;
  }
  // RdbmsKindOf has no kind for Informix, so the driver kind is asked. States beginning with 01 or
  // IM are collected: 01000 is kept as a warning, while 23000 raises.
  if (AConnection.GetDriverKind() == TODBCDriverKind::dkInformix) {
    const String& state = first->GetSQLState();
    return !state.empty() && state.compare(0, 2, u"01") != 0 && state.compare(0, 2, u"IM") != 0;
  }
  return false;
}

// Either collects the records of a status with the connection or raises them. SQL_SUCCESS and
// statuses not listed return at once.
void TODBCHandle::ProcessError(SQLRETURN AStatus) {
  TODBCConnection* connection = GetConnection();
  std::unique_ptr<EODBCNativeException> exception;
  switch (AStatus) {
    case SQL_SUCCESS_WITH_INFO: {
      // Warnings are the connection's; one on an environment has nobody to go to.
      if (!connection) return;
      int severity = 0;
      {
        // Building the exception makes ODBC calls of its own. With the flag set, a failure among
        // them does not start another round of error handling.
        TIgnoreErrors ignoring(FIgnoreErrors);
        exception = connection->GetExceptionClass()->Create(AStatus, this);
        if (connection->GetRdbmsKind() == TQXRDBMSKind::mkMSSQL && FHandleType == SQL_HANDLE_STMT &&
            exception->GetErrorCount() > 0) {
          // The severity is read from record 1. If the driver cannot give it, it stays 0, which is
          // below the limit of 11 and raises nothing by itself.
          SQLINTEGER value = 0;
          if (SQL_SUCCEEDED(FODBCLib->FSQLGetDiagField(FHandleType, FHandle, 1, C_SS_DIAG_SEVERITY, &value,
                                                       SQL_IS_INTEGER, nullptr)))
            severity = value;
        }
      }
      // The connection takes over the exception with its records, and the caller goes on as after
      // a success.
      if (!WarningRaises(*connection, *exception, severity)) {
        connection->CollectInfo(std::move(exception));
        return;
      }
      FilterServerOuput(connection, exception.get());
      break;
    }
    // These statuses raise as well. A caller that expects one of them must test for it before
    // Check, as Drivers does with SQL_NO_DATA.
    case SQL_STILL_EXECUTING:
    case SQL_NEED_DATA:
    case SQL_NO_DATA:
    case SQL_INVALID_HANDLE:
    case SQL_ERROR: {
      {
        TIgnoreErrors ignoring(FIgnoreErrors);
        // An environment has no connection to name an exception class, so the general ODBC one
        // serves.
        exception = (connection ? connection->GetExceptionClass() : EODBCNativeException::StaticClass())
                        ->Create(AStatus, this);
      }
      if (connection) FilterServerOuput(connection, exception.get());
      break;
    }
    default:
      return;
  }
  QXException(FOwningObj, std::move(exception), connection && connection->GetTracing());
}

// ---------------------------------------------------------------------------------------------
// TODBCEnvironment

TODBCEnvironment::TODBCEnvironment(TODBCLib* ALib, TObject* AOwningObj)
    : TODBCHandle(ALib, nullptr, AOwningObj, SQL_HANDLE_ENV) {
  // The handle must exist before the version can be set, and ODBC wants the version set before a
  // connection is allocated from the environment.
  AllocHandle();
  SetIntAttribute(SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3);
}

// An environment taken over keeps the ODBC version its creator set, and it is not freed here.
TODBCEnvironment::TODBCEnvironment(TODBCLib* ALib, SQLHENV AHandle, TObject* AOwningObj)
    : TODBCHandle(ALib, nullptr, AOwningObj, SQL_HANDLE_ENV, AHandle) {}

void TODBCEnvironment::GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) {
  // A length of 0 goes with attributes of fixed size. ABuffer must have room for the value, as
  // nothing here can check it.
  Check(FODBCLib->FSQLGetEnvAttr(FHandle, AAttr, ABuffer, 0, nullptr));
}

String TODBCEnvironment::GetStrAttribute(SQLINTEGER) {
  QXCapabilityNotSupported(FOwningObj, ODBCLayers());
  return String();
}

void TODBCEnvironment::SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool) {
  Check(FODBCLib->FSQLSetEnvAttr(FHandle, AAttr, AValue, 0));
}

// Gives one driver for each call and false at the end of the list; the two texts then keep their
// former values.
bool TODBCEnvironment::Drivers(SQLUSMALLINT ADirection, String& ADriverDesc, String& ADriverAttr) {
  SQLWCHAR desc[255];
  SQLWCHAR attr[4000];
  SQLSMALLINT descLen = 0;
  SQLSMALLINT attrLen = 0;
  // Both sizes count characters, not bytes. An answer cut to fit comes as SQL_SUCCESS_WITH_INFO,
  // which ProcessError lets pass on an environment, so the cut text is used.
  const SQLRETURN rc = FODBCLib->FSQLDrivers(FHandle, ADirection, desc, std::size(desc), &descLen, attr,
                                             std::size(attr), &attrLen);
  // The end of the list is no error, but Check would raise it, so it is tested first.
  if (rc == SQL_NO_DATA) return false;
  Check(rc);
  ADriverDesc = BufferText(desc, descLen, std::size(desc));
  // The attributes are key=value texts, each ended by a null character. Only the nulls at the end
  // are dropped: A=1, null, B=2, null comes back as 7 characters with the null between them kept.
  ADriverAttr = BufferText(attr, attrLen, std::size(attr));
  return true;
}

// Starts the list again. The place reached is kept with the environment handle, so DriverNext goes
// on from the last call, and two listings on one environment would disturb each other.
bool TODBCEnvironment::DriverFirst(String& ADriverDesc, String& ADriverAttr) {
  return Drivers(SQL_FETCH_FIRST, ADriverDesc, ADriverAttr);
}

bool TODBCEnvironment::DriverNext(String& ADriverDesc, String& ADriverAttr) {
  return Drivers(SQL_FETCH_NEXT, ADriverDesc, ADriverAttr);
}

// Works as Drivers does: one source for each call, false at the end, and the place in the list
// kept with the environment handle.
bool TODBCEnvironment::DataSources(SQLUSMALLINT ADirection, String& AServerName, String& ADescription) {
  SQLWCHAR name[32];
  SQLWCHAR desc[255];
  SQLSMALLINT nameLen = 0;
  SQLSMALLINT descLen = 0;
  const SQLRETURN rc = FODBCLib->FSQLDataSources(FHandle, ADirection, name, std::size(name), &nameLen, desc,
                                                 std::size(desc), &descLen);
  if (rc == SQL_NO_DATA) return false;
  Check(rc);
  AServerName = BufferText(name, nameLen, std::size(name));
  ADescription = BufferText(desc, descLen, std::size(desc));
  return true;
}

bool TODBCEnvironment::DSNFirst(String& AServerName, String& ADescription) {
  return DataSources(SQL_FETCH_FIRST, AServerName, ADescription);
}

bool TODBCEnvironment::DSNNext(String& AServerName, String& ADescription) {
  return DataSources(SQL_FETCH_NEXT, AServerName, ADescription);
}

// ---------------------------------------------------------------------------------------------
// TODBCConnection: life, attributes, connecting

TODBCConnection::TODBCConnection(TODBCEnvironment* AOwner, TObject* AOwningObj)
    : TODBCHandle(AOwner ? AOwner->GetLib() : nullptr, AOwner, AOwningObj, SQL_HANDLE_DBC) {
  // Init comes first because a failing AllocHandle already needs the exception class that Init
  // sets.
  Init();
  AllocHandle();
}

TODBCConnection::TODBCConnection(TODBCEnvironment* AOwner, SQLHDBC AHandle, TObject* AOwningObj)
    : TODBCHandle(AOwner ? AOwner->GetLib() : nullptr, AOwner, AOwningObj, SQL_HANDLE_DBC, AHandle) {
  Init();
}

void TODBCConnection::Init() {
  // The constructors pass a null library when there is no owner, so that a missing environment is
  // reported here before the library is used.
  if (!FOwner) QXAssertionFailed("a connection needs its environment", __FILE__, __LINE__);
  FExceptionClass = EODBCNativeException::StaticClass();
}

TODBCConnection::~TODBCConnection() {
  // The flag is set before Disconnect, whose Check could otherwise raise out of the destructor.
  FIgnoreErrors = true;
  // ODBC does not free a handle that is still connected, so this has to come before the base
  // destructor frees it.
  if (FConnected) Disconnect();
  ClearInfo();
}

void TODBCConnection::GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) {
  // Meant for values of fixed size, for which the length is not used; the caller's buffer must be
  // large enough for the attribute.
  Check(FODBCLib->FSQLGetConnectAttr(FHandle, AAttr, ABuffer, 0, nullptr));
}

String TODBCConnection::GetStrAttribute(SQLINTEGER AAttr) {
  SQLWCHAR buffer[4096];
  SQLINTEGER length = 0;  // in bytes
  Check(FODBCLib->FSQLGetConnectAttr(FHandle, AAttr, buffer, sizeof(buffer), &length));
  // The driver counts bytes and BufferText counts characters: 20 bytes make 10 characters.
  return BufferText(buffer, length / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)), std::size(buffer));
}

void TODBCConnection::SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) {
  // Texts go null-terminated: the driver manager keeps a driver's own attributes set before the
  // connect and hands them on converted to 8-bit text, where a length in bytes of the wide text
  // no longer fits (the driver then reads a wrong text, e.g. a wrong old password).
  Check(FODBCLib->FSQLSetConnectAttr(FHandle, AAttr, AValue, AIsString ? SQL_NTS : 0));
}

void TODBCConnection::SetPtrAttribute(SQLINTEGER AAttr, SQLPOINTER APointer) {
  // SQL_IS_POINTER says that the value is the pointer itself and not a text or a block of bytes to
  // be read through it.
  Check(FODBCLib->FSQLSetConnectAttr(FHandle, AAttr, APointer, SQL_IS_POINTER));
}

// Returns the completed connection string as the driver gives it, which may hold more than was
// passed in.
String TODBCConnection::Connect(const String& AConnString, bool AWithPrompt) {
  return DriverConnect(AConnString, AWithPrompt ? SQL_DRIVER_PROMPT : SQL_DRIVER_NOPROMPT);
}

String TODBCConnection::DriverConnect(const String& AConnString, SQLUSMALLINT ADriverCompletion) {
  // Every secret value is hidden whole, whatever its key or quoting.
  if (GetTracing()) Trace(u"SQLDriverConnect", {u"szConnStr", QXMaskSecrets(AConnString)});
  SQLWCHAR out[1024] = {};
  SQLSMALLINT outLen = 0;
  // ODBC takes the text through a pointer that is not const, so it gets a copy.
  String in = AConnString;
  // No window: the driver may prompt only where it has a way of its own.
  Check(FODBCLib->FSQLDriverConnect(FHandle, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, out,
                                    std::size(out), &outLen, ADriverCompletion));
  // Set only after the connect has passed its check, but before AfterConnect. Should a question
  // there raise, the destructor still knows that it has to disconnect.
  FConnected = true;
  AfterConnect();
  return BufferText(out, outLen, std::size(out));
}

void TODBCConnection::Disconnect() {
  // The flag is cleared before the call: if the disconnect fails, building the exception no longer
  // asks this connection for its driver's name, and the destructor does not try again.
  FConnected = false;
  // The next connect may reach another driver, so the cached answer is dropped.
  FReadsBoundColumns = -1;
  Check(FODBCLib->FSQLDisconnect(FHandle));
}

// ---------------------------------------------------------------------------------------------
// TODBCConnection: the driver behind it

namespace {

// A rule of the driver recognition: the file name starts with one of the prefixes ("?" stands
// for any character) and, when ADbms is given, the database's name is (or, with ADbmsIs false,
// is not) that name.
struct TDriverRule {
  TODBCDriverKind Kind;
  // The list refers to an array it does not own. The rules are static, so that array lives as long
  // as they do.
  std::initializer_list<const char16_t*> Prefixes;
  const char16_t* Dbms = nullptr;
  bool DbmsIs = true;
};

// Upper and lower case differ here, so the name must come in upper case like the prefixes. NTL?M
// fits NTLXM32, while a name shorter than the prefix fits nothing.
bool StartsLike(const String& AName, const char16_t* APrefix) {
  const size_t n = std::char_traits<char16_t>::length(APrefix);
  if (AName.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (APrefix[i] != u'?' && APrefix[i] != AName[i]) return false;
  return true;
}

}  // namespace

// Both names must be in upper case, as AfterConnect passes them. A driver that no rule knows is
// dkOther.
TODBCDriverKind TODBCConnection::DriverKindOf(const String& ADriverName, const String& ADbmsName) {
  using D = TODBCDriverKind;
  // The first rule that fits wins, so a new prefix must not stand behind a shorter one that covers
  // it. ODBCJT32.DLL is dkMSAccessJet with ACCESS, dkDBF with DBASE and dkOther with any other
  // database.
  static const TDriverRule rules[] = {
      {D::dkSQLSrv, {u"SQLSRV"}},
      {D::dkSQLNC, {u"SQLNCLI"}},
      {D::dkFreeTDS, {u"LIBTDSODBC"}},
      {D::dkSQLSrvOther, {u"IVSS", u"IVMSSS", u"PBSS", u"NTL?M"}},
      {D::dkDB2, {u"DB2CLI", u"LIBDB2", u"IVDB2", u"PBDB2"}},
      {D::dkMySQL, {u"MYODBC"}},
      {D::dkOracleOra, {u"SQORA"}},
      {D::dkOracleMS, {u"MSORCL"}},
      {D::dkOracleOther, {u"IVOR", u"PBOR"}},
      {D::dkMSAccessJet, {u"ODBCJT"}, u"ACCESS"},
      {D::dkMSAccessACE, {u"ACEODBC"}, u"ACCESS"},
      {D::dkFirebird, {u"ODBCFB"}},
      {D::dkInterbase, {u"IB"}},
      {D::dkSQLAnywere, {u"DBODBC"}, u"DBISAM", false},
      {D::dkSQLAnywere, {u"WOD"}},
      {D::dkSQLite, {u"SQLITEODBC"}},
      {D::dkPostgreSQL, {u"PSQLODBC"}},
      {D::dkAdvantage, {u"ADSODBC"}},
      {D::dkNexus, {u"NXODBCDRIVER"}},
      {D::dkSybaseASE, {u"ADAPTIVE SERVER ENTERPRISE", u"SYODASE", u"SYSYBNT"}},
      {D::dkInformix, {u"ICLI"}},
      {D::dkPWMicroFocus, {u"PWDRMF"}},
      {D::dkDBF, {u"ODBCJT"}, u"DBASE"},
      {D::dkSQLBase, {u"SQLBASEODBC"}},
      {D::dkElevateDB, {u"EDBODBC"}},
      {D::dkDBISAM, {u"DBODBC"}, u"DBISAM"},
      // The Linux files of the SQLite and MariaDB drivers.
      {D::dkSQLite, {u"SQLITE3ODBC", u"LIBSQLITE3ODBC"}},
      {D::dkMySQL, {u"LIBMAODBC", u"MAODBC", u"LIBMYODBC"}},
  };
  for (const TDriverRule& rule : rules) {
    // For DBODBC with DBISAM the first rule is passed over, because the name is equal where it
    // must not be, and the later rule gives dkDBISAM. Any other database name stops at the first
    // and gives dkSQLAnywere.
    if (rule.Dbms && (ADbmsName == rule.Dbms) != rule.DbmsIs) continue;
    for (const char16_t* prefix : rule.Prefixes)
      if (StartsLike(ADriverName, prefix)) return rule.Kind;
  }
  return D::dkOther;
}

// Kinds without a case of their own, such as Informix, Sybase ASE and dBase, give mkOther. Code
// that must tell them apart has to ask for the driver kind.
TQXRDBMSKind TODBCConnection::RdbmsKindOf(TODBCDriverKind ADriverKind) {
  using D = TODBCDriverKind;
  using M = TQXRDBMSKind;
  switch (ADriverKind) {
    case D::dkSQLSrv:
    case D::dkSQLNC:
    case D::dkFreeTDS:
    case D::dkSQLSrvOther: return M::mkMSSQL;
    case D::dkDB2: return M::mkDB2;
    case D::dkMySQL: return M::mkMySQL;
    case D::dkOracleOra:
    case D::dkOracleMS:
    case D::dkOracleOther: return M::mkOracle;
    case D::dkMSAccessJet:
    case D::dkMSAccessACE: return M::mkMSAccess;
    case D::dkFirebird:
    case D::dkInterbase: return M::mkInterbase;
    case D::dkSQLAnywere: return M::mkASA;
    case D::dkSQLite: return M::mkSQLite;
    case D::dkPostgreSQL: return M::mkPostgreSQL;
    case D::dkAdvantage: return M::mkADS;
    case D::dkNexus: return M::mkNexus;
    default: return M::mkOther;
  }
}

// Asks the new connection what it talks to. The database kind follows from the driver kind, so the
// two are set in this order, and ahead of the other questions, whose warnings are judged by them.
void TODBCConnection::AfterConnect() {
  const String driver = UpperCase(GetInfoOptionStr(SQL_DRIVER_NAME));
  const String dbms = UpperCase(GetInfoOptionStr(SQL_DBMS_NAME));
  FDriverKind = DriverKindOf(driver, dbms);
  FRdbmsKind = RdbmsKindOf(FDriverKind);
  FMaxColumnNameLen = GetInfoOptionSmInt(SQL_MAX_COLUMN_NAME_LEN);
  FDriverODBCVersion = QXVerStr2Int(GetInfoOptionStr(SQL_DRIVER_ODBC_VER));
  FDriverVersion = QXVerStr2Int(GetInfoOptionStr(SQL_DRIVER_VER));
}

bool TODBCConnection::GetReadsBoundColumns() {
  // A negative value means not asked yet. The driver is asked once, at the first use, and the
  // answer of 0 or 1 holds until Disconnect.
  if (FReadsBoundColumns < 0) {
    SQLUINTEGER extensions = 0;
    // A driver that cannot tell reads no bound column again.
    const bool told = SQL_SUCCEEDED(
        FODBCLib->FSQLGetInfo(FHandle, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr));
    // Both bits are needed. With SQL_GD_BLOCK as 4 and SQL_GD_BOUND as 8 the mask is 12: an answer
    // of 15 passes, while 11 leaves 8 and fails. For MySQL the answer is no, whatever the driver
    // tells.
    FReadsBoundColumns = told && (extensions & (SQL_GD_BOUND | SQL_GD_BLOCK)) == (SQL_GD_BOUND | SQL_GD_BLOCK) &&
                         FDriverKind != TODBCDriverKind::dkMySQL;
  }
  return FReadsBoundColumns != 0;
}

// ---------------------------------------------------------------------------------------------
// TODBCConnection: information

SQLUSMALLINT TODBCConnection::GetFunctions(SQLUSMALLINT AFuncID) {
  // There is room for one answer, so AFuncID must name a single function; the ODBC ids that ask
  // for all functions write a whole array.
  SQLUSMALLINT supported = SQL_FALSE;
  Check(FODBCLib->FSQLGetFunctions(FHandle, AFuncID, &supported));
  return supported;
}

// Returns the status without checking it, because the exception being built asks for the driver's
// name through this method. GetInfo is the form that raises.
SQLRETURN TODBCConnection::GetInfoBase(SQLUSMALLINT AInfo, String& AValue) {
  // AValue is the buffer as well as the result. A caller that expects a long answer passes a
  // longer string, as GetKeywords does; a shorter one grows to 1024 characters.
  if (AValue.size() < 1024) AValue.resize(1024);
  // The length passed is a 16-bit count of bytes.
  const size_t capacity = std::min<size_t>(AValue.size(), 16383);
  SQLSMALLINT length = 0;  // in bytes
  // At the limit, 16383 characters make 32766 bytes, which still fits the signed 16-bit length.
  const SQLRETURN rc =
      FODBCLib->FSQLGetInfoString(FHandle, AInfo, reinterpret_cast<SQLWCHAR*>(AValue.data()),
                                  static_cast<SQLSMALLINT>(capacity * sizeof(SQLWCHAR)), &length);
  // The length in bytes is halved to characters, and a failed call leaves an empty string instead
  // of the buffer's contents.
  AValue = SQL_SUCCEEDED(rc) ? BufferText(reinterpret_cast<const SQLWCHAR*>(AValue.data()),
                                          length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)), capacity)
                             : String();
  return rc;
}

void TODBCConnection::GetInfo(SQLUSMALLINT AInfo, String& AValue) {
  // The answer goes to a local string first, so AValue is unchanged when Check raises.
  String value;
  Check(GetInfoBase(AInfo, value));
  AValue = value;
}

namespace {

// Room for the widest answer: a driver that writes an SQLUINTEGER where ODBC says SQLUSMALLINT
// (or an SQLULEN for a handle) overwrites nothing.
union TInfoRoom {
  SQLUSMALLINT FSmall;
  SQLUINTEGER FInt;
  SQLULEN FLen;
  unsigned char FBytes[16];
};

}  // namespace

void TODBCConnection::GetInfo(SQLUSMALLINT AInfo, SQLUINTEGER& AValue) {
  // The room starts as zeros. If a driver writes just 16 bits with the value 5, the other bytes
  // are 0 and a little-endian machine still reads 5.
  TInfoRoom room{};
  Check(FODBCLib->FSQLGetInfo(FHandle, AInfo, &room, sizeof(SQLUINTEGER), nullptr));
  AValue = room.FInt;
}

void TODBCConnection::GetInfo(SQLUSMALLINT AInfo, SQLUSMALLINT& AValue) {
  TInfoRoom room{};
  Check(FODBCLib->FSQLGetInfo(FHandle, AInfo, &room, sizeof(SQLUSMALLINT), nullptr));
  // If the driver wrote 32 bits, a little-endian machine finds the low 16 here: 128 written as an
  // SQLUINTEGER still reads as 128.
  AValue = room.FSmall;
}

String TODBCConnection::GetInfoOptionStr(SQLUSMALLINT AInfo) {
  String value;
  GetInfo(AInfo, value);
  return value;
}

SQLUSMALLINT TODBCConnection::GetInfoOptionSmInt(SQLUSMALLINT AInfo) {
  SQLUSMALLINT value = 0;
  GetInfo(AInfo, value);
  return value;
}

SQLUINTEGER TODBCConnection::GetInfoOptionUInt(SQLUSMALLINT AInfo) {
  SQLUINTEGER value = 0;
  GetInfo(AInfo, value);
  return value;
}

SQLULEN TODBCConnection::GetInfoOptionSQLLen(SQLUSMALLINT AInfo) {
  TInfoRoom room{};
  Check(FODBCLib->FSQLGetInfo(FHandle, AInfo, &room, sizeof(SQLULEN), nullptr));
  return room.FLen;
}

// The list ends with a comma, so that GetKeywords can put the driver's words straight behind it.
const String& TODBCConnection::ODBCKeywords() {
  // The reserved words of ODBC 3 (the ODBC header's list runs ROWS and SCHEMA together).
  static const String words =
      u"ABSOLUTE,ACTION,ADA,ADD,ALL,ALLOCATE,ALTER,AND,ANY,ARE,AS,ASC,ASSERTION,AT,AUTHORIZATION,AVG,"
      u"BEGIN,BETWEEN,BIT,BIT_LENGTH,BOTH,BY,CASCADE,CASCADED,CASE,CAST,CATALOG,CHAR,CHAR_LENGTH,CHARACTER,"
      u"CHARACTER_LENGTH,CHECK,CLOSE,COALESCE,COLLATE,COLLATION,COLUMN,COMMIT,CONNECT,CONNECTION,CONSTRAINT,"
      u"CONSTRAINTS,CONTINUE,CONVERT,CORRESPONDING,COUNT,CREATE,CROSS,CURRENT,CURRENT_DATE,CURRENT_TIME,"
      u"CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,DATE,DAY,DEALLOCATE,DEC,DECIMAL,DECLARE,DEFAULT,DEFERRABLE,"
      u"DEFERRED,DELETE,DESC,DESCRIBE,DESCRIPTOR,DIAGNOSTICS,DISCONNECT,DISTINCT,DOMAIN,DOUBLE,DROP,ELSE,END,"
      u"END-EXEC,ESCAPE,EXCEPT,EXCEPTION,EXEC,EXECUTE,EXISTS,EXTERNAL,EXTRACT,FALSE,FETCH,FIRST,FLOAT,FOR,"
      u"FOREIGN,FORTRAN,FOUND,FROM,FULL,GET,GLOBAL,GO,GOTO,GRANT,GROUP,HAVING,HOUR,IDENTITY,IMMEDIATE,IN,"
      u"INCLUDE,INDEX,INDICATOR,INITIALLY,INNER,INPUT,INSENSITIVE,INSERT,INT,INTEGER,INTERSECT,INTERVAL,INTO,"
      u"IS,ISOLATION,JOIN,KEY,LANGUAGE,LAST,LEADING,LEFT,LEVEL,LIKE,LOCAL,LOWER,MATCH,MAX,MIN,MINUTE,MODULE,"
      u"MONTH,NAMES,NATIONAL,NATURAL,NCHAR,NEXT,NO,NONE,NOT,NULL,NULLIF,NUMERIC,OCTET_LENGTH,OF,ON,ONLY,OPEN,"
      u"OPTION,OR,ORDER,OUTER,OUTPUT,OVERLAPS,PAD,PARTIAL,PASCAL,PLI,POSITION,PRECISION,PREPARE,PRESERVE,"
      u"PRIMARY,PRIOR,PRIVILEGES,PROCEDURE,PUBLIC,READ,REAL,REFERENCES,RELATIVE,RESTRICT,REVOKE,RIGHT,"
      u"ROLLBACK,ROWS,SCHEMA,SCROLL,SECOND,SECTION,SELECT,SESSION,SESSION_USER,SET,SIZE,SMALLINT,SOME,SPACE,"
      u"SQL,SQLCA,SQLCODE,SQLERROR,SQLSTATE,SQLWARNING,SUBSTRING,SUM,SYSTEM_USER,TABLE,TEMPORARY,THEN,TIME,"
      u"TIMESTAMP,TIMEZONE_HOUR,TIMEZONE_MINUTE,TO,TRAILING,TRANSACTION,TRANSLATE,TRANSLATION,TRIM,TRUE,"
      u"UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USAGE,USER,USING,VALUE,VALUES,VARCHAR,VARYING,VIEW,WHEN,WHENEVER,"
      u"WHERE,WITH,WORK,WRITE,YEAR,ZONE,";
  return words;
}

String TODBCConnection::GetKeywords() {
  if (FDriverKind == TODBCDriverKind::dkInformix) return ODBCKeywords();
  // GetInfoBase takes the size of this string as its room, so the driver may answer up to 8190
  // characters and the terminator instead of the usual 1023.
  String driverWords(8191, u'\0');
  Check(GetInfoBase(SQL_KEYWORDS, driverWords));
  String result = ODBCKeywords() + driverWords;
  // The commas on both sides make it look for the whole word: LONGTEXT alone does not count as
  // TEXT.
  if (FRdbmsKind == TQXRDBMSKind::mkMSAccess && result.find(u",TEXT,") == String::npos)
    result += u",LONGTEXT,MEMO,MONEY,NOTE,NUMBER,OLEOBJECT,OWNERACCESS,PARAMETERS,PERCENT,PIVOT,SHORT,SINGLE,"
              u"SINGLEFLOAT,STDEV,STDEVP,STRING,TABLEID,TEXT,TOP,TRANSFORM,UNSIGNEDBYTE,VAR,VARBINARY,VARP,YESNO";
  return result;
}

// ---------------------------------------------------------------------------------------------
// TODBCConnection: transactions and names

void TODBCConnection::StartTransaction() { SetUIntAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF); }

// Commits or rolls back what was done on this connection. Autocommit is not switched on again
// here, so under ODBC the next statement begins another transaction until the attribute is set
// back.
void TODBCConnection::EndTran(SQLSMALLINT ACompletion) {
  Check(FODBCLib->FSQLEndTran(SQL_HANDLE_DBC, FHandle, ACompletion));
}

// Reading and setting go through the same IsolationAttribute, so both speak of the same attribute
// of the driver.
SQLUINTEGER TODBCConnection::GetIsolation() { return GetUIntAttribute(IsolationAttribute()); }

void TODBCConnection::SetIsolation(SQLUINTEGER AValue) { SetUIntAttribute(IsolationAttribute(), AValue); }

// Joins the parts as the driver wants them. With double quotes and a catalog in front, separated
// by a dot, db, dbo and a"b give "db"."dbo"."a""b". With the catalog at the end and @ as
// separator, dbo, t and db give "dbo"."t"@"db".
String TODBCConnection::EncodeName(const String& ACat, const String& ASch, const String& AObj) {
  const String q = GetIDENTIFIER_QUOTE_CHAR();
  // A quote character inside a name stands for itself when doubled.
  const auto quoted = [&q](const String& AName) {
    // Without a quote character there is nothing to double, and the name goes in as it is.
    return q + (q.empty() ? AName : StringReplace(AName, q, q + q, {TReplaceFlag::rfReplaceAll})) + q;
  };
  const bool catalogs = (GetCATALOG_USAGE() & SQL_CU_DML_STATEMENTS) != 0;
  // The 0 is neither SQL_CL_START nor SQL_CL_END, so a catalog that is empty, or that the driver
  // does not take in statements, is left out at both places below.
  const SQLUSMALLINT location = catalogs && !ACat.empty() ? GetCATALOG_LOCATION() : 0;
  String result;
  if (location == SQL_CL_START) result = quoted(ACat) + GetCATALOG_NAME_SEPARATOR();
  // An empty schema is left out together with its dot.
  if ((GetSCHEMA_USAGE() & SQL_SU_DML_STATEMENTS) != 0 && !ASch.empty()) result += quoted(ASch) + u".";
  result += quoted(AObj);
  if (location == SQL_CL_END) result += GetCATALOG_NAME_SEPARATOR() + quoted(ACat);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TODBCConnection: collected messages

void TODBCConnection::ClearInfo() {
  {
    // The lock guards FPosted alone. FInfo is used without it, so it must stay with the thread
    // that works with the connection.
    std::lock_guard lock(FPostedLock);
    FPosted.clear();
  }
  FInfo.reset();
}

// Gives null when nothing was collected. The object stays the connection's and is gone after
// ClearInfo.
EODBCNativeException* TODBCConnection::GetInfo() {
  TakePosted();
  return FInfo.get();
}

// Unlike GetInfo it never gives null: an empty collection is made when there is none, so that a
// caller can append to it.
EODBCNativeException* TODBCConnection::CheckInfo() {
  TakePosted();
  if (!FInfo) FInfo = FExceptionClass->Create(SQL_SUCCESS, this);
  return FInfo.get();
}

void TODBCConnection::CollectInfo(std::unique_ptr<EODBCNativeException> AValue) {
  // What was posted before these records came first.
  TakePosted();
  // The first exception is taken over whole; later ones are added behind its last item, which
  // keeps the messages in the order they came.
  if (FInfo)
    FInfo->Merge(*AValue, FInfo->GetErrorCount());
  else
    FInfo = std::move(AValue);
}

// Just queues the message under the lock and touches neither FInfo nor the driver, so it may be
// called while another thread uses the connection. TakePosted makes the items later.
void TODBCConnection::PostServerOutput(int ACode, const String& AText) {
  std::lock_guard lock(FPostedLock);
  FPosted.emplace_back(ACode, AText);
}

void TODBCConnection::TakePosted() {
  std::vector<std::pair<int, String>> posted;
  {
    std::lock_guard lock(FPostedLock);
    // The swap empties the queue in one step, so the lock is not held while the items are made. A
    // message posted meanwhile waits for the next call.
    posted.swap(FPosted);
  }
  if (posted.empty()) return;
  if (!FInfo) FInfo = FExceptionClass->Create(SQL_SUCCESS, this);
  // The numbers go on from the items already there: behind two, the next gets 3. As the kind is
  // given, AppendError does not derive one from the empty SQLSTATE.
  for (const auto& [code, text] : posted)
    FInfo->AppendError(this, FInfo->GetErrorCount() + 1, String(), code, text, text, String(), String(),
                       TQXCommandExceptionKind::ekServerOutput, 0, -1);
}

}  // namespace Quonix
