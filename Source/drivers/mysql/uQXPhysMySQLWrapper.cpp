// The MySQL client library object, the session, result sets and the native errors.
#include "uQXPhysMySQLWrapper.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysCharset.h"
#include "uQXPhysIntf.h"
#include "uQXStanStorage.h"

namespace Quonix {

// Wraps a MySQL client library loaded at run time: its entries, the connection, result sets,
// prepared statements and errors. TMySQLLib::Load fills a table of function pointers that the
// other classes call through, so the library has to stay loaded while sessions, results and
// statements exist. A session goes through Init, then options, then Connect; Query sends a
// statement, and StoreResult or UseResult hands its rows to a TMySQLResult. Failures pass through
// a Check method into TMySQLSession::RaiseError, which turns code, message and SQL state into one
// exception. Results and statements keep a pointer to their session and use its tracing and
// encoder.
const TQXStringArray& MySQLLayers() {
  static const TQXStringArray layers{u"Phys", u"MySQL"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// TMySQLLib

TMySQLLib::TMySQLLib(TObject* AOwningObj) : TQXLibrary(u"MySQL", AOwningObj) {}

// Unload nulls the entry pointers and the embedded flags, so after an earlier explicit Unload this
// call finds no server or client state left to end.
TMySQLLib::~TMySQLLib() { Unload(); }

void TMySQLLib::Load(const String& AVendorHome, const String& AVendorLib, const String& AEmbArgs,
                     const String& AEmbGrps) {
  // A library loaded before goes first, its embedded server ended before the file is freed.
  Unload();
  // An explicit library name replaces the default candidates, so neither C_MySQLLib nor
  // C_MySQLEmbLib is tried in its place. The home folder is put only before names without a path
  // of their own: home "/opt/my" and name "libx.so" give "/opt/my/lib/libx.so", while
  // "/usr/libx.so" stays as it is.
  TQXStringArray names;
  if (!AVendorLib.empty())
    names.push_back(AVendorLib);
  else
    names = {C_MySQLLib, C_MySQLEmbLib};
  // The client's shared objects live in a home's "lib" folder (Windows homes keep them in "bin").
  if (!AVendorHome.empty())
    for (String& name : names)
      if (ExtractFilePath(name).empty())
        name = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(AVendorHome) + u"lib") + name;
  try {
    TQXLibrary::Load(names, true);
    // FMySQLEmbedded is worked out from the file name in GetLibraryInfo, so it is known only once
    // the load has run. The server has to start before the first mysql_init on this library.
    if (FMySQLEmbedded) InitEmbedded(AEmbArgs, AEmbGrps);
  } catch (...) {
    // A library without its required entries, or whose server did not start, is never used.
    Unload();
    throw;
  }
}

// Ends whatever the library set up while its code is still mapped, then frees it. An embedded
// library whose server never started takes neither branch, because there is nothing to end.
// Sessions, results and statements must be gone by now, since their destructors call through the
// entries cleared here.
void TMySQLLib::Unload() {
  if (FMySQLEmbeddedInit)
    EndEmbedded();
  else if (!FMySQLEmbedded && Fmysql_server_end)
    // The client's process-wide state (character sets, plugins) goes with the library; a later
    // load, or another user of the same file, sets it up again at its next mysql_init.
    Fmysql_server_end();
  TQXLibrary::Unload();
  // Assigning a fresh table nulls the entry pointers together. The rest of the driver tests
  // optional entries for null, so a pointer left from the freed library would pass those tests and
  // be called.
  static_cast<TMySQLEntries&>(*this) = TMySQLEntries();
  FMySQLEmbedded = false;
}

// Tells an embedded server library from a plain client by the last letter before the suffix.
// "libmysqld.so.19" has its suffix at index 9 and a "d" at index 8, so it is embedded;
// "libmariadb.so.3" ends in "b" and is a client.
bool TMySQLLib::IsEmbeddedName(const String& AFileName) {
  String name = ExtractFileName(AFileName);
  // "name.so", "name.so.19", "name.so.19.0": the shared-object suffix and its version numbers.
  size_t end = String::npos;
  // A ".so" counts only when nothing but dots and digits follows it. In "my.sock.so" the match at
  // index 2 runs into "c" and is passed over, and the one at index 7 reaches the end of the name.
  for (size_t p = name.find(u".so"); p != String::npos; p = name.find(u".so", p + 1)) {
    size_t q = p + 3;
    while (q < name.size() && (name[q] == u'.' || (name[q] >= u'0' && name[q] <= u'9'))) ++q;
    if (q == name.size()) {
      end = p;
      break;
    }
  }
  // Names without a shared-object suffix, such as "libmysqld.dll", are cut at their last dot. A
  // name with no dot, or with its only dot in front, has no letter to judge and counts as a
  // client.
  if (end == String::npos) end = name.rfind(u'.');
  if (end == String::npos || end == 0) return false;
  return name[end - 1] == u'd' || name[end - 1] == u'D';
}

void TMySQLLib::GetLibraryInfo() {
  TQXLibrary::GetLibraryInfo();
  // LoadEntries and Load both branch on this flag, so it has to be set before the entries are
  // bound.
  FMySQLEmbedded = IsEmbeddedName(FDLLName);
}

// Builds the field name and the entry's text from the same token, so a pointer cannot be bound to
// an entry of another name. An entry passed with false may stay null, and its users have to test
// it before calling.
#define QX_MYSQL_BIND(N, ARequired) Bind(F##N, u"" #N, ARequired)

void TMySQLLib::LoadEntries() {
  // The client's own version decides which entries it has. Connector clients report their own
  // release (3.x) through mysql_get_client_info; the version of the client interface they offer
  // (that of the server release they belong to) is their client version on the house scale.
  QX_MYSQL_BIND(mysql_get_client_info, true);
  QX_MYSQL_BIND(mariadb_get_infov, false);
  // Without this entry the version cannot be read, and the version decides which of the later
  // entries are asked for.
  if (!Fmysql_get_client_info) return;
  const char* version = nullptr;
  // The null handle asks for the client's own version, with no connection needed. A missing entry,
  // a nonzero return or a null text falls back to mysql_get_client_info.
  if (!Fmariadb_get_infov || Fmariadb_get_infov(nullptr, MARIADB_CLIENT_VERSION, &version) != 0 || !version)
    version = Fmysql_get_client_info();
  FVersionStr = Utf8ToString(version ? version : "");
  FVersion = QXVerStr2Int(FVersionStr);
  // Clients from 3.20 on; newer ones than the driver knows keep the calls it uses.
  if (FVersion < C_MySQLMinVersion) QXException(FOwningObj, MySQLLayers(), 1101, {FVersion});

  const int64_t v = FVersion;
  const bool emb = FMySQLEmbedded;
  QX_MYSQL_BIND(mysql_num_fields, true);
  QX_MYSQL_BIND(mysql_fetch_field_direct, true);
  QX_MYSQL_BIND(mysql_affected_rows, true);
  QX_MYSQL_BIND(mysql_insert_id, true);
  QX_MYSQL_BIND(mysql_errno, true);
  QX_MYSQL_BIND(mysql_error, true);
  // Required only from this version on. For older clients the pointers stay null: ProcessError
  // then passes no SQL state, and GetWarningCount answers 0.
  if (v >= 401010000) {
    QX_MYSQL_BIND(mysql_sqlstate, true);
    QX_MYSQL_BIND(mysql_warning_count, true);
  }
  QX_MYSQL_BIND(mysql_info, true);
  if (v >= 323210000) QX_MYSQL_BIND(mysql_character_set_name, false);
  if (v >= 500100000) QX_MYSQL_BIND(mysql_get_character_set_info, true);
  if (v >= 500070000) QX_MYSQL_BIND(mysql_set_character_set, true);
  QX_MYSQL_BIND(mysql_init, true);
  // An embedded server runs in the process, so the network and encryption entries are not looked
  // for. Of the two alternatives, mysql_connect is asked of clients before 4.0 (400000000 on this
  // scale) and mysql_ssl_set of the later ones; SSLInit returns at once when the latter is null.
  if (!emb) {
    if (v < 400000000)
      QX_MYSQL_BIND(mysql_connect, true);
    else
      QX_MYSQL_BIND(mysql_ssl_set, true);
    if (v >= 500230000) QX_MYSQL_BIND(mysql_get_ssl_cipher, false);
  }
  QX_MYSQL_BIND(mysql_real_connect, true);
  QX_MYSQL_BIND(mysql_close, true);
  QX_MYSQL_BIND(mysql_select_db, true);
  QX_MYSQL_BIND(mysql_real_query, true);
  QX_MYSQL_BIND(mysql_kill, true);
  QX_MYSQL_BIND(mysql_ping, true);
  QX_MYSQL_BIND(mysql_stat, true);
  QX_MYSQL_BIND(mysql_get_server_info, true);
  QX_MYSQL_BIND(mysql_get_host_info, true);
  QX_MYSQL_BIND(mysql_get_proto_info, true);
  QX_MYSQL_BIND(mysql_list_processes, true);
  QX_MYSQL_BIND(mysql_store_result, true);
  QX_MYSQL_BIND(mysql_use_result, true);
  QX_MYSQL_BIND(mysql_options, true);
  QX_MYSQL_BIND(mysql_free_result, true);
  QX_MYSQL_BIND(mysql_fetch_row, true);
  QX_MYSQL_BIND(mysql_fetch_lengths, true);
  QX_MYSQL_BIND(mysql_escape_string, true);
  // Optional, because EscapeString can fall back to mysql_escape_string, which is bound as
  // required just above.
  if (v >= 323140000) {
    QX_MYSQL_BIND(mysql_real_escape_string, false);
    QX_MYSQL_BIND(mysql_thread_safe, false);
  }
  if (v >= 401010000) {
    QX_MYSQL_BIND(mysql_more_results, true);
    QX_MYSQL_BIND(mysql_next_result, true);
  }
  // For an embedded library both the start and the end of the server are required, because
  // InitEmbedded and EndEmbedded call them without a test. The thread entries may be missing.
  if (emb) {
    QX_MYSQL_BIND(mysql_server_init, true);
    QX_MYSQL_BIND(mysql_server_end, true);
    QX_MYSQL_BIND(mysql_thread_init, false);
    QX_MYSQL_BIND(mysql_thread_end, false);
  } else {
    // The client's own end: frees what its first mysql_init set up for the process.
    QX_MYSQL_BIND(mysql_server_end, false);
  }
  QX_MYSQL_BIND(mysql_thread_id, true);
  QX_MYSQL_BIND(mysql_field_count, false);
  // These are optional, so an old or reduced client still loads for plain queries. TMySQLStatement
  // calls them without testing, so a statement may be created only when the library has them.
  if (v >= 401010000) {
    QX_MYSQL_BIND(mysql_stmt_init, false);
    QX_MYSQL_BIND(mysql_stmt_prepare, false);
    QX_MYSQL_BIND(mysql_stmt_param_count, false);
    QX_MYSQL_BIND(mysql_stmt_result_metadata, false);
    QX_MYSQL_BIND(mysql_stmt_execute, false);
    QX_MYSQL_BIND(mysql_stmt_store_result, false);
    QX_MYSQL_BIND(mysql_stmt_bind_result, false);
    QX_MYSQL_BIND(mysql_stmt_fetch, false);
    QX_MYSQL_BIND(mysql_stmt_fetch_column, false);
    QX_MYSQL_BIND(mysql_stmt_close, false);
    QX_MYSQL_BIND(mysql_stmt_errno, false);
    QX_MYSQL_BIND(mysql_stmt_error, false);
    QX_MYSQL_BIND(mysql_stmt_sqlstate, false);
    QX_MYSQL_BIND(mysql_stmt_free_result, false);
    QX_MYSQL_BIND(mysql_stmt_attr_set, false);
    QX_MYSQL_BIND(mysql_stmt_bind_param, false);
    QX_MYSQL_BIND(mysql_stmt_affected_rows, false);
    QX_MYSQL_BIND(mysql_stmt_insert_id, false);
  }
}

#undef QX_MYSQL_BIND

namespace {

// The items of a ";"-separated list, as 8-bit texts.
std::vector<RawByteString> ListItems(const String& AList) {
  std::vector<RawByteString> items;
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    // QXExtractFieldName takes the 1-based position by reference and moves it past the item, which
    // is what ends the loop. Empty items are dropped: "a;;b" gives "a" and "b".
    const String item = QXExtractFieldName(AList, pos);
    if (!item.empty()) items.push_back(Utf8Encode(item));
  }
  return items;
}

}  // namespace

void TMySQLLib::InitEmbedded(const String& AArgs, const String& AGroups) {
  // The server takes writable char pointers, so the program name is an array and not a literal. It
  // fills argv[0], the place where a C program expects its own name, so the caller's first
  // argument is not taken for it.
  static char CProgram[] = "server";
  std::vector<RawByteString> args = ListItems(AArgs);
  std::vector<RawByteString> groups = ListItems(AGroups);
  // argv and grpv only point into the strings of args and groups. Those two vectors must therefore
  // be complete before the pointers are taken, and must outlive the call below; adding an item
  // later could move the texts.
  std::vector<char*> argv{CProgram};
  for (RawByteString& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> grpv;
  for (RawByteString& g : groups) grpv.push_back(g.data());
  grpv.push_back(nullptr);
  // The count leaves out the closing null: two arguments make argv hold four pointers, and 3 is
  // passed. With no groups given, a null pointer is passed instead of an empty list.
  if (Fmysql_server_init(static_cast<int>(argv.size() - 1), argv.data(), groups.empty() ? nullptr : grpv.data()) != 0)
    QXException(FOwningObj, MySQLLayers(), 1104);
  // Set only after a successful start, so the Unload that follows a failed one does not end a
  // server that never ran.
  FMySQLEmbeddedInit = true;
}

void TMySQLLib::EndEmbedded() {
  // Cleared before the call, so a later Unload does not end the same server a second time.
  FMySQLEmbeddedInit = false;
  Fmysql_server_end();
}

// ---------------------------------------------------------------------------------------------
// Native errors

const std::vector<TQXDBErrorField<TQXMySQLError>>& TQXMySQLError::OwnFields() {
  static const std::vector<TQXDBErrorField<TQXMySQLError>> fields{{u"SQLState", &TQXMySQLError::FSQLState}};
  return fields;
}

// Carries no message of its own. SetInfo uses this form as a container to which it appends the
// server's notes one by one, while RaiseError uses the form with a message.
EMySQLNativeException::EMySQLNativeException() : EQXDBEngineException(1100, QXExceptionLayers(MySQLLayers())) {}

EMySQLNativeException::EMySQLNativeException(const String& AMessage)
    : EQXDBEngineException(1100, QXExceptionLayers(MySQLLayers()) + u" " + AMessage) {}

// Maps a server or client error number to the driver's general kind. AObjName is cleared first, so
// it is empty for the kinds that name no object. Numbers without a case, 1064 among them, give
// ekOther, which RaiseError may still refine for syntax errors.
TQXCommandExceptionKind MySQLErrorKind(unsigned AErrorNo, const String& AMessage, String& AObjName) {
  using K = TQXCommandExceptionKind;
  AObjName.clear();
  switch (AErrorNo) {
    case 1045:  // access denied
      return K::ekUserPwdInvalid;
    case 1051:  // unknown table
    case 1146:  // table does not exist
    case 1305: {  // routine does not exist
      // Takes the text between the first two quotes. In "Unknown table 'shop.orders'" the quotes
      // are at 14 and 26, so 11 characters from 15 on give shop.orders. With fewer than two quotes
      // the name stays empty but the kind is still reported.
      const size_t open = AMessage.find(u'\'');
      const size_t close = open == String::npos ? String::npos : AMessage.find(u'\'', open + 1);
      if (close != String::npos) AObjName = AMessage.substr(open + 1, close - open - 1);
      return K::ekObjNotExists;
    }
    case 1062:
      return K::ekUKViolated;
    case 1205:
      return K::ekRecordLocked;
    // 1216 and 1217 of old servers; today's servers send 1452 and 1451, naming the constraint.
    case 1216:
    case 1217:
    case 1451:
    case 1452:
      return K::ekFKViolated;
    case 1318:
      return K::ekInvalidParams;
    // Cannot connect (2002 is what today's client reports for a closed TCP port too), the server
    // went away, the connection was lost.
    case 2002:
    case 2003:
    case 2006:
    case 2013:
      return K::ekServerGone;
    default:
      return K::ekOther;
  }
}

namespace {

// The 1-based position where line ALine (from 1) of AText starts; 0 when the text has fewer
// lines. A line ends at CR LF, CR or LF.
int LineStart(const String& AText, int ALine) {
  int line = 1;
  for (size_t i = 0; i < AText.size() && line < ALine; ++i) {
    if (AText[i] == u'\r') {
      if (i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    } else if (AText[i] != u'\n') {
      continue;
    }
    // A line end that closes the text starts no further line, so it yields 0 and not a position
    // past the end.
    if (++line == ALine) return i + 1 < AText.size() ? static_cast<int>(i) + 2 : 0;
  }
  return 0;
}

}  // namespace

// Finds where in the command text a syntax error lies, from the server's message alone. It returns
// a 1-based position, 0 when the message reports a syntax error but the place cannot be told, and
// -1 when neither known phrase is present.
int MySQLSyntaxErrorOffset(const String& AMessage, const String& ACommandText, TQXCommandExceptionKind& AKind) {
  size_t open = AMessage.find(u"to use near '");
  // Both phrases searched for are 13 characters long, the opening quote included, so one length
  // serves either. A phrase of another length would need its own value here.
  size_t head = 13;
  if (open == String::npos) {
    open = AMessage.find(u"syntax near '");
    if (open == String::npos) return -1;
  }
  const size_t start = open + head;
  // When the quoted text begins with a question mark, the server stopped at a parameter marker, so
  // the kind becomes one of wrong parameters. Otherwise AKind keeps the caller's value.
  if (start < AMessage.size() && AMessage[start] == u'?') AKind = TQXCommandExceptionKind::ekInvalidParams;

  // The server quotes the rest of the statement (cut after some characters) as it got it: with
  // its own line ends, or the program's; it may hold quotes itself, so the fragment ends at the
  // message's last quote. A fragment the text ends with is that end, else its first occurrence.
  const size_t close = AMessage.rfind(u'\'');
  // An error at the very end of a statement is quoted as an empty fragment. Then close equals
  // start, no text search is possible, and only the line number below can help.
  if (close != String::npos && close > start) {
    const String fragment = AMessage.substr(start, close - start);
    for (const String& f : {fragment, QXFixCRLF(fragment)}) {
      // For "SELECT * FORM t" and the fragment "FORM t", the lengths 15 and 6 give a tail of 9;
      // the texts match there, so the result is 10. The min keeps the unsigned subtraction from
      // wrapping when the fragment is longer than the text.
      const size_t tail = ACommandText.size() - std::min(ACommandText.size(), f.size());
      if (ACommandText.compare(tail, String::npos, f) == 0) return static_cast<int>(tail) + 1;
      const size_t at = ACommandText.find(f);
      if (at != String::npos) return static_cast<int>(at) + 1;
    }
  }

  const size_t atLine = AMessage.find(u"at line");
  if (atLine == String::npos) return 0;
  size_t p = atLine + 7;
  while (p < AMessage.size() && AMessage[p] == u' ') ++p;
  int line = 0;
  // The bound stops the loop once the value reaches 100000000, so at most nine digits are read and
  // the number cannot overflow an int.
  for (; p < AMessage.size() && AMessage[p] >= u'0' && AMessage[p] <= u'9' && line < 1000000000 / 10; ++p)
    line = line * 10 + (AMessage[p] - u'0');
  return line >= 2 ? LineStart(ACommandText, line) : 0;
}

// ---------------------------------------------------------------------------------------------
// TMySQLSession

TMySQLSession::TMySQLSession(TMySQLLib* ALib, TObject* AOwningObj) : TMySQLSession(ALib, nullptr, AOwningObj) {}

// A session given a handle borrows it: Init will not replace it and Disconnect will not close it.
// Without one, the session owns the handle that Init creates.
TMySQLSession::TMySQLSession(TMySQLLib* ALib, MYSQL* ApMySQL, TObject* AOwningObj)
    : TQXPhysWrapperEnv(ALib, AOwningObj), FLib(ALib), FPMySQL(ApMySQL), FOwnPMySQL(ApMySQL == nullptr) {
  // Numbers the sessions of the process from 1, and a number is not reused. A statement keeps its
  // session's number, which tells two sessions apart even when a new one lands at the address of
  // an old one. The counter is atomic because sessions may be made on several threads.
  static std::atomic<uint64_t> serials{0};
  FSerial = ++serials;
  FEncoder.SetEncoding(TQXEncoding::ecANSI);
  FClientVersion = FLib->GetVersion();
}

TMySQLSession::~TMySQLSession() {
  if (FPMySQL) Disconnect();
  FInfo.reset();
  FMonitor = nullptr;
}

String TMySQLSession::Decode(const char* AText) const { return AText ? FEncoder.Decode(AText) : String(); }

// Decodes a text for traces and messages with the current secret replaced by "***". The search
// runs on the raw bytes before decoding, because FSecret holds the bytes as they were sent.
String TMySQLSession::DecodeMasked(const char* AText) const {
  if (!AText || FSecret.empty()) return Decode(AText);
  std::string text(AText);
  // The search goes on after the three asterisks just written. Without that step a secret that is
  // itself an asterisk would be found again in its own replacement, and the loop would not end.
  for (size_t at = text.find(FSecret); at != std::string::npos; at = text.find(FSecret, at + 3))
    text.replace(at, FSecret.size(), "***");
  return FEncoder.Decode(text);
}

// Has to run before SSLInit, SetOptions and Connect, which all work on the handle made here.
void TMySQLSession::Init() {
  if (!FOwnPMySQL) return;
  if (GetTracing()) Trace(u"mysql_init", {});
  FPMySQL = FLib->Fmysql_init(nullptr);
}

void TMySQLSession::SSLInit(const RawByteString& AKey, const RawByteString& ACert, const RawByteString& ACa,
                            const RawByteString& ACapath, const RawByteString& ACipher) {
  if (!FLib->Fmysql_ssl_set) return;
  if (GetTracing())
    Trace(u"mysql_ssl_set", {u"key", Decode(AKey.c_str()), u"cert", Decode(ACert.c_str()), u"ca", Decode(ACa.c_str()),
                             u"capath", Decode(ACapath.c_str()), u"cipher", Decode(ACipher.c_str())});
  // An empty text becomes a null pointer, which the library reads as "not given"; an empty string
  // would be taken as a file name or a list.
  auto p = [](const RawByteString& AText) { return AText.empty() ? nullptr : AText.c_str(); };
  FLib->Fmysql_ssl_set(FPMySQL, p(AKey), p(ACert), p(ACa), p(ACapath), p(ACipher));
  // These copies let KillQuery open its second connection with the same encryption settings.
  FSSLSet = true;
  FSSLKey = AKey;
  FSSLCert = ACert;
  FSSLCa = ACa;
  FSSLCapath = ACapath;
  FSSLCipher = ACipher;
}

// Passes any option on to the library and also remembers the three time-outs for KillQuery. AValue
// is read as an unsigned for those three, so it must point to one; a null pointer records 0, which
// KillQuery treats as not set.
void TMySQLSession::SetOptions(mysql_option AOption, const void* AValue) {
  if (GetTracing()) Trace(u"mysql_options", {u"option", static_cast<int>(AOption), u"arg", AValue});
  FLib->Fmysql_options(FPMySQL, AOption, AValue);
  // The time-outs take an unsigned number.
  auto number = [&] { return AValue ? *static_cast<const unsigned*>(AValue) : 0u; };
  switch (AOption) {
    case MYSQL_OPT_CONNECT_TIMEOUT: FConnectTimeout = number(); break;
    case MYSQL_OPT_READ_TIMEOUT: FReadTimeout = number(); break;
    case MYSQL_OPT_WRITE_TIMEOUT: FWriteTimeout = number(); break;
    default: break;
  }
}

void TMySQLSession::Connect(const RawByteString& AHost, const RawByteString& AUser, const RawByteString& APasswd,
                            const RawByteString& ADB, unsigned APort, unsigned long AClientFlag) {
  if (GetTracing())
    Trace(u"mysql_real_connect", {u"host", Decode(AHost.c_str()), u"user", Decode(AUser.c_str()), u"passwd", u"***",
                                  u"db", Decode(ADB.c_str()), u"port", APort, u"clientflag", AClientFlag});
  // A failed connect leaves its error in the handle, and Check(-1) raises it from there. The
  // fields below are therefore filled only for a connection that succeeded.
  if (!FLib->Fmysql_real_connect(FPMySQL, AHost.c_str(), AUser.c_str(), APasswd.c_str(), ADB.c_str(), APort, nullptr,
                                 AClientFlag))
    Check(-1);
  FCurrDB = ADB;
  FHost = AHost;
  FUser = AUser;
  FPwd = APasswd;
  FPort = APort;
  FFlags = AClientFlag;
  // SetCharacterSetName needs the server's version to choose its SQL, so it is read as soon as the
  // connection stands.
  FServerVersion = QXVerStr2Int(GetServerInfo());
}

// Closes an owned handle and merely lets go of a borrowed one. The handle becomes null either way,
// so a second call, or the destructor after it, does nothing.
void TMySQLSession::Disconnect() {
  if (!FPMySQL) return;
  ClearInfo();
  if (FOwnPMySQL) {
    if (GetTracing()) Trace(u"mysql_close", {});
    FLib->Fmysql_close(FPMySQL);
  }
  FPMySQL = nullptr;
  // The password was kept only for KillQuery while connected.
  std::fill(FPwd.begin(), FPwd.end(), '\0');
  FPwd.clear();
}

void TMySQLSession::Ping() {
  if (GetTracing()) Trace(u"mysql_ping", {});
  Check(FLib->Fmysql_ping(FPMySQL));
}

// Stops the statement this session is running. Its own connection is busy waiting for the answer,
// so a short-lived second session with the same login, encryption and time-outs sends the command,
// for example "KILL QUERY 42". The thread number comes from this session's handle, and the helper
// disconnects in its destructor. Errors of the helper are raised to the caller.
void TMySQLSession::KillQuery() {
  TMySQLSession helper(FLib, this);
  helper.SetTracing(FTracing);
  helper.SetMonitor(FMonitor.Get());
  helper.Init();
  if (FSSLSet) helper.SSLInit(FSSLKey, FSSLCert, FSSLCa, FSSLCapath, FSSLCipher);
  if (FConnectTimeout) helper.SetOptions(MYSQL_OPT_CONNECT_TIMEOUT, &FConnectTimeout);
  if (FReadTimeout) helper.SetOptions(MYSQL_OPT_READ_TIMEOUT, &FReadTimeout);
  if (FWriteTimeout) helper.SetOptions(MYSQL_OPT_WRITE_TIMEOUT, &FWriteTimeout);
  helper.Connect(FHost, FUser, FPwd, FCurrDB, FPort, FFlags);
  helper.Query(RawByteString("KILL QUERY ") + std::to_string(FLib->Fmysql_thread_id(FPMySQL)));
}

void TMySQLSession::Query(const String& ACmd, TObject* AInitiator) { Query(FEncoder.Encode(ACmd), AInitiator); }

// Runs a command that contains a secret, such as a password. While it runs, DecodeMasked hides the
// secret in the trace and in any error message, because the server may quote the statement back.
void TMySQLSession::Query(const RawByteString& ACmd, TObject* AInitiator, const RawByteString& ASecret) {
  FSecret = ASecret;
  // A destructor does the clean-up, so the secret is wiped even when Query raises. The bytes are
  // overwritten first because clear only sets the length to zero.
  struct TForget {
    RawByteString& Secret;
    ~TForget() { std::fill(Secret.begin(), Secret.end(), '\0'), Secret.clear(); }
  } forget{FSecret};
  Query(ACmd, AInitiator);
}

// The overload the other two end in. It drops the notes of the previous statement, sends the bytes
// with their length, so embedded zeros survive, and gathers the server's info text. A failure
// raises before any new note is added.
void TMySQLSession::Query(const RawByteString& ACmd, TObject* AInitiator) {
  ClearInfo();
  if (GetTracing()) Trace(u"mysql_real_query", {u"q", DecodeMasked(ACmd.c_str())});
  Check(FLib->Fmysql_real_query(FPMySQL, ACmd.data(), ACmd.size()), AInitiator);
  if (const char* info = FLib->Fmysql_info(FPMySQL)) {
    SetInfo(Decode(info), u"Info", 0);
    if (GetTracing()) Trace(u"mysql_info", {u"res", Decode(info)});
  }
  // The warnings of a statement with a result set can only be asked for once its rows are read.
  if (FServerOutput && (!FLib->Fmysql_field_count || FLib->Fmysql_field_count(FPMySQL) == 0) &&
      GetWarningCount() != 0)
    ReadServerOutput();
}

std::unique_ptr<TMySQLResult> TMySQLSession::StoreResult() {
  if (GetTracing()) Trace(u"mysql_store_result", {});
  MYSQL_RES* result = FLib->Fmysql_store_result(FPMySQL);
  // No result means one of two things: the statement returns no rows, or reading them failed.
  // Check(-1) tells them apart by the error number, so reaching the return means there were no
  // rows.
  if (!result) {
    Check(-1);
    return nullptr;
  }
  return std::make_unique<TMySQLResult>(this, result, false);
}

// Streams rows from the server as they are fetched, whereas StoreResult first brings them all to
// the client. The connection takes no other command until the rows are read to the end or the
// result is freed.
std::unique_ptr<TMySQLResult> TMySQLSession::UseResult() {
  if (GetTracing()) Trace(u"mysql_use_result", {});
  MYSQL_RES* result = FLib->Fmysql_use_result(FPMySQL);
  if (!result) {
    Check(-1);
    return nullptr;
  }
  return std::make_unique<TMySQLResult>(this, result, true);
}

bool TMySQLSession::MoreResults() {
  ClearInfo();
  if (!FLib->Fmysql_more_results) return false;
  if (GetTracing()) Trace(u"mysql_more_results", {});
  return FLib->Fmysql_more_results(FPMySQL) == 1;
}

// Moves to the next result of a multi-statement command. The library answers 0 when there is one,
// -1 when there are no more, and a positive number on failure, which is raised. After true, the
// caller picks the result up with StoreResult or UseResult.
bool TMySQLSession::NextResult() {
  ClearInfo();
  if (!FLib->Fmysql_next_result) return false;
  if (GetTracing()) Trace(u"mysql_next_result", {});
  const int result = FLib->Fmysql_next_result(FPMySQL);
  if (result == 0) return true;
  if (result != -1) Check(-1);
  return false;
}

// Only looks: unlike MoreResults it keeps the notes gathered so far.
bool TMySQLSession::GetHasMoreResults() {
  // The server's status flags as the client keeps them; never read at a fixed position in the
  // handle, whose layout differs between clients and builds.
  if (FLib->Fmariadb_get_infov) {
    unsigned status = 0;
    if (FLib->Fmariadb_get_infov(FPMySQL, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0)
      return (status & SERVER_MORE_RESULTS_EXIST) != 0;
  }
  return FLib->Fmysql_more_results && FLib->Fmysql_more_results(FPMySQL) != 0;
}

uint64_t TMySQLSession::GetAffectedRows() {
  const uint64_t rows = FLib->Fmysql_affected_rows(FPMySQL);
  if (GetTracing()) Trace(u"mysql_affected_rows", {u"Rows", rows});
  return rows;
}

unsigned TMySQLSession::GetWarningCount() {
  if (!FLib->Fmysql_warning_count) return 0;
  const unsigned count = FLib->Fmysql_warning_count(FPMySQL);
  if (GetTracing()) Trace(u"mysql_warning_count", {u"res", count});
  return count;
}

uint64_t TMySQLSession::GetInsert_ID() {
  const uint64_t id = FLib->Fmysql_insert_id(FPMySQL);
  if (GetTracing()) Trace(u"mysql_insert_id", {u"res", id});
  return id;
}

// Writes the escaped text to ATo, which must have room for twice ALength plus one byte, the worst
// case with each byte escaped and a closing zero. Returns the length written; the largest unsigned
// long is the library's failure value, which callers must test before using it as a length.
// ASecret keeps both texts out of the trace.
unsigned long TMySQLSession::EscapeString(char* ATo, const char* AFrom, unsigned long ALength, bool ASecret) {
  unsigned long result;
  String name;
  if (FLib->Fmysql_real_escape_string) {
    // The handle's character set and the server's NO_BACKSLASH_ESCAPES mode decide the escapes.
    result = FLib->Fmysql_real_escape_string(FPMySQL, ATo, AFrom, ALength);
    name = u"mysql_real_escape_string";
  } else {
    result = FLib->Fmysql_escape_string(ATo, AFrom, ALength);
    name = u"mysql_escape_string";
  }
  if (GetTracing() && ASecret)
    Trace(name, {u"szFrom", u"***", u"szTo", u"***"});
  else if (GetTracing())
    Trace(name, {u"szFrom", FEncoder.Decode(std::string_view(AFrom, ALength)), u"szTo",
                 FEncoder.Decode(std::string_view(ATo, result == static_cast<unsigned long>(-1) ? 0 : result))});
  return result;
}

String TMySQLSession::GetServerInfo() {
  const String result = Decode(FLib->Fmysql_get_server_info(FPMySQL));
  if (GetTracing()) Trace(u"mysql_get_server_info", {u"Ver", result});
  return result;
}

String TMySQLSession::GetClientInfo() {
  const String result = Decode(FLib->Fmysql_get_client_info());
  if (GetTracing()) Trace(u"mysql_get_client_info", {u"Ver", result});
  return result;
}

String TMySQLSession::GetHostInfo() {
  const String result = Decode(FLib->Fmysql_get_host_info(FPMySQL));
  if (GetTracing()) Trace(u"mysql_get_host_info", {u"res", result});
  return result;
}

// Empty when the client lacks the entry or names no cipher.
String TMySQLSession::GetSSLCipher() {
  return FLib->Fmysql_get_ssl_cipher ? Decode(FLib->Fmysql_get_ssl_cipher(FPMySQL)) : String();
}

RawByteString TMySQLSession::GetDB() {
  // The database the client knows the session is in (also after USE), when it tells.
  if (FPMySQL && FLib->Fmariadb_get_infov) {
    const char* db = nullptr;
    // An empty name from the client counts as no answer, and the database last set through Connect
    // or SetDB is given instead.
    if (FLib->Fmariadb_get_infov(FPMySQL, MARIADB_CONNECTION_SCHEMA, &db) == 0 && db && *db) return db;
  }
  return FCurrDB;
}

void TMySQLSession::SetDB(const RawByteString& AValue) {
  if (GetTracing()) Trace(u"mysql_select_db", {u"db", Decode(AValue.c_str())});
  Check(FLib->Fmysql_select_db(FPMySQL, AValue.c_str()));
  // Reached only when the server accepted the change, because Check raises otherwise. KillQuery
  // connects to this database.
  FCurrDB = AValue;
}

RawByteString TMySQLSession::GetCharacterSetName() {
  // Without mysql_set_character_set the set was changed by an SQL statement, which the client does
  // not follow, so its own answer could be out of date. The name this session recorded is returned
  // instead.
  if (!FLib->Fmysql_character_set_name || !FLib->Fmysql_set_character_set) return FCharsetName;
  const char* name = FLib->Fmysql_character_set_name(FPMySQL);
  if (GetTracing()) Trace(u"mysql_character_set_name", {u"res", Decode(name)});
  return name ? RawByteString(name) : RawByteString();
}

bool TMySQLSession::GetBulkOperations() {
  uint64_t caps = 0;
  if (!FPMySQL || !FLib->Fmariadb_get_infov ||
      FLib->Fmariadb_get_infov(FPMySQL, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &caps) != 0)
    return false;
  // The constant is a 64-bit flag in the upper half, while the call reports the extended
  // capabilities as a number of their own, so the flag is shifted down by 32 before the test.
  return (caps & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// A null second name marks a set that is refused. A set missing from the table is treated as
// needing no conversion, so one that does need it must get a row here. For example, latin1 gives
// WINDOWS-1252, and dec8 raises an error.
String QXMySQLCharsetSystemName(const String& ACharset, TObject* AInitiator) {
  // MySQL's latin1 is the Windows code page 1252. The sets of the driver's list without a
  // converter are refused; UTF-8, binary and names of no known set need no conversion.
  static constexpr TQXPhysCharsetName CCharsets[] = {
      {u"armscii8", u"ARMSCII-8"},   {u"ascii", u"ASCII"},         {u"big5", u"BIG5"},
      {u"cp1250", u"WINDOWS-1250"},  {u"cp1251", u"WINDOWS-1251"}, {u"cp1256", u"WINDOWS-1256"},
      {u"cp1257", u"WINDOWS-1257"},  {u"cp850", u"CP850"},         {u"cp852", u"CP852"},
      {u"cp866", u"CP866"},          {u"euckr", u"EUC-KR"},        {u"gb2312", u"GB2312"},
      {u"gbk", u"GBK"},              {u"greek", u"ISO-8859-7"},    {u"hebrew", u"ISO-8859-8"},
      {u"koi8r", u"KOI8-R"},         {u"koi8u", u"KOI8-U"},        {u"latin1", u"WINDOWS-1252"},
      {u"latin2", u"ISO-8859-2"},    {u"latin5", u"ISO-8859-9"},   {u"latin7", u"ISO-8859-13"},
      {u"macce", u"MAC-CENTRALEUROPE"}, {u"macroman", u"MACINTOSH"}, {u"sjis", u"SHIFT_JIS"},
      {u"tis620", u"TIS-620"},       {u"ujis", u"EUC-JP"},
      {u"dec8", nullptr},            {u"hp8", nullptr},            {u"keybcs2", nullptr},
      {u"swe7", nullptr},
  };
  return QXPhysCharsetSystemName(CCharsets, ACharset, AInitiator, MySQLLayers(), C_QXMySQLCharsetNotSupported);
}

// Tries the client's own call first, because it also tells the handle which set its escaping has
// to follow. If that is missing or refuses, the SQL statement is used. The encoder changes only
// after one of them worked, so it stays in step with the server.
void TMySQLSession::SetCharacterSetName(const RawByteString& AValue) {
  // Refused before the session changes: its text could not be converted.
  const String name = Utf8ToString(AValue);
  const String system = QXMySQLCharsetSystemName(name, this);
  bool done = false;
  if (FLib->Fmysql_set_character_set) {
    if (GetTracing()) Trace(u"mysql_set_character_set", {u"cs_name", Decode(AValue.c_str())});
    done = FLib->Fmysql_set_character_set(FPMySQL, AValue.c_str()) == 0;
  }
  if (!done) {
    // Two bytes for each source byte and one for the closing zero: "utf8mb4" has 7 bytes and gets
    // a buffer of 15.
    std::vector<char> escaped(AValue.size() * 2 + 1);
    const unsigned long n = EscapeString(escaped.data(), AValue.data(), AValue.size());
    const RawByteString literal = "'" + RawByteString(escaped.data(), n == static_cast<unsigned long>(-1) ? 0 : n) + "'";
    try {
      Query((FServerVersion < 401000000 ? RawByteString("SET CHARACTER SET ") : RawByteString("SET NAMES ")) +
            literal);
      done = true;
    } catch (const Exception&) {
      // A character set the server does not know leaves the session as it was.
    }
  }
  if (!done) return;
  FCharsetName = AValue;
  // utf8 (utf8mb3 since 8.0), utf8mb3 and utf8mb4 are all UTF-8; the session's texts of another
  // set convert through it (binary: its bytes as they are).
  FEncoder.SetEncoding(SameText(name.substr(0, 4), u"utf8") ? TQXEncoding::ecUTF8 : TQXEncoding::ecANSI);
  FEncoder.SetCharset(system, MySQLLayers(), name);
}

void TMySQLSession::GetCharacterSetInfo(MY_CHARSET_INFO& AInfo) {
  if (!FLib->Fmysql_get_character_set_info) {
    std::memset(&AInfo, 0, sizeof(AInfo));
    return;
  }
  if (GetTracing()) Trace(u"mysql_get_character_set_info", {});
  FLib->Fmysql_get_character_set_info(FPMySQL, &AInfo);
}

// Raises the handle's current error for a failed call. A result of -1 stands for "maybe": with
// error number 0 it passes silently, which callers use after a null pointer that can also mean no
// rows. Any other nonzero result raises even when no error number is set. It must run before
// another library call changes the error state.
void TMySQLSession::Check(int AResult, TObject* AInitiator) {
  if (AResult == 0) return;
  const unsigned errorNo = FLib->Fmysql_errno(FPMySQL);
  if (AResult != -1 || errorNo != 0) ProcessError(errorNo, AInitiator ? AInitiator : FOwningObj);
}

void TMySQLSession::ProcessError(unsigned AErrorNo, TObject* AInitiator) {
  RaiseError(AErrorNo, FLib->Fmysql_error(FPMySQL), FLib->Fmysql_sqlstate ? FLib->Fmysql_sqlstate(FPMySQL) : nullptr,
             AInitiator);
}

// Builds the native error and raises it; it does not return. Session and statement errors both end
// here, each passing the texts of its own handle. The message is masked first, since it goes into
// the exception and the trace.
void TMySQLSession::RaiseError(unsigned AErrorNo, const char* AMessage, const char* ASQLState, TObject* AInitiator) {
  const String message = DecodeMasked(AMessage);
  const String sqlState = Decode(ASQLState);
  auto error = std::make_unique<EMySQLNativeException>(message);
  String objName;
  TQXCommandExceptionKind kind = MySQLErrorKind(AErrorNo, message, objName);
  // Stays -1, no known position, unless the error is a syntax error and the initiator is a command
  // whose text can be searched. That search may also change the kind.
  int offset = -1;
  IPtr<IQXPhysCommand> command;
  if (AErrorNo == 1064 && Supports(dynamic_cast<IInterface*>(AInitiator), command))
    offset = MySQLSyntaxErrorOffset(message, command->GetCommandText(), kind);
  auto* item = static_cast<TQXMySQLError*>(
      error->AppendError(1, static_cast<int>(AErrorNo), message, objName, kind, offset, -1));
  item->SetSQLState(sqlState);
  if (GetTracing())
    Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, message,
          {u"errno", AErrorNo, u"sqlstate", sqlState});
  // Ownership of the error moves into the call, so neither error nor item may be used after it.
  QXException(AInitiator, std::move(error), GetTracing());
}

// Appends one note to the session's container, made at the first note. Entries are numbered from
// 1, by the count so far plus one. ClearInfo starts each new statement with none.
void TMySQLSession::SetInfo(const String& AMessage, const String& AKind, int ACode) {
  if (!FInfo) FInfo = std::make_unique<EMySQLNativeException>();
  FInfo->AppendError(FInfo->GetErrorCount() + 1, ACode, AMessage, AKind, TQXCommandExceptionKind::ekServerOutput, -1,
                     -1);
}

// Turns the server's warnings into notes. It calls the library directly because Query would first
// clear the notes, the info text just stored among them, and then come back here. If the extra
// statement fails it gives up quietly, as the user's own statement has already succeeded.
void TMySQLSession::ReadServerOutput() {
  static constexpr char CSQL[] = "SHOW WARNINGS";
  if (GetTracing()) Trace(u"mysql_real_query", {u"q", u"SHOW WARNINGS"});
  if (FLib->Fmysql_real_query(FPMySQL, CSQL, sizeof(CSQL) - 1) != 0) return;
  MYSQL_RES* result = FLib->Fmysql_store_result(FPMySQL);
  if (!result) return;
  // Level, Code, Message.
  if (FLib->Fmysql_num_fields(result) >= 3)
    while (MYSQL_ROW row = FLib->Fmysql_fetch_row(result))
      SetInfo(Decode(row[2]), Decode(row[0]), row[1] ? std::atoi(row[1]) : 0);
  FLib->Fmysql_free_result(result);
}

// ---------------------------------------------------------------------------------------------
// TMySQLResult

TMySQLResult::~TMySQLResult() {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_free_result", {u"res", static_cast<const void*>(FCursor)});
  FSession->GetLib()->Fmysql_free_result(FCursor);
  FSession->GetBuffer().Release();
}

unsigned TMySQLResult::GetFieldCount() {
  const unsigned count = FSession->GetLib()->Fmysql_num_fields(FCursor);
  if (FSession->GetTracing()) FSession->Trace(u"mysql_num_fields", {u"res", count});
  return count;
}

// One field object serves the whole result. Each call points it at another column, so a caller
// must read what it needs before asking for the next one.
TMySQLField* TMySQLResult::GetFields(unsigned AIndex) {
  if (!FField) FField = std::make_unique<TMySQLField>(this);
  if (FSession->GetTracing())
    FSession->Trace(u"mysql_fetch_field_direct", {u"res", static_cast<const void*>(FCursor), u"fieldnr", AIndex});
  FField->FpFld = FSession->GetLib()->Fmysql_fetch_field_direct(FCursor, AIndex);
  return FField.get();
}

// Moves to the next row and returns false at the end. The row's pointers and lengths stay valid
// only until the next fetch or until the result is freed. ARowIndex is used for the trace alone.
bool TMySQLResult::Fetch(int64_t ARowIndex) {
  TMySQLLib* lib = FSession->GetLib();
  const bool tracing = FSession->GetTracing();
  if (tracing) FSession->Trace(u"mysql_fetch_row", {u"res", static_cast<const void*>(FCursor)});
  FpRow = lib->Fmysql_fetch_row(FCursor);
  if (!FpRow) {
    // Cleared along with the row, so GetData reports no data after the end instead of the last
    // row's lengths.
    FpLengths = nullptr;
    // A used result ends, or the connection fails while its rows stream in; a stored one only ends.
    if (FUsed) FSession->Check(-1);
    if (tracing) FSession->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"EOF", {});
    return false;
  }
  if (tracing) FSession->Trace(u"mysql_fetch_lengths", {u"res", static_cast<const void*>(FCursor)});
  FpLengths = lib->Fmysql_fetch_lengths(FCursor);
  if (!FpLengths) FSession->Check(-1);
  if (tracing) DumpColumns(ARowIndex);
  return true;
}

void TMySQLResult::DumpColumns(int64_t ARowIndex) {
  // Limits the text in the trace, not the reported length: a column of 3000 bytes shows its first
  // 1024 while Len still says 3000.
  constexpr unsigned long CDumpMax = 1024;
  FSession->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esStart, u"Fetched", {u"Row", ARowIndex});
  const unsigned count = FSession->GetLib()->Fmysql_num_fields(FCursor);
  for (unsigned i = 0; i < count; ++i) {
    const char* data;
    unsigned long len;
    String text;
    if (!GetData(i, data, len))
      text = u"NULL";
    else if (len <= CDumpMax)
      text = u"'" + FSession->GetEncoder().Decode(std::string_view(data, len)) + u"'";
    else
      text = u"(truncated at 1024) '" + FSession->GetEncoder().Decode(std::string_view(data, CDumpMax)) + u" ...'";
    FSession->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"Column",
                    {u"N", i, u"Len", static_cast<uint64_t>(len), u"@Data", text});
  }
  FSession->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esEnd, u"Fetched", {u"Row", ARowIndex});
}

// Returns false for SQL NULL and when no row is current. An empty string returns true with length
// 0, so callers must test the result and not the length. AIndex is not checked and must be below
// the field count.
bool TMySQLResult::GetData(unsigned AIndex, const char*& AData, unsigned long& ALen) const {
  AData = FpRow ? FpRow[AIndex] : nullptr;
  ALen = AData && FpLengths ? FpLengths[AIndex] : 0;
  return AData != nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMySQLField

void TMySQLField::GetInfo(TMySQLFieldInfo& AInfo) const {
  AInfo = TMySQLFieldInfo();
  if (!FpFld) return;
  AInfo.Name = FpFld->name;
  AInfo.SrcName = FpFld->org_name;
  AInfo.Table = FpFld->org_table;
  AInfo.DB = FpFld->db;
  AInfo.Type = FpFld->type;
  // The declared width and the longest value found are separate numbers, and the second may be 0
  // when the rows were not measured. The larger serves both cases: 20 and 0 give 20.
  AInfo.Length = std::max(FpFld->length, FpFld->max_length);
  AInfo.Flags = FpFld->flags;
  AInfo.Decimals = FpFld->decimals;
  AInfo.CharsetNr = FpFld->charsetnr;
}

// ---------------------------------------------------------------------------------------------
// TMySQLStatement

TMySQLStatement::TMySQLStatement(TMySQLSession* ASession)
    : FSession(ASession), FLib(ASession->GetLib()), FSessionSerial(ASession->GetSerial()) {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_init", {});
  FStmt = FSession->GetLib()->Fmysql_stmt_init(FSession->GetMySQL());
  // There is no statement handle to ask yet, so the error is read from the session.
  if (!FStmt) FSession->Check(-1);
}

TMySQLStatement::~TMySQLStatement() {
  if (!FStmt) return;
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_close", {u"stmt", static_cast<const void*>(FStmt)});
  FSession->GetLib()->Fmysql_stmt_close(FStmt);
}

// Reads the error from the statement handle, which keeps its own apart from the connection's.
// Unlike the session's Check, any nonzero result raises, -1 included. The initiator is the one
// given to the last Execute.
void TMySQLStatement::Check(int AResult) {
  if (AResult == 0) return;
  TMySQLLib* lib = FSession->GetLib();
  FSession->RaiseError(lib->Fmysql_stmt_errno(FStmt), lib->Fmysql_stmt_error(FStmt), lib->Fmysql_stmt_sqlstate(FStmt),
                       FInitiator ? FInitiator : FSession->GetOwningObj());
}

// Returns false instead of raising, so the caller can decide what a refused statement means. The
// error stays in the statement handle.
bool TMySQLStatement::Prepare(const RawByteString& ASQL) {
  FSession->ClearInfo();
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_prepare", {u"q", FSession->GetEncoder().Decode(ASQL)});
  return FSession->GetLib()->Fmysql_stmt_prepare(FStmt, ASQL.data(), static_cast<unsigned long>(ASQL.size())) == 0;
}

unsigned TMySQLStatement::GetParamCount() {
  return static_cast<unsigned>(FSession->GetLib()->Fmysql_stmt_param_count(FStmt));
}

// Gives the description of the columns, not the rows, which arrive through the buffers of
// BindResult. Null means the statement returns no result set.
std::unique_ptr<TMySQLResult> TMySQLStatement::ResultMetadata(bool AUsed) {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_result_metadata", {});
  MYSQL_RES* result = FSession->GetLib()->Fmysql_stmt_result_metadata(FStmt);
  return result ? std::make_unique<TMySQLResult>(FSession, result, AUsed) : nullptr;
}

void TMySQLStatement::Execute(bool AStore, TObject* AInitiator) {
  // Kept after the call, because later fetches and binds report their errors to the same
  // initiator. It must therefore stay alive as long as the statement is used.
  FInitiator = AInitiator;
  TMySQLLib* lib = FSession->GetLib();
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_execute", {u"stmt", static_cast<const void*>(FStmt)});
  Check(lib->Fmysql_stmt_execute(FStmt));
  // With AStore the whole result is brought to the client at once, which frees the connection for
  // other commands. Otherwise the rows stream in with each Fetch.
  if (!AStore) return;
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_store_result", {});
  Check(lib->Fmysql_stmt_store_result(FStmt));
}

bool TMySQLStatement::FreeResult() {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_free_result", {u"stmt", static_cast<const void*>(FStmt)});
  return FLib->Fmysql_stmt_free_result(FStmt) == 0;
}

// Closes the handle through the library pointer kept here, without touching the session. The null
// handle then makes the destructor return before it would reach for the session.
void TMySQLStatement::Orphan() {
  if (FStmt) FLib->Fmysql_stmt_close(FStmt);
  FStmt = nullptr;
}

bool TMySQLStatement::SetArraySize(unsigned ARows, bool ARequired) {
  if (FSession->GetTracing())
    FSession->Trace(u"mysql_stmt_attr_set", {u"STMT_ATTR_ARRAY_SIZE", static_cast<int64_t>(ARows)});
  const bool refused = FSession->GetLib()->Fmysql_stmt_attr_set(FStmt, STMT_ATTR_ARRAY_SIZE, &ARows) != 0;
  // The value 1 only stands for "failed"; Check reads the actual error from the handle. When the
  // array size is optional, a refusal is reported as false and the caller can go on without it.
  if (refused && ARequired) Check(1);
  return !refused;
}

void TMySQLStatement::BindParams(MYSQL_BIND* ABinds) {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_bind_param", {});
  // The library answers true on failure, the reverse of success here, so it is turned into the
  // nonzero result that Check expects.
  Check(FSession->GetLib()->Fmysql_stmt_bind_param(FStmt, ABinds) ? 1 : 0);
}

uint64_t TMySQLStatement::GetAffectedRows() {
  const uint64_t rows = FSession->GetLib()->Fmysql_stmt_affected_rows(FStmt);
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_affected_rows", {u"res", static_cast<int64_t>(rows)});
  return rows;
}

uint64_t TMySQLStatement::GetInsertId() {
  const uint64_t id = FSession->GetLib()->Fmysql_stmt_insert_id(FStmt);
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_insert_id", {u"res", static_cast<int64_t>(id)});
  return id;
}

void TMySQLStatement::BindResult(MYSQL_BIND* ABinds) {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_bind_result", {});
  Check(FSession->GetLib()->Fmysql_stmt_bind_result(FStmt, ABinds) ? 1 : 0);
}

bool TMySQLStatement::Fetch() {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_fetch", {u"stmt", static_cast<const void*>(FStmt)});
  const int result = FSession->GetLib()->Fmysql_stmt_fetch(FStmt);
  // A truncated row is still a row: some buffer was too small for its value. The caller can read
  // that column again through FetchColumn with a larger buffer.
  if (result == 0 || result == MYSQL_DATA_TRUNCATED) return true;
  if (result == MYSQL_NO_DATA) {
    if (FSession->GetTracing()) FSession->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"EOF", {});
    return false;
  }
  Check(result);
  return false;
}

void TMySQLStatement::FetchColumn(MYSQL_BIND& ABind, unsigned AIndex) {
  if (FSession->GetTracing()) FSession->Trace(u"mysql_stmt_fetch_column", {u"column", AIndex});
  // The last argument is the offset in the value; 0 reads it from its start. It works on the row
  // of the last Fetch, whose position does not move.
  Check(FSession->GetLib()->Fmysql_stmt_fetch_column(FStmt, &ABind, AIndex, 0));
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXPhysMySQLWrapperInitialize() { QXRegisterNativeException<EMySQLNativeException>(u"MySQLNativeException"); }

}  // namespace Quonix
