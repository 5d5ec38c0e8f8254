// Environments and connections: handles, attributes, connecting to a data source's database,
// the information items and functions of the connection's persona, transactions, diagnostics.
#include <odbcinst.h>

#include <algorithm>
#include <cstring>

#include "odbc_standin_driver.h"

namespace QXStandin {

// A name missing from the persona reads as an empty text, the same as one that is there with no
// text. Callers that must tell the two apart, such as SQLGetInfoW, ask FPersona itself first.
std::string TDbc::Value(const std::string& AName) const {
  auto it = FPersona.find(AName);
  return it == FPersona.end() ? std::string() : it->second;
}

namespace {

// The keywords of a connection string, upper-cased, with braces taken off their values.
std::map<std::string, std::string> ParseConnectionString(const std::string& AText) {
  std::map<std::string, std::string> result;
  size_t i = 0;
  while (i < AText.size()) {
    const size_t eq = AText.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = AText.substr(i, eq - i);
    // A keyword of blanks only ends up empty: find_first_not_of gives npos, which erases
    // everything, and the next line then erases from npos + 1, that is from 0.
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    std::string value;
    i = eq + 1;
    // Inside braces a ';' belongs to the value and a doubled '}' stands for one. From {a}}b;c} the
    // loop takes a, then } for the pair, then b;c, and stops at the single brace: a}b;c.
    if (i < AText.size() && AText[i] == '{') {
      for (++i; i < AText.size(); ++i) {
        if (AText[i] == '}') {
          if (i + 1 < AText.size() && AText[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += AText[i];
      }
      // Whatever stands between the closing brace and the next ';' is skipped. With no further
      // ';', or a brace that was never closed, i becomes the text's size and the outer loop ends.
      i = AText.find(';', i);
      i = i == std::string::npos ? AText.size() : i + 1;
    } else {
      size_t end = AText.find(';', i);
      if (end == std::string::npos) end = AText.size();
      value = AText.substr(i, end - i);
      i = end + 1;
    }
    // Keywords are stored in upper case because the lookups are exact: dsn=x is found only as DSN.
    result[Upper(key)] = value;
  }
  return result;
}

// An empty section returns at once, so a connection without a data source or driver name simply
// finds nothing there. A missing key also gives an empty text, and the buffer limits a value to
// 1023 characters.
std::string Profile(const std::string& ASection, const char* AKey, const char* AFile) {
  if (ASection.empty()) return {};
  char buf[1024] = {};
  SQLGetPrivateProfileString(ASection.c_str(), AKey, "", buf, sizeof buf, AFile);
  return buf;
}

// The value of a key: the connection string's, else the data source's, else the driver's.
struct TConnectSettings {
  std::map<std::string, std::string> FKeys;
  std::string FDsn;
  // The name of the driver's section in odbcinst.ini, not the path of a library. Connect must fill
  // this and FDsn before the first Get, which reads both.
  std::string FDriver;
  std::string Get(const char* AKey) const {
    auto it = FKeys.find(AKey);
    // A keyword given in the connection string wins even when its value is empty. An empty value
    // in the data source's section, in contrast, falls through to the driver's section.
    if (it != FKeys.end()) return it->second;
    std::string v = Profile(FDsn, AKey, "odbc.ini");
    return v.empty() ? Profile(FDriver, AKey, "odbcinst.ini") : v;
  }
};

// The connections of a database file share its source.
TSource* OpenSource(const std::string& AFile) {
  // The caller must hold FLock, since this may add to FSources. The registry owns the source
  // through a unique_ptr, so the plain pointer handed out stays good when other files are added.
  TRegistry& r = Registry();
  auto& source = r.FSources[AFile];
  if (!source) {
    source = std::make_unique<TSource>();
    source->FFile = AFile;
  }
  return source.get();
}

SQLRETURN Connect(TDbc* ADbc, const std::string& AText) {
  // Checked before anything else, because going on would overwrite FDb and list the connection a
  // second time on a source.
  if (ADbc->FConnected) return ADbc->Error("08002", "Connection name in use");
  TConnectSettings s;
  s.FKeys = ParseConnectionString(AText);
  s.FDsn = s.FKeys.count("DSN") ? s.FKeys["DSN"] : "";
  // Without a DRIVER keyword the data source's own Driver entry leads to the driver's section,
  // which may then supply PERSONA, DATABASE or UID through Get.
  s.FDriver = s.FKeys.count("DRIVER") ? s.FKeys["DRIVER"] : Profile(s.FDsn, "Driver", "odbc.ini");
  const std::string personaName = s.Get("PERSONA");
  const TValues* persona = FindPersona(personaName);
  if (persona == nullptr) return ADbc->Error("IM002", "No persona [" + personaName + "] for this data source");
  // The Access drivers name their file by DBQ.
  const std::string file = s.FKeys.count("DBQ") ? s.FKeys["DBQ"] : s.Get("DATABASE");
  if (file.empty()) return ADbc->Error("08001", "The data source names no database file");

  // The engine is opened and closed outside the registry's lock: the engine's update hook takes
  // that lock while the engine holds its own.
  sqlite3* db = nullptr;
  // A missing file is created, so a data source needs only a writable path. FULLMUTEX has the
  // engine serialize calls on this handle, which lets several threads use one connection.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still gives a handle. It holds the message and has to be closed, so
    // the message is copied before the close. When there was no memory for a handle, db is null
    // and closing it does nothing.
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return ADbc->Error("08001", "Cannot open [" + file + "]: " + message);
  }
  // Connections share a database file, so a statement that meets another's lock waits up to 60000
  // ms, one minute, before it reports busy.
  sqlite3_busy_timeout(db, 60000);

  TRegistry& r = Registry();
  std::unique_lock lock(r.FLock);
  // The values are laid over each other in a private copy, later ones winning: the persona, then
  // its overrides, then the QX_ keywords. QX_DBMS_VER=08.00.2039 sets DBMS_VER here and nowhere
  // else. Because of the copy, an override made later does not reach a connection that is already
  // open.
  TValues values = *persona;
  for (const auto& [name, value] : r.FPersonaOverrides[personaName]) values[name] = value;
  for (const auto& [key, value] : s.FKeys)
    if (key.rfind("QX_", 0) == 0) values[key.substr(3)] = value;
  // Set last, so that neither an override nor a keyword can replace it. It is empty when the
  // connection was made by driver name.
  values["DATA_SOURCE_NAME"] = s.FDsn;

  // Logins: once users are known, the user and its password must match; the old password of
  // attribute 1226 changes it to the one given.
  const std::string user = s.FKeys.count("UID") ? s.FKeys["UID"] : s.Get("UID");
  // The user may come from the data source or driver section, but the password is taken from the
  // connection string alone.
  const std::string password = s.FKeys.count("PWD") ? s.FKeys["PWD"] : "";
  // With no users registered every login is let in, so a test that does not deal with logins need
  // not name a user.
  if (!r.FPasswords.empty()) {
    auto known = r.FPasswords.find(user);
    auto old = ADbc->FAttrs.find(1226);
    const bool changing = old != ADbc->FAttrs.end() && old->second.FKind == TAttrValue::Text;
    // In a password change the stored password is compared with the text of attribute 1226, and
    // PWD is the new one, stored below once the comparison holds. The attribute must therefore be
    // set on the handle before connecting.
    const std::string& expected = changing ? old->second.FText : password;
    if (known == r.FPasswords.end() || known->second != expected) {
      // An unknown user and a wrong password give the same error. No field of the connection has
      // been set yet, so closing the engine is all there is to undo, and that is done after giving
      // up the lock.
      lock.unlock();
      sqlite3_close(db);
      return ADbc->Error("28000", "Login failed for user '" + user + "'.", 18456);
    }
    if (changing) known->second = password;
  }

  // The connection takes over the engine handle only now that every check has passed; from here on
  // Disconnect is what closes it.
  ADbc->FDb = db;
  ADbc->FPersonaName = personaName;
  ADbc->FPersona = std::move(values);
  ADbc->FUser = user;
  // Value reads FPersona, so this has to follow the move above.
  ADbc->FSchema = Upper(ADbc->Value("USER_NAME"));
  ADbc->FSource = OpenSource(file);
  ADbc->FSource->FConnections.push_back(ADbc);
  lock.unlock();
  // The hook is handed the shared source instead of the connection, so a row changed through one
  // connection is reported for the database file that all of them use. It needs FSource, which is
  // set just above.
  sqlite3_update_hook(
      db, [](void* ASource, int, const char*, const char* ATable, sqlite3_int64) {
        TableChanged(static_cast<TSource*>(ASource), ATable);
      },
      ADbc->FSource);
  ADbc->FConnected = true;
  return SQL_SUCCESS;
}

// Needs an open connection, since FSource is used unchecked; SQLDisconnect tests for that, and
// SQLDriverConnectW calls this only after a successful Connect.
void Disconnect(TDbc* ADbc) {
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.FLock);
    auto& list = ADbc->FSource->FConnections;
    // The connection leaves the list before its engine is closed, so an SQLEndTran on the
    // environment that starts afterwards no longer picks it up.
    list.erase(std::remove(list.begin(), list.end(), ADbc), list.end());
  }
  // The v2 close accepts statements that are not yet finalized: the engine then lives on until the
  // last of them is gone, where the plain close would refuse with busy.
  sqlite3_close_v2(ADbc->FDb);
  ADbc->FDb = nullptr;
  ADbc->FSource = nullptr;
  ADbc->FConnected = false;
}

SQLRETURN EndTran(TDbc* ADbc, SQLSMALLINT ACompletion) {
  if (!ADbc->FConnected) return ADbc->Error("08003", "Connection not open");
  // The engine is in autocommit mode whenever no BEGIN is open. There is nothing to end then, and
  // sending COMMIT or ROLLBACK would fail, so the call succeeds without doing anything.
  if (sqlite3_get_autocommit(ADbc->FDb)) return SQL_SUCCESS;
  const char* sql = ACompletion == SQL_COMMIT ? "COMMIT" : "ROLLBACK";
  if (sqlite3_exec(ADbc->FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return ADbc->Error("HY000", sqlite3_errmsg(ADbc->FDb));
  return SQL_SUCCESS;
}

// The functions this library exports; a persona without key functions leaves those out.
const std::vector<SQLUSMALLINT>& Exported() {
  static const std::vector<SQLUSMALLINT> ids = {
      SQL_API_SQLALLOCHANDLE, SQL_API_SQLFREEHANDLE, SQL_API_SQLSETENVATTR, SQL_API_SQLGETENVATTR,
      SQL_API_SQLCONNECT, SQL_API_SQLDRIVERCONNECT, SQL_API_SQLDISCONNECT, SQL_API_SQLSETCONNECTATTR,
      SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETINFO, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLENDTRAN,
      SQL_API_SQLGETDIAGREC, SQL_API_SQLGETDIAGFIELD, SQL_API_SQLPREPARE, SQL_API_SQLEXECUTE,
      SQL_API_SQLEXECDIRECT, SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLDESCRIBECOL, SQL_API_SQLCOLATTRIBUTE,
      SQL_API_SQLBINDCOL, SQL_API_SQLFETCH, SQL_API_SQLFETCHSCROLL, SQL_API_SQLGETDATA, SQL_API_SQLSETPOS,
      SQL_API_SQLMORERESULTS, SQL_API_SQLROWCOUNT, SQL_API_SQLBINDPARAMETER, SQL_API_SQLNUMPARAMS,
      SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA, SQL_API_SQLFREESTMT,
      SQL_API_SQLCLOSECURSOR, SQL_API_SQLCANCEL, SQL_API_SQLSETSTMTATTR, SQL_API_SQLGETSTMTATTR,
      SQL_API_SQLGETDESCFIELD, SQL_API_SQLSETDESCFIELD, SQL_API_SQLGETDESCREC, SQL_API_SQLSETDESCREC,
      SQL_API_SQLCOPYDESC, SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS, SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLPROCEDURES,
      SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLGETTYPEINFO,
#ifndef QX_STANDIN_WITHOUT_KEY_FUNCTIONS
      SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLSTATISTICS,
#endif
  };
  return ids;
}

// A key function needs both the persona's switch and its place in the exported list. The switch
// hides it for one persona, the build flag for a whole library.
bool Supported(const TDbc* ADbc, SQLUSMALLINT AId) {
  const bool key = AId == SQL_API_SQLPRIMARYKEYS || AId == SQL_API_SQLFOREIGNKEYS || AId == SQL_API_SQLSTATISTICS;
  if (key && !ADbc->Switch(CKeyFunctions)) return false;
  return std::find(Exported().begin(), Exported().end(), AId) != Exported().end();
}

}  // namespace

}  // namespace QXStandin

using namespace QXStandin;

extern "C" {

QX_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT AType, SQLHANDLE AInput, SQLHANDLE* AOutput) {
  // There is no handle of the new object to report on yet, so the call is entered with null;
  // errors about the parent are left on the parent.
  EnterCall(nullptr, "SQLAllocHandle");
  if (AOutput == nullptr) return SQL_ERROR;
  switch (AType) {
    case SQL_HANDLE_ENV:
      *AOutput = new TEnv;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      auto* env = As<TEnv>(AInput, SQL_HANDLE_ENV);
      if (env == nullptr) return SQL_INVALID_HANDLE;
      *AOutput = new TDbc(env);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      auto* dbc = As<TDbc>(AInput, SQL_HANDLE_DBC);
      if (dbc == nullptr) return SQL_INVALID_HANDLE;
      // A statement needs an open engine, so it is refused until the connect has succeeded. The
      // error record goes to the connection, as no statement exists to carry it.
      if (!dbc->FConnected) return dbc->Error("08003", "Connection not open");
      *AOutput = new TStmt(dbc);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC: {
      auto* dbc = As<TDbc>(AInput, SQL_HANDLE_DBC);
      if (dbc == nullptr) return SQL_INVALID_HANDLE;
      auto* desc = new TDesc(TDesc::ARD, nullptr);
      desc->FExplicit = true;
      *AOutput = desc;
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

QX_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT AType, SQLHANDLE AHandle) {
  EnterCall(nullptr, "SQLFreeHandle");
  auto* h = As<THandle>(AHandle, AType);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  // An open connection is still listed on its source and still owns an engine handle. Deleting it
  // would leave a dangling pointer in FConnections, so SQLDisconnect has to come first.
  if (AType == SQL_HANDLE_DBC && static_cast<TDbc*>(h)->FConnected) return h->Error("HY010", "Still connected");
  // Open results are closed while the statement is still whole, before the delete.
  if (AType == SQL_HANDLE_STMT) CloseResults(static_cast<TStmt*>(h));
  delete h;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV AEnv, SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ALength) {
  auto* env = As<TEnv>(AEnv, SQL_HANDLE_ENV);
  if (env == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(env, "SQLSetEnvAttr")) return SQL_ERROR;
  const TAttrValue v = ReadAttr(AAttr, AValue, ALength);
  LogAttr(env, "env", AAttr, v, false);
  // The version is kept twice: in FVersion for the driver's own use, and in FAttrs with the other
  // attributes to be read back.
  if (AAttr == SQL_ATTR_ODBC_VERSION) env->FVersion = static_cast<SQLINTEGER>(v.FInt);
  env->FAttrs[AAttr] = v;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV AEnv, SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ABytes,
                                          SQLINTEGER* ALength) {
  auto* env = As<TEnv>(AEnv, SQL_HANDLE_ENV);
  if (env == nullptr) return SQL_INVALID_HANDLE;
  EnterCall(env, "SQLGetEnvAttr");
  auto it = env->FAttrs.find(AAttr);
  TAttrValue v;
  // An attribute that was never set, other than the version, reads as the default TAttrValue and
  // not as an error.
  if (it != env->FAttrs.end()) v = it->second;
  else if (AAttr == SQL_ATTR_ODBC_VERSION) v.FInt = static_cast<SQLULEN>(env->FVersion);
  return WriteAttr(env, v, AValue, ABytes, ALength, sizeof(SQLUINTEGER));
}

}  // extern "C"

namespace QXStandin {
namespace {
// Both the wide and the 8-bit entry end here once the value is in a TAttrValue, so logging,
// autocommit and the callback behave alike whichever one the driver manager calls.
SQLRETURN SetConnectAttr(TDbc* dbc, SQLINTEGER AAttr, const TAttrValue& v) {
  LogAttr(dbc, "dbc", AAttr, v, dbc->FConnected);
  if (AAttr == SQL_ATTR_AUTOCOMMIT) {
    const bool on = v.FInt == SQL_AUTOCOMMIT_ON;
    // Switching autocommit on commits what is pending.
    if (on && !dbc->FAutoCommit && dbc->FConnected && !sqlite3_get_autocommit(dbc->FDb))
      sqlite3_exec(dbc->FDb, "COMMIT", nullptr, nullptr, nullptr);
    // Assigned after the commit above, whose condition needs the old setting. On an unconnected
    // handle this assignment is all that happens.
    dbc->FAutoCommit = on;
  }
  if (AAttr == 1904)  // the message callback; null unregisters it
    dbc->FCallback = reinterpret_cast<TMessageCallback>(v.FKind == TAttrValue::Ptr ? v.FPtr
                                                                                    : reinterpret_cast<SQLPOINTER>(v.FInt));
  // Kept as given, also before connecting: Connect looks here for the old password, and
  // SQLGetConnectAttrW reads it back.
  dbc->FAttrs[AAttr] = v;
  return SQL_SUCCESS;
}
}  // namespace
}  // namespace QXStandin

extern "C" {

QX_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ADbc, SQLINTEGER AAttr, SQLPOINTER AValue,
                                               SQLINTEGER ALength) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  // The handle is checked first because EnterCall is given it. A true result means this call is to
  // fail, and the function leaves before changing anything.
  if (EnterCall(dbc, "SQLSetConnectAttrW")) return SQL_ERROR;
  return SetConnectAttr(dbc, AAttr, ReadAttr(AAttr, AValue, ALength));
}

// The driver manager hands on attributes set before the connection with their texts in 8 bits
// (UTF-8), through this entry when the driver has it.
QX_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ADbc, SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ALength) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLSetConnectAttr")) return SQL_ERROR;
  // Only a real text is read as 8 bits: SQL_NTS runs to the terminator, a length of 5 takes five
  // bytes. Numbers, null pointers and the other negative lengths, which are type codes and not
  // sizes, go through ReadAttr as in the wide entry.
  if (!IsTextAttr(AAttr) || AValue == nullptr || (ALength < 0 && ALength != SQL_NTS))
    return SetConnectAttr(dbc, AAttr, ReadAttr(AAttr, AValue, ALength));
  TAttrValue v;
  v.FKind = TAttrValue::Text;
  v.FText = ALength == SQL_NTS ? std::string(static_cast<const char*>(AValue))
                               : std::string(static_cast<const char*>(AValue), static_cast<size_t>(ALength));
  return SetConnectAttr(dbc, AAttr, v);
}

QX_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ADbc, SQLINTEGER AAttr, SQLPOINTER AValue,
                                               SQLINTEGER ABytes, SQLINTEGER* ALength) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLGetConnectAttrW")) return SQL_ERROR;
  // A value that was set wins over the defaults below, which are worked out from the connection's
  // state or its persona.
  auto it = dbc->FAttrs.find(AAttr);
  TAttrValue v;
  if (it != dbc->FAttrs.end()) {
    v = it->second;
  } else {
    switch (AAttr) {
      case SQL_ATTR_AUTOCOMMIT: v.FInt = dbc->FAutoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF; break;
      // The leading 0 lets stoul accept an empty value, which it would otherwise throw on: ""
      // becomes "0", and "2" becomes "02", still 2 in base ten.
      case SQL_ATTR_TXN_ISOLATION: v.FInt = std::stoul("0" + dbc->Value("DEFAULT_TXN_ISOLATION")); break;
      case SQL_ATTR_ACCESS_MODE: v.FInt = SQL_MODE_READ_WRITE; break;
      case SQL_ATTR_LOGIN_TIMEOUT:
      case SQL_ATTR_CONNECTION_TIMEOUT: v.FInt = 0; break;
      case SQL_ATTR_CONNECTION_DEAD: v.FInt = dbc->FConnected ? SQL_CD_FALSE : SQL_CD_TRUE; break;
      case SQL_ATTR_CURRENT_CATALOG:
        v.FKind = TAttrValue::Text;
        v.FText = "main";
        break;
      default: return dbc->Error("HY092", "Invalid attribute " + std::to_string(AAttr));
    }
  }
  return WriteAttr(dbc, v, AValue, ABytes, ALength, sizeof(SQLUINTEGER));
}

QX_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC ADbc, SQLHWND, SQLWCHAR* AIn, SQLSMALLINT AInLength,
                                              SQLWCHAR* AOut, SQLSMALLINT AOutMax, SQLSMALLINT* AOutLength,
                                              SQLUSMALLINT ACompletion) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLDriverConnectW")) return SQL_ERROR;
  std::string text = InText(AIn, AInLength);
  const SQLRETURN rc = Connect(dbc, text);
  if (!SQL_SUCCEEDED(rc)) return rc;
  // A completing connect plays the driver's dialog: the value COMPLETION "cancel" is the user
  // cancelling it (no data, not connected); any other value is what the dialog added to the string.
  if (ACompletion != SQL_DRIVER_NOPROMPT) {
    // The persona's values exist only once Connect has filled them, so the dialog is played after
    // connecting, and a cancel has to take the connection down again. QX_COMPLETION=cancel in the
    // connection string is enough to cause it.
    const std::string completion = dbc->Value("COMPLETION");
    if (completion == "cancel") {
      Disconnect(dbc);
      return SQL_NO_DATA;
    }
    if (!completion.empty()) text += ";" + completion;
  }
  // A caller that passes no buffer did not ask for the text, so that is not a truncation. When the
  // text is cut the connection stays open and the result is only a warning.
  if (!OutWideChars(text, AOut, AOutMax, AOutLength) && AOut != nullptr) {
    dbc->Warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC ADbc, SQLWCHAR* ADsn, SQLSMALLINT ADsnLength, SQLWCHAR* AUser,
                                        SQLSMALLINT AUserLength, SQLWCHAR* APassword, SQLSMALLINT APasswordLength) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLConnectW")) return SQL_ERROR;
  std::string text = "DSN={" + InText(ADsn, ADsnLength) + "}";
  // A null user leaves UID out, so that Connect can still find one in the data source or driver
  // section. An empty user is a keyword that is present, and wins over those. The braces keep a
  // ';' inside the value from ending it.
  if (AUser != nullptr) text += ";UID={" + InText(AUser, AUserLength) + "}";
  if (APassword != nullptr) text += ";PWD={" + InText(APassword, APasswordLength) + "}";
  return Connect(dbc, text);
}

QX_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ADbc) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLDisconnect")) return SQL_ERROR;
  if (!dbc->FConnected) return dbc->Error("08003", "Connection not open");
  Disconnect(dbc);
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ADbc, SQLUSMALLINT AType, SQLPOINTER AValue, SQLSMALLINT ABytes,
                                        SQLSMALLINT* ALength) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLGetInfoW")) return SQL_ERROR;
  const TInfoItem* item = FindInfoItem(AType);
  // An item is refused when its number is unknown or when this persona has no value for it, so
  // leaving a name out of a persona makes its driver reject that item.
  if (item == nullptr || !dbc->FPersona.count(item->FName))
    return dbc->Error("HY096", "Information type out of range: " + std::to_string(AType));
  const std::string value = dbc->Value(item->FName);
  switch (item->FKind) {
    case TInfoKind::Text: {
      SQLLEN full = 0;
      // Sizes are in bytes here, not characters. "Microsoft SQL Server" has 20 characters, so the
      // full length is 40; a buffer of 10 bytes takes "Micr" and the terminator.
      const bool fits = OutWideBytes(value, AValue, ABytes, &full);
      if (ALength) *ALength = static_cast<SQLSMALLINT>(full);
      if (fits) return SQL_SUCCESS;
      dbc->Warn("01004", "String data, right truncated");
      return SQL_SUCCESS_WITH_INFO;
    }
    case TInfoKind::Small:
      // Exactly 16 bits are written, and 32 for Int below: a caller's variable has the width of
      // the item, and a wider write would run over what follows it. An empty value counts as 0.
      if (AValue) *static_cast<SQLUSMALLINT*>(AValue) = static_cast<SQLUSMALLINT>(std::stoul("0" + value));
      if (ALength) *ALength = sizeof(SQLUSMALLINT);
      return SQL_SUCCESS;
    case TInfoKind::Int:
      if (AValue) *static_cast<SQLUINTEGER*>(AValue) = static_cast<SQLUINTEGER>(std::stoul("0" + value));
      if (ALength) *ALength = sizeof(SQLUINTEGER);
      return SQL_SUCCESS;
  }
  return SQL_ERROR;
}

QX_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ADbc, SQLUSMALLINT AId, SQLUSMALLINT* ASupported) {
  auto* dbc = As<TDbc>(ADbc, SQL_HANDLE_DBC);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(dbc, "SQLGetFunctions")) return SQL_ERROR;
  if (AId == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The answer is a bitmap of 16-bit words: the id shifted right by 4 picks the word, its low
    // four bits the bit. SQLPrimaryKeys, id 65, is bit 1 of word 4. The array is cleared first
    // because only supported functions are written.
    std::memset(ASupported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
    for (SQLUSMALLINT id : Exported())
      if (Supported(dbc, id)) ASupported[id >> 4] |= static_cast<SQLUSMALLINT>(1 << (id & 0xF));
  } else if (AId == SQL_API_ALL_FUNCTIONS) {
    // The older form is an array of 100 flags indexed by id. Higher ids, such as 1001 for
    // SQLAllocHandle, have no place in it and are passed over to stay within the caller's array.
    std::memset(ASupported, 0, 100 * sizeof(SQLUSMALLINT));
    for (SQLUSMALLINT id : Exported())
      if (id < 100 && Supported(dbc, id)) ASupported[id] = SQL_TRUE;
  } else {
    *ASupported = Supported(dbc, AId) ? SQL_TRUE : SQL_FALSE;
  }
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT AType, SQLHANDLE AHandle, SQLSMALLINT ACompletion) {
  EnterCall(nullptr, "SQLEndTran");
  if (AType == SQL_HANDLE_DBC) {
    auto* dbc = As<TDbc>(AHandle, SQL_HANDLE_DBC);
    return dbc == nullptr ? SQL_INVALID_HANDLE : EndTran(dbc, ACompletion);
  }
  if (AType == SQL_HANDLE_ENV) {
    auto* env = As<TEnv>(AHandle, SQL_HANDLE_ENV);
    if (env == nullptr) return SQL_INVALID_HANDLE;
    // The connections are only gathered under the lock and ended after it is released. If one
    // fails, the loop stops there, and those before it have already been committed or rolled back.
    std::vector<TDbc*> connections;
    {
      TRegistry& r = Registry();
      std::lock_guard lock(r.FLock);
      for (auto& [name, source] : r.FSources)
        for (TDbc* dbc : source->FConnections)
          if (dbc->FEnv == env) connections.push_back(dbc);
    }
    for (TDbc* dbc : connections)  // outside the lock, as every use of the engine
      if (!SQL_SUCCEEDED(EndTran(dbc, ACompletion))) return SQL_ERROR;
    return SQL_SUCCESS;
  }
  return SQL_ERROR;
}

// ---- Diagnostics ------------------------------------------------------------------------------

QX_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT AType, SQLHANDLE AHandle, SQLSMALLINT ARecord,
                                           SQLWCHAR* AState, SQLINTEGER* ANative, SQLWCHAR* AText,
                                           SQLSMALLINT AChars, SQLSMALLINT* ALength) {
  // Reading a record adds none and removes none, so the same record can be fetched again, for
  // instance with a larger buffer.
  auto* h = static_cast<THandle*>(AHandle);
  if (h == nullptr || h->FMark != THandle::CLive || h->FType != AType) return SQL_INVALID_HANDLE;
  // Records count from 1, hence the index ARecord - 1 below. Going past the last one gives
  // SQL_NO_DATA, which ends a caller's loop over them.
  if (ARecord < 1) return SQL_ERROR;
  if (static_cast<size_t>(ARecord) > h->FDiags.size()) return SQL_NO_DATA;
  const TDiag& d = h->FDiags[ARecord - 1];
  // Room for the five characters of a state and the terminator.
  if (AState != nullptr) OutWideChars(d.FState, AState, 6, nullptr);
  if (ANative != nullptr) *ANative = d.FNative;
  return OutWideChars(d.FText, AText, AChars, ALength) || AText == nullptr ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

QX_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT AType, SQLHANDLE AHandle, SQLSMALLINT ARecord,
                                             SQLSMALLINT AField, SQLPOINTER AValue, SQLSMALLINT ABytes,
                                             SQLSMALLINT* ALength) {
  auto* h = static_cast<THandle*>(AHandle);
  if (h == nullptr || h->FMark != THandle::CLive || h->FType != AType) return SQL_INVALID_HANDLE;
  // The caller's variable is an SQLLEN for the row number and an SQLINTEGER for the others. On
  // 64-bit platforms these differ in size, so AWide has to match the field.
  auto integer = [&](SQLLEN AInt, bool AWide) {
    if (AValue == nullptr) return SQL_SUCCESS;
    if (AWide)
      *static_cast<SQLLEN*>(AValue) = AInt;
    else
      *static_cast<SQLINTEGER*>(AValue) = static_cast<SQLINTEGER>(AInt);
    return SQL_SUCCESS;
  };
  // Reports the full length in bytes even when the text was cut, so the caller can size a second
  // try.
  auto text = [&](const std::string& AText) {
    SQLLEN full = 0;
    const bool fits = OutWideBytes(AText, AValue, ABytes, &full);
    if (ALength) *ALength = static_cast<SQLSMALLINT>(full);
    return fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  };
  // Record 0 is the header, which describes the whole list and exists even when there are no
  // records.
  if (ARecord == 0) {
    switch (AField) {
      case SQL_DIAG_NUMBER: return integer(static_cast<SQLLEN>(h->FDiags.size()), false);
      default: return SQL_ERROR;  // the driver manager answers the other header fields
    }
  }
  if (ARecord < 0) return SQL_ERROR;
  if (static_cast<size_t>(ARecord) > h->FDiags.size()) return SQL_NO_DATA;
  const TDiag& d = h->FDiags[ARecord - 1];
  switch (AField) {
    case SQL_DIAG_SQLSTATE: return text(d.FState);
    case SQL_DIAG_NATIVE: return integer(d.FNative, false);
    case SQL_DIAG_MESSAGE_TEXT: return text(d.FText);
    case SQL_DIAG_ROW_NUMBER: return integer(d.FRow, true);
    case SQL_DIAG_COLUMN_NUMBER: return integer(d.FColumn, false);
    case SQL_DIAG_CLASS_ORIGIN:
    // States that begin with IM are ODBC's own, the others come from the SQL standard: IM002
    // answers "ODBC 3.0", 08001 answers "ISO 9075".
    case SQL_DIAG_SUBCLASS_ORIGIN: return text(d.FState.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075");
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return text(d.FServer);
    // The SQL Server fields.
    case -1150: return integer(d.FMsgState, false);  // message state
    case -1151: return integer(d.FSeverity, false);  // severity
    case -1152: return text(d.FServer);              // server name
    case -1153: return text(d.FProcedure);           // procedure name
    case -1154:                                      // line number: 16 bits
      if (AValue != nullptr) *static_cast<SQLUSMALLINT*>(AValue) = static_cast<SQLUSMALLINT>(d.FLine);
      return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

}  // extern "C"
