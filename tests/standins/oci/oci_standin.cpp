// The stand-in OCI client: every entry the driver's loader binds, exported under its own name, with
// the skeleton of the client's behaviour: environments, handles and descriptors (counted while
// alive), their attributes, error records, injected failures and a call log. Entries not built yet
// answer OCI_ERROR with a record saying so.
//
// Its declarations are its own, written from the vendor's public documentation apart from the
// driver's (Source/drivers/oracle/uQXPhysOracleCli.h): a constant wrong on one side shows as a
// refused call. Handles are C++ objects behind the opaque pointers; one lock guards all state.
//
// Servers are registered by attach name, each a SQLite file; a session that begins opens a
// connection of its own to it, on which transactions start, commit and roll back. Accounts are
// checked as a server checks them (wrong password, expired, will expire, privileges for SYSDBA and
// SYSOPER, one operating-system user for external credentials), and a server can be switched to
// "gone" (every call on it answers ORA-03113). Texts cross in the environment's width: UTF-16 in
// UTF-16 mode, bytes otherwise.
//
// Builds: QX_WITHOUT_PING leaves out OCIPing (a client that lacks an entry of its version);
// QX_WITHOUT_CLIENT_VERSION leaves out OCIClientVersion (a client older than 10.2, whose version
// only its file name tells).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <memory>
#include <vector>

#include <iconv.h>
#include <sqlite3.h>

#include "oci_standin.h"
#include "oci_standin_alert.h"
#include "oci_standin_plsql.h"
#include "oci_standin_sql.h"

namespace {

using ub1 = uint8_t;
using sb1 = int8_t;
using ub2 = uint16_t;
using sb2 = int16_t;
using ub4 = uint32_t;
using sb4 = int32_t;
using sword = int;
using uword = unsigned int;
using OraText = unsigned char;
using boolean = int;

constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;

constexpr sword OCI_SUCCESS_WITH_INFO = 1;

constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_SERVER = 8;
constexpr ub4 OCI_HTYPE_SESSION = 9;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_DTYPE_PARAM = 53;

constexpr ub4 OCI_UTF16 = 0x4000;
constexpr ub2 OCI_UTF16ID = 1000;
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_CRED_EXT = 2;
constexpr ub4 OCI_SYSDBA = 2;
constexpr ub4 OCI_SYSOPER = 4;
constexpr ub4 OCI_TRANS_RESUME = 4;
constexpr ub4 OCI_DESCRIBE_ONLY = 16;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 32;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr sword OCI_NEED_DATA = 99;
constexpr ub4 OCI_HTYPE_BIND = 5;
constexpr ub4 OCI_HTYPE_DEFINE = 6;
constexpr ub4 OCI_PIECEWISE = 2;  // OCI_DATA_AT_EXEC of a bind, OCI_DYNAMIC_FETCH of a define
constexpr ub1 OCI_FIRST_PIECE = 1;
constexpr ub1 OCI_NEXT_PIECE = 2;
constexpr ub1 OCI_ONE_PIECE = 0;
constexpr ub1 OCI_PARAM_IN = 1;
constexpr ub1 OCI_PARAM_OUT = 2;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_BFLOAT = 21;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;

bool IsFloatType(ub2 AType) {
  return AType == SQLT_FLT || AType == SQLT_BFLOAT || AType == SQLT_BDOUBLE || AType == SQLT_IBFLOAT ||
         AType == SQLT_IBDOUBLE;
}
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_VNU = 6;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_BFILEE = 114;
constexpr ub2 SQLT_RSET = 116;
constexpr ub4 OCI_ATTR_ROWS_RETURNED = 42;

// Attributes by number, as far as the stand-in gives them meaning.
constexpr ub4 ATTR_SERVER = 6;
constexpr ub4 ATTR_SESSION = 7;
constexpr ub4 ATTR_USERNAME = 22;
constexpr ub4 ATTR_PASSWORD = 23;
constexpr ub4 ATTR_ENV_CHARSET_ID = 31;
constexpr ub4 ATTR_ENV_UTF16 = 209;
constexpr ub4 ATTR_PARAM_COUNT = 18;

// Attributes whose value is text (its bytes, any size, 0 included) and the sizes of the scalar
// ones a caller passes by address with size 0; any other attribute set with size 0 is a pointer.
bool IsTextAttr(ub4 AAttr, ub4 AType) {
  // A column's parameter descriptor: its name, type name, schema and sub-name (a load's column:
  // its date format too).
  if (AType == OCI_DTYPE_PARAM) return AAttr == 4 || (AAttr >= 8 && AAttr <= 10) || AAttr == 75;
  // A direct path context: its table, schema, partition and date format.
  if (AType == 14) return AAttr == 4 || AAttr == 9 || AAttr == 10 || AAttr == 75;
  static const std::set<ub4> attrs{4, 22, 23, 25, 26, 29, 85, 278, 300, 366, 367, 368};
  return attrs.count(AAttr) != 0;
}
size_t ScalarAttrSize(ub4 AAttr, ub4 AType) {
  // A direct path context's and its columns' numbers.
  static const std::map<ub4, size_t> load{{1, 4}, {2, 2}, {5, 1}, {6, 1}, {31, 2}, {77, 4},
                                          {78, 1}, {79, 1}, {80, 1}, {102, 2}};
  if (AType == 14 || AType == OCI_DTYPE_PARAM) {
    auto it = load.find(AAttr);
    if (it != load.end()) return it->second;
  }
  static const std::map<ub4, size_t> sizes{{9, 4},   {11, 4},  {13, 4},  {15, 4},  {24, 2},  {31, 2},
                                           {32, 1},  {33, 4},  {163, 4}, {44, 1},
                                           {74, 4},  {86, 1},  {143, 4}, {176, 4}, {209, 1}, {262, 2},
                                           {369, 1}, {370, 8}};
  auto it = sizes.find(AAttr);
  return it == sizes.end() ? 0 : it->second;
}

// Character sets the stand-in knows, by their client identifiers.
const std::map<std::string, ub2>& Charsets() {
  static const std::map<std::string, ub2> sets{
      {"US7ASCII", 1},       {"WE8ISO8859P1", 31},  {"EE8ISO8859P2", 32},  {"CL8MSWIN1251", 171},
      {"WE8MSWIN1252", 178}, {"JA16SJIS", 832},     {"ZHS16GBK", 852},     {"UTF8", 871},
      {"AL32UTF8", 873},     {"UTF16", OCI_UTF16ID}, {"AL16UTF16", 2000},  {"TH8TISASCII", 41},
      {"XX8NOCONVERTER", 999}};
  return sets;
}

// The handle and descriptor types by their names.
const std::map<ub4, const char*>& HandleTypes() {
  static const std::map<ub4, const char*> types{
      {1, "OCI_HTYPE_ENV"},         {2, "OCI_HTYPE_ERROR"},
      {3, "OCI_HTYPE_SVCCTX"},      {4, "OCI_HTYPE_STMT"},
      {5, "OCI_HTYPE_BIND"},        {6, "OCI_HTYPE_DEFINE"},
      {7, "OCI_HTYPE_DESCRIBE"},    {8, "OCI_HTYPE_SERVER"},
      {9, "OCI_HTYPE_SESSION"},     {10, "OCI_HTYPE_TRANS"},
      {11, "OCI_HTYPE_COMPLEXOBJECT"}, {12, "OCI_HTYPE_SECURITY"},
      {13, "OCI_HTYPE_SUBSCRIPTION"}, {14, "OCI_HTYPE_DIRPATH_CTX"},
      {15, "OCI_HTYPE_DIRPATH_COLUMN_ARRAY"}, {16, "OCI_HTYPE_DIRPATH_STREAM"},
      {17, "OCI_HTYPE_PROC"},
  };
  return types;
}
const std::map<ub4, const char*>& DescriptorTypes() {
  static const std::map<ub4, const char*> types{
      {50, "OCI_DTYPE_LOB"},         {51, "OCI_DTYPE_SNAP"},         {52, "OCI_DTYPE_RSET"},
      {53, "OCI_DTYPE_PARAM"},       {54, "OCI_DTYPE_ROWID"},        {55, "OCI_DTYPE_COMPLEXOBJECTCOMP"},
      {56, "OCI_DTYPE_FILE"},        {62, "OCI_DTYPE_INTERVAL_YM"},  {63, "OCI_DTYPE_INTERVAL_DS"},
      {65, "OCI_DTYPE_DATE"},        {66, "OCI_DTYPE_TIME"},         {67, "OCI_DTYPE_TIME_TZ"},
      {68, "OCI_DTYPE_TIMESTAMP"},   {69, "OCI_DTYPE_TIMESTAMP_TZ"}, {70, "OCI_DTYPE_TIMESTAMP_LTZ"},
  };
  return types;
}

constexpr sb4 CNotBuiltCode = 3001;

// A query column as the server describes it: its type code, sizes, precision, scale, character
// set form (0 none, 1 the database's, 2 the national one), whether sizes count characters, and
// whether it may hold NULL.
struct TColumn {
  std::string Name;
  std::string TypeName;  // an object type's name
  ub2 Type = 1;
  ub2 Size = 0;
  sb2 Precision = 0;
  sb1 Scale = 0;
  ub1 Form = 0;
  ub2 CharSize = 0;
  ub1 CharUsed = 0;
  ub1 Nullable = 1;
};

// One handle or descriptor. An attribute set with a size keeps those bytes; one set with size 0
// (a handle or pointer, as the client takes them) keeps the pointer itself.
struct THandle {
  ub4 Type = 0;
  bool Descriptor = false;
  THandle* Parent = nullptr;
  std::map<ub4, std::pair<bool, std::string>> Attrs;  // attribute -> (is a pointer, bytes)
  std::vector<std::pair<sb4, std::string>> Errors;     // the records of the last call
  bool Utf16 = false;                                  // an environment in UTF-16 mode
  std::shared_ptr<struct TServer> Server;              // a server handle: the server attached
  sqlite3* Db = nullptr;                               // a session: its connection while begun
  std::shared_ptr<struct TLob> Lob;                    // a LOB descriptor: the LOB it holds
  std::shared_ptr<struct TDirPath> Load;               // a direct path handle: its part of a load
  std::string User;                                    // a session: the account begun
  std::string Schema;                                  // a session: its current schema
  std::string Module;                                  // a session: SET_MODULE's module
  std::vector<std::string> Settings;                   // a session: ALTER SESSION SET texts
  int OutputSize = -1;                                 // a session: DBMS_OUTPUT's size, -1 off
  std::deque<std::string> Output;                      // a session: DBMS_OUTPUT's lines
  // A statement: its text, its open cursor, and the value areas of its binds and defines.
  std::string Sql;
  sqlite3_stmt* Cursor = nullptr;
  std::map<ub4, struct TArea> Defines;  // by position
  std::vector<struct TArea> Binds;
  ub4 RowCount = 0;
  std::vector<TColumn> Columns;  // of the last described or executed query
  qxoci::TStatementText Text;    // the text as SQLite runs it, of the last execution
  bool Executed = false;         // run (or described) since its text was prepared
  std::map<ub4, THandle*> Params;  // their descriptors by position, the statement's
  void* Svc = nullptr;             // the service context it last ran on
  bool BreakAsked = false;         // a service context: OCIBreak came while a call sleeps
  struct TPieces* Pieces = nullptr;  // a call waiting for LONG pieces
  // A date-time descriptor: year, month, day, hour, minute, second, nanoseconds, zone hour and
  // minute; an interval: years, months, days, hours, minutes, seconds, nanoseconds.
  sb4 Parts[9] = {};
  ~THandle();
};

// A call waiting for the pieces of its LONG values: the iteration (a DML array row, or a fetched
// row's place in the defines) and its piece-wise binds or defines in turn; what the client made
// room for or sent (OCIStmtSetPieceInfo) until the call is made again.
struct TPieces {
  bool Query = false;
  ub4 Iter = 0;
  ub4 Iters = 0;
  std::vector<size_t> Areas;  // indexes into Binds, or define positions
  size_t Current = 0;
  std::vector<std::pair<std::string, bool>> Values;  // a row's values out (bytes, NULL)
  size_t Offset = 0;                                 // bytes of the current value moved
  bool Given = false;
  void* Buff = nullptr;
  ub4* Alen = nullptr;
  ub1 Piece = 0;
  sb2* Ind = nullptr;
  ub2* RCode = nullptr;
};


// Where the client keeps the values of a bind or define: element i at the start plus i times
// the element's size; indicators and lengths in arrays of their own.
struct TArea {
  std::string Name;  // a bind by name (upper case), else empty
  ub4 Position = 0;
  void* Value = nullptr;
  sb4 Size = 0;
  ub2 Type = 0;
  sb2* Ind = nullptr;
  ub2* Len = nullptr;
  THandle* Handle = nullptr;  // the bind or define handle: its character set attribute
  ub4 Mode = 0;
  std::string Piecewise;  // a piece-wise bind: the value its pieces made
  bool PiecewiseNull = false;
  // A PL/SQL index-by table bind: its room and its current count (null for any other bind).
  ub4 MaxArr = 0;
  ub4* CurEle = nullptr;
  // A dynamic bind's out callback (OCIBindDynamic) and its context.
  void* OutContext = nullptr;
  sb4 (*OutBind)(void*, void*, ub4, ub4, void**, ub4**, ub1*, void**, ub2**) = nullptr;
};

// Defined here, where what it holds is complete.
THandle::~THandle() { delete Pieces; }

// One node of the describe catalogue: a schema object (a routine, a package, a synonym, anything
// else), a package's subprogram, or an argument (a record's field, a table's element). Names are
// kept as the catalogue holds them.
struct TNode {
  enum TKind { Object, Subprogram, Argument } Kind = Object;
  std::string Schema, Name;
  ub1 PType = 0;                            // an object or subprogram: 3 procedure, 4 function, 5 package, 7 synonym
  std::string TargetSchema, TargetName;     // a synonym
  std::vector<int> Children;                // subprograms, arguments (a function's result first), fields
  ub1 Mode = 0;                             // an argument: 0 in, 1 out, 2 in out
  ub2 Type = 0, Size = 0;
  sb2 Precision = 0;
  sb1 Scale = 0;
  std::string TypeName, TypeSchema, SubName;
  // A routine's body: SQL on the session's connection, or a callback.
  std::string BodySql;
  qxoci_body Body = nullptr;
  void* BodyContext = nullptr;
};

struct TAccount {
  std::string Password;
  int State = 0;       // QXOCI_ACCOUNT_*
  int Privileges = 0;  // QXOCI_PRIV_*
  std::vector<std::string> SessionPrivs;  // what SESSION_PRIVS lists
};

struct TServer {
  std::string Name;
  std::string File;
  std::string Banner;
  bool Gone = false;
  bool Mounted = false;  // mounted, not open
  std::map<std::string, TAccount> Accounts;  // by upper-case user name
  std::map<std::string, std::string> Nls{{"NLS_NUMERIC_CHARACTERS", ".,"},
                                         {"NLS_CHARACTERSET", "AL32UTF8"},
                                         {"NLS_NCHAR_CHARACTERSET", "AL16UTF16"}};
};

struct TInjection {
  std::string Entry;
  int Remaining;
  sword Status;
  std::vector<std::pair<sb4, std::string>> Records;
};

struct TState {
  std::recursive_mutex Lock;
  std::set<THandle*> Live;
  std::vector<const char*> Calls;  // the entries' names, literals all
  std::vector<std::string> Details;  // what each call was given, by the call's place in Calls
  bool Quiet = false;                // no call logged
  std::map<std::string, std::shared_ptr<TServer>> Servers;
  ub2 NlsCharset = 873;
  ub2 NlsNCharset = 2000;
  std::vector<TInjection> Injections;
  int Version[5] = {11, 2, 0, 4, 0};
  std::string VersionText;
  std::map<std::string, std::string> EnvironmentAtLoad;
  int Sleeping = 0;  // calls sleeping now
  int PieceOverstate = 0;  // bytes a piece out is said to hold beyond those written
  std::vector<struct TNode> Catalogue;  // the describe catalogue, node n at index n - 1
};

// Destroyed when the library is unloaded (or the process ends); a handle still alive then goes too.
struct TStateHolder {
  TState State;
  ~TStateHolder() {
    for (THandle* h : State.Live) delete h;
  }
};

TState& State() {
  static TStateHolder holder;
  return holder.State;
}

}  // namespace

std::recursive_mutex& qxoci::StandinLock() { return State().Lock; }

namespace {

// What the client reads of the environment when it is loaded: the loader must have set it by then.
__attribute__((constructor)) void RecordEnvironmentAtLoad() {
  for (const char* name : {"NLS_LANG", "TNS_ADMIN"}) {
    const char* value = std::getenv(name);
    State().EnvironmentAtLoad[name] = value ? value : "";
  }
}

THandle* LiveHandle(const void* AHandle) {
  auto* h = static_cast<THandle*>(const_cast<void*>(AHandle));
  return State().Live.count(h) ? h : nullptr;
}

THandle* NewHandle(ub4 AType, bool ADescriptor, THandle* AParent) {
  auto* h = new THandle;
  h->Type = AType;
  h->Descriptor = ADescriptor;
  h->Parent = AParent;
  State().Live.insert(h);
  return h;
}

// Frees a handle and everything allocated under it.
void FreeHandle(THandle* AHandle) {
  TState& s = State();
  std::vector<THandle*> children;
  for (THandle* h : s.Live)
    if (h->Parent == AHandle) children.push_back(h);
  for (THandle* child : children) FreeHandle(child);
  if (AHandle->Cursor) sqlite3_finalize(AHandle->Cursor);
  if (AHandle->Db) {
    qxoci::ReleaseLocks(AHandle);
    qxoci::SessionEnded(AHandle, AHandle->Db);
    sqlite3_close(AHandle->Db);
  }
  s.Live.erase(AHandle);
  delete AHandle;
}

// The environment a handle lives under.
THandle* EnvOf(THandle* AHandle) {
  while (AHandle && AHandle->Parent) AHandle = AHandle->Parent;
  return AHandle;
}
bool Utf16Of(const void* AHandle) {
  THandle* env = EnvOf(LiveHandle(AHandle));
  return env && env->Utf16;
}

// Bytes from one encoding to another through the C library's converter (the stand-in keeps its
// texts in UTF-8; a UTF-16 environment's are UTF-16LE).
std::string Convert(const char* AFrom, const char* ATo, const char* ABytes, size_t ALength) {
  iconv_t cd = iconv_open(ATo, AFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out(ALength * 2 + 8, '\0');
  char* in = const_cast<char*>(ABytes);
  char* to = out.data();
  size_t inLeft = ALength, outLeft = out.size();
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
std::string Utf8ToUtf16Bytes(const std::string& AText) { return Convert("UTF-8", "UTF-16LE", AText.data(), AText.size()); }
std::string Utf16BytesToUtf8(const char* ABytes, size_t ALength) {
  return Convert("UTF-16LE", "UTF-8", ABytes, ALength & ~size_t{1});
}
// A text the caller passed (its bytes in the environment's width) as UTF-8, and back.
std::string TextIn(const void* AHandle, const void* AText, size_t ALength) {
  if (AText == nullptr) return std::string();
  const auto* bytes = static_cast<const char*>(AText);
  return Utf16Of(AHandle) ? Utf16BytesToUtf8(bytes, ALength) : std::string(bytes, ALength);
}
std::string TextOut(const void* AHandle, const std::string& AText) {
  return Utf16Of(AHandle) ? Utf8ToUtf16Bytes(AText) : AText;
}
// A zero-terminated text written into an area of ASize bytes, cut to fit (whole units).
void WriteText(const void* AHandle, const std::string& AText, void* AArea, size_t ASize) {
  if (AArea == nullptr || ASize == 0) return;
  const std::string bytes = TextOut(AHandle, AText);
  const size_t unit = Utf16Of(AHandle) ? 2 : 1;
  const size_t room = ASize >= unit ? (ASize - unit) / unit * unit : 0;
  const size_t n = std::min(bytes.size(), room);
  std::memcpy(AArea, bytes.data(), n);
  std::memset(static_cast<char*>(AArea) + n, 0, std::min(unit, ASize - n));
}

std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// A whole program under test (one that cannot call the control interface) gets its servers from
// the file QXOCI_SERVERS names: one "server|SQLite file|user|password" line per account.
__attribute__((constructor)) void AddServersOfTheEnvironment() {
  const char* file = std::getenv("QXOCI_SERVERS");
  if (file == nullptr) return;
  std::FILE* f = std::fopen(file, "r");
  if (f == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::vector<std::string> parts(1);
    for (const char* c = line; *c && *c != '\n' && *c != '\r'; ++c)
      if (*c == '|') parts.emplace_back();
      else parts.back() += *c;
    if (parts.size() != 4) continue;
    if (State().Servers.count(Upper(parts[0])) == 0) qxoci_add_server(parts[0].c_str(), parts[1].c_str(), nullptr);
    qxoci_add_account(parts[0].c_str(), parts[2].c_str(), parts[3].c_str(), QXOCI_ACCOUNT_OPEN, 0);
  }
  std::fclose(f);
}

void Fail(void* AErrHandle, sb4 ACode, const std::string& AText) {
  if (THandle* err = LiveHandle(AErrHandle)) err->Errors.emplace_back(ACode, AText);
}
sword Error(void* AErrHandle, sb4 ACode, const std::string& AText) {
  Fail(AErrHandle, ACode, AText);
  return OCI_ERROR;
}
sword Gone(void* AErrHandle) { return Error(AErrHandle, 3113, "ORA-03113: end-of-file on communication channel"); }

// What the last call was given, for the call log.
void Detail(const std::string& AText) {
  TState& s = State();
  if (!s.Details.empty() && !s.Quiet) s.Details.back() = AText;
}

// The handle a pointer attribute of AHandle holds (the server or session of a service context).
THandle* AttrHandle(THandle* AHandle, ub4 AAttr) {
  if (AHandle == nullptr) return nullptr;
  auto it = AHandle->Attrs.find(AAttr);
  if (it == AHandle->Attrs.end() || !it->second.first) return nullptr;
  void* p = nullptr;
  std::memcpy(&p, it->second.second.data(), sizeof p);
  return LiveHandle(p);
}
std::string TextAttr(THandle* AHandle, ub4 AAttr) {
  auto it = AHandle->Attrs.find(AAttr);
  return it == AHandle->Attrs.end() ? std::string() : TextIn(AHandle, it->second.second.data(), it->second.second.size());
}

// A service context's server (attached) and session; null when it has none.
TServer* ServerOf(THandle* ASvc) {
  THandle* server = AttrHandle(ASvc, ATTR_SERVER);
  return server ? server->Server.get() : nullptr;
}
THandle* SessionOf(THandle* ASvc) { return AttrHandle(ASvc, ATTR_SESSION); }

// The declared Oracle types whose spelling SQLite's grammar refuses (sizes in characters or
// bytes, NUMBER(*), time zones, intervals) written as quoted type names, which it keeps whole.
std::string SqliteTypes(const std::string& ASql) {
  static const std::regex forms(
      R"((\bN?(VARCHAR2|VARCHAR|CHAR)\s*\(\s*\d+\s+(CHAR|BYTE)\s*\))|(\bNUMBER\s*\(\s*\*\s*(,\s*-?\d+\s*)?\))|)"
      R"((\bTIMESTAMP(\s*\(\s*\d\s*\))?\s+WITH\s+(LOCAL\s+)?TIME\s+ZONE\b)|)"
      R"((\bINTERVAL\s+YEAR(\s*\(\s*\d\s*\))?\s+TO\s+MONTH\b)|)"
      R"((\bINTERVAL\s+DAY(\s*\(\s*\d\s*\))?\s+TO\s+SECOND(\s*\(\s*\d\s*\))?))",
      std::regex::icase);
  return std::regex_replace(ASql, forms, "\"$&\"");
}

// Runs ASQL on a begun session's connection; false (with a record) when SQLite refuses it.
bool Exec(THandle* ASession, const char* ASQL, void* AErrHandle) {
  char* message = nullptr;
  if (sqlite3_exec(ASession->Db, ASQL, nullptr, nullptr, &message) == SQLITE_OK) return true;
  Fail(AErrHandle, 3002, std::string("ORA-03002: stand-in SQLite: ") + (message ? message : "?"));
  sqlite3_free(message);
  return false;
}

// Logs the call, clears the records of its error handle and answers an injected status when one
// falls due (its records then on that handle).
bool Enter(const char* AEntry, void* AErrHandle, sword& AStatus) {
  TState& s = State();
  if (!s.Quiet) {
    s.Calls.emplace_back(AEntry);
    s.Details.emplace_back();
  }
  THandle* err = LiveHandle(AErrHandle);
  if (err) err->Errors.clear();
  for (size_t i = 0; i < s.Injections.size(); ++i) {
    TInjection& inj = s.Injections[i];
    if (inj.Entry != AEntry || --inj.Remaining > 0) continue;
    AStatus = inj.Status;
    if (err) err->Errors = inj.Records;
    s.Injections.erase(s.Injections.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

void ForgetLobSettings();  // the LOB section's: directories and the read round

// The direct path section's: a new load context's state, a column array's or stream's.
void NewLoad(THandle* AContext);
bool NewLoadPart(THandle* APart, THandle* AContext);
sword LoadColumn(THandle* AList, void* AErrHandle, void** AParam, ub4 APos);

sword NotBuilt(const char* AEntry, void* AErrHandle) {
  if (THandle* err = LiveHandle(AErrHandle))
    err->Errors.emplace_back(CNotBuiltCode, "ORA-03001: unimplemented feature: " + std::string(AEntry) +
                                                " is not built in the Quonix OCI stand-in");
  return OCI_ERROR;
}

}  // namespace

// Every entry starts here: the lock, the log, an injected status.
#define QXOCI_ENTER(AEntry, AErr)                        \
  std::unique_lock<std::recursive_mutex> guard_(State().Lock); \
  {                                                      \
    sword injected_;                                     \
    if (Enter(#AEntry, AErr, injected_)) return injected_; \
  }
#define QXOCI_NOT_BUILT(AEntry, AErr) \
  QXOCI_ENTER(AEntry, AErr)           \
  return NotBuilt(#AEntry, AErr);

extern "C" {

// ---- Control ----------------------------------------------------------------------------------

void qxoci_reset(void) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  s.Calls.clear();
  s.Details.clear();
  s.Quiet = false;
  s.Injections.clear();
  s.Servers.clear();
  s.NlsCharset = 873;
  s.NlsNCharset = 2000;
  s.PieceOverstate = 0;
  ForgetLobSettings();
  qxoci::ForgetSqlState();
  qxoci::ForgetServerPackages();
  s.Catalogue.clear();
  qxoci_set_client_version(11, 2, 0, 4, 0);
}

void qxoci_set_piece_overstate(int bytes) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().PieceOverstate = bytes;
}

void qxoci_set_client_version(int major, int minor, int update, int patch, int port_update) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  const int v[5] = {major, minor, update, patch, port_update};
  std::memcpy(s.Version, v, sizeof v);
  s.VersionText.clear();
}

const char* qxoci_version_text(void) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (s.VersionText.empty()) {
    char text[160];
    std::snprintf(text, sizeof text, "Quonix OCI stand-in, not an Oracle client, version %d.%d.%d.%d.%d", s.Version[0],
                  s.Version[1], s.Version[2], s.Version[3], s.Version[4]);
    s.VersionText = text;
  }
  return s.VersionText.c_str();
}

const char* qxoci_environment_at_load(const char* name) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().EnvironmentAtLoad.find(name ? name : "");
  return it == State().EnvironmentAtLoad.end() ? "" : it->second.c_str();
}

const char* qxoci_handle_kind(const void* handle) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* h = LiveHandle(handle);
  if (h == nullptr) return nullptr;
  const auto& types = h->Descriptor ? DescriptorTypes() : HandleTypes();
  auto it = types.find(h->Type);
  return it == types.end() ? nullptr : it->second;
}

static int LiveCount(bool ADescriptors) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  int n = 0;
  for (THandle* h : s.Live) n += h->Descriptor == ADescriptors;
  return n;
}

int qxoci_live_handles(void) { return LiveCount(false); }
int qxoci_live_descriptors(void) { return LiveCount(true); }

int qxoci_inject(const char* entry, int nth, int status, const char* records) {
  if (nth < 1 || entry == nullptr) return -1;
  TInjection inj{entry, nth, status, {}};
  for (std::string rest = records ? records : ""; !rest.empty();) {
    const size_t nl = rest.find('\n');
    const std::string line = rest.substr(0, nl);
    rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    const size_t bar = line.find('|');
    const bool head = bar != std::string::npos && bar > 0 &&
                      line.find_first_not_of("-0123456789") == bar;
    if (!head && !inj.Records.empty()) {
      inj.Records.back().second += "\n" + line;  // a text of several lines
      continue;
    }
    inj.Records.emplace_back(std::atoi(line.substr(0, bar).c_str()),
                             bar == std::string::npos ? std::string() : line.substr(bar + 1));
  }
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  s.Injections.push_back(std::move(inj));
  return 0;
}

void qxoci_set_quiet(int quiet) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().Quiet = quiet != 0;
}

int qxoci_call_count(void) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  return static_cast<int>(State().Calls.size());
}

const char* qxoci_call_name(int index) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  const auto& calls = State().Calls;
  return index >= 0 && static_cast<size_t>(index) < calls.size() ? calls[static_cast<size_t>(index)] : nullptr;
}

int qxoci_calls_of(const char* entry) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  int n = 0;
  for (const char* c : State().Calls) n += std::strcmp(c, entry) == 0;
  return n;
}

const char* qxoci_call_detail(int index) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  const auto& details = State().Details;
  return index >= 0 && static_cast<size_t>(index) < details.size() ? details[static_cast<size_t>(index)].c_str()
                                                                   : nullptr;
}

const char* qxoci_last_detail(const char* entry) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  const TState& s = State();
  for (size_t i = s.Calls.size(); i-- > 0;)
    if (std::strcmp(s.Calls[i], entry) == 0) return s.Details[i].c_str();
  return nullptr;
}

int qxoci_add_server(const char* name, const char* file, const char* banner) {
  if (name == nullptr || file == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto server = std::make_shared<TServer>();
  server->Name = name;
  server->File = file;
  server->Banner = banner ? banner : "";
  State().Servers[Upper(name)] = server;
  return 0;
}

int qxoci_add_account(const char* server, const char* user, const char* password, int state, int privileges) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end() || user == nullptr) return -1;
  it->second->Accounts[Upper(user)] = TAccount{password ? password : "", state, privileges};
  return 0;
}

const char* qxoci_account_password(const char* server, const char* user) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end()) return nullptr;
  auto account = it->second->Accounts.find(Upper(user ? user : ""));
  return account == it->second->Accounts.end() ? nullptr : account->second.Password.c_str();
}

int qxoci_server_gone(const char* server, int gone) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end()) return -1;
  it->second->Gone = gone != 0;
  qxoci::WakeWaiters();
  return 0;
}

void qxoci_set_nls_charsets(int charset_id, int ncharset_id) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().NlsCharset = static_cast<ub2>(charset_id);
  State().NlsNCharset = static_cast<ub2>(ncharset_id);
}

const char* qxoci_session_user(const void* svchp) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  return session && session->Db ? session->User.c_str() : nullptr;
}

int qxoci_exec(const void* svchp, const char* sql) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  if (session == nullptr || session->Db == nullptr) return -1;
  return sqlite3_exec(session->Db, SqliteTypes(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : -1;
}

// ---- NUMBER and DATE bytes, the stand-in's own: from decimal text and back ---------------------
// Written from the byte layout alone, on decimal strings, so that the driver's codecs are checked
// against an independent reading.

int qxoci_number_from_text(const char* text, unsigned char* out) {
  if (text == nullptr || out == nullptr) return -1;
  std::string t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  const size_t point = t.find('.');
  std::string whole = t.substr(0, point), frac = point == std::string::npos ? std::string() : t.substr(point + 1);
  if ((whole + frac).empty() || (whole + frac).find_first_not_of("0123456789") != std::string::npos) return -1;
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  frac.erase(frac.find_last_not_of('0') + 1);
  std::memset(out, 0, 22);
  if (whole.empty() && frac.empty()) {
    out[0] = 1;
    out[1] = 128;
    return 2;
  }
  if (whole.size() % 2) whole.insert(0, "0");
  if (frac.size() % 2) frac += "0";
  std::string digits = whole + frac;  // pairs of decimal digits
  int exponent = static_cast<int>(whole.size() / 2) - 1;
  while (digits.compare(0, 2, "00") == 0) {
    digits.erase(0, 2);
    --exponent;
  }
  if (digits.size() > 40) {
    const bool up = digits[40] >= '5';
    digits.resize(40);
    for (int i = 39; up && i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] != '9') {
        ++digits[static_cast<size_t>(i)];
        break;
      }
      digits[static_cast<size_t>(i)] = '0';
      if (i == 0) {
        digits.insert(0, "01");
        digits.resize(40);
        ++exponent;
      }
    }
  }
  while (digits.size() >= 2 && digits.compare(digits.size() - 2, 2, "00") == 0) digits.resize(digits.size() - 2);
  if (exponent > 62 || exponent < -65) return -1;
  int n = 2;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int pair = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
    out[n++] = static_cast<unsigned char>(negative ? 101 - pair : pair + 1);
  }
  out[1] = static_cast<unsigned char>(negative ? 62 - exponent : 193 + exponent);
  if (negative && n < 22) out[n++] = 102;
  out[0] = static_cast<unsigned char>(n - 1);
  return n;
}

int qxoci_number_to_text(const unsigned char* bytes, char* out, int outlen) {
  if (bytes == nullptr || out == nullptr || outlen < 2 || bytes[0] < 1 || bytes[0] > 21) return -1;
  const int length = bytes[0];
  std::string text;
  if (length == 1 && bytes[1] == 128) {
    text = "0";
  } else {
    const bool negative = bytes[1] < 128;
    const int exponent = negative ? 62 - bytes[1] : bytes[1] - 193;
    std::string digits;
    for (int i = 2; i <= length; ++i) {
      if (negative && bytes[i] == 102 && i == length) break;
      const int pair = negative ? 101 - bytes[i] : bytes[i] - 1;
      if (pair < 0 || pair > 99) return -1;
      digits += static_cast<char>('0' + pair / 10);
      digits += static_cast<char>('0' + pair % 10);
    }
    if (digits.empty()) return -1;
    // The decimal point lies after 2 * (exponent + 1) digits.
    const int pointAt = 2 * (exponent + 1);
    std::string whole, frac;
    if (pointAt <= 0) {
      frac = std::string(static_cast<size_t>(-pointAt), '0') + digits;
    } else if (pointAt >= static_cast<int>(digits.size())) {
      whole = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
    } else {
      whole = digits.substr(0, static_cast<size_t>(pointAt));
      frac = digits.substr(static_cast<size_t>(pointAt));
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    frac.erase(frac.find_last_not_of('0') + 1);
    text = (negative ? "-" : "") + (whole.empty() ? std::string("0") : whole) + (frac.empty() ? "" : "." + frac);
  }
  if (static_cast<int>(text.size()) >= outlen) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

int qxoci_date_from_text(const char* text, unsigned char* out) {
  int y, mo, d, h, mi, se;
  if (text == nullptr || out == nullptr || std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
    return -1;
  // Years before 1 as the server keeps them: 100 less the centuries, 100 less the years (-4712 is
  // 53, 88).
  out[0] = static_cast<unsigned char>(y >= 0 ? y / 100 + 100 : 100 - (-y) / 100);
  out[1] = static_cast<unsigned char>(y >= 0 ? y % 100 + 100 : 100 - (-y) % 100);
  out[2] = static_cast<unsigned char>(mo);
  out[3] = static_cast<unsigned char>(d);
  out[4] = static_cast<unsigned char>(h + 1);
  out[5] = static_cast<unsigned char>(mi + 1);
  out[6] = static_cast<unsigned char>(se + 1);
  return 0;
}

int qxoci_date_to_text(const unsigned char* bytes, char* out, int outlen) {
  if (bytes == nullptr || out == nullptr) return -1;
  const int n = std::snprintf(out, static_cast<size_t>(outlen), "%04d-%02d-%02d %02d:%02d:%02d",
                              (bytes[0] - 100) * 100 + (bytes[1] - 100), bytes[2], bytes[3], bytes[4] - 1,
                              bytes[5] - 1, bytes[6] - 1);
  return n > 0 && n < outlen ? 0 : -1;
}

// ---- Environment ------------------------------------------------------------------------------

using TMalloc = void* (*)(void*, size_t);
using TRealloc = void* (*)(void*, void*, size_t);
using TFree = void (*)(void*, void*);

sword OCIInitialize(ub4, void*, TMalloc, TRealloc, TFree) {
  QXOCI_ENTER(OCIInitialize, nullptr)
  return OCI_SUCCESS;
}

sword OCIEnvInit(void** envp, ub4, size_t, void**) {
  QXOCI_ENTER(OCIEnvInit, nullptr)
  if (envp == nullptr) return OCI_INVALID_HANDLE;
  *envp = NewHandle(OCI_HTYPE_ENV, false, nullptr);
  return OCI_SUCCESS;
}

sword OCIEnvCreate(void** envhpp, ub4 mode, void*, TMalloc, TRealloc, TFree, size_t, void**) {
  QXOCI_ENTER(OCIEnvCreate, nullptr)
  Detail("mode=" + std::to_string(mode));
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  THandle* env = NewHandle(OCI_HTYPE_ENV, false, nullptr);
  env->Utf16 = (mode & OCI_UTF16) != 0;
  *envhpp = env;
  return OCI_SUCCESS;
}

sword OCIEnvNlsCreate(void** envhpp, ub4 mode, void*, TMalloc, TRealloc, TFree, size_t, void**, ub2 charset,
                      ub2 ncharset) {
  QXOCI_ENTER(OCIEnvNlsCreate, nullptr)
  Detail("mode=" + std::to_string(mode) + " charset=" + std::to_string(charset) + " ncharset=" + std::to_string(ncharset));
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  THandle* env = NewHandle(OCI_HTYPE_ENV, false, nullptr);
  env->Utf16 = charset == OCI_UTF16ID;
  *envhpp = env;
  return OCI_SUCCESS;
}

ub2 OCINlsCharSetNameToId(void* envhp, const OraText* name) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().Calls.emplace_back("OCINlsCharSetNameToId");
  State().Details.emplace_back();
  if (LiveHandle(envhp) == nullptr || name == nullptr) return 0;
  size_t length = 0;
  if (Utf16Of(envhp))
    while (name[length] != 0 || name[length + 1] != 0) length += 2;
  else
    length = std::strlen(reinterpret_cast<const char*>(name));
  const std::string text = Upper(TextIn(envhp, name, length));
  Detail("name=" + text);
  auto it = Charsets().find(text);
  return it == Charsets().end() ? 0 : it->second;
}

sword OCINlsCharSetIdToName(void* envhp, OraText* buf, size_t buflen, ub2 id) {
  QXOCI_ENTER(OCINlsCharSetIdToName, nullptr)
  if (LiveHandle(envhp) == nullptr || buf == nullptr) return OCI_INVALID_HANDLE;
  for (const auto& [name, setId] : Charsets())
    if (setId == id) {
      WriteText(envhp, name, buf, buflen);
      return OCI_SUCCESS;
    }
  return OCI_ERROR;
}

sword OCINlsEnvironmentVariableGet(void* valp, size_t size, ub2 item, ub2, size_t* rsize) {
  QXOCI_ENTER(OCINlsEnvironmentVariableGet, nullptr)
  Detail("item=" + std::to_string(item) + " size=" + std::to_string(size));
  if (valp == nullptr || size != sizeof(ub2) || (item != 93 && item != 94)) return OCI_ERROR;
  const ub2 value = item == 93 ? State().NlsCharset : State().NlsNCharset;
  std::memcpy(valp, &value, sizeof value);
  if (rsize) *rsize = sizeof value;
  return OCI_SUCCESS;
}

#ifndef QX_WITHOUT_CLIENT_VERSION
void OCIClientVersion(sword* major, sword* minor, sword* update, sword* patch, sword* port) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  s.Calls.emplace_back("OCIClientVersion");
  s.Details.emplace_back();
  sword* out[5] = {major, minor, update, patch, port};
  for (int i = 0; i < 5; ++i)
    if (out[i]) *out[i] = s.Version[i];
}
#endif

// ---- Handles, descriptors, attributes, errors ---------------------------------------------------

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t, void**) {
  QXOCI_ENTER(OCIHandleAlloc, nullptr)
  THandle* parent = LiveHandle(parenth);
  // A direct path load's column arrays and streams go under its prepared context.
  const bool loadPart = parent && parent->Load && (type == 15 || type == 16);
  if (parent == nullptr || (parent->Type != OCI_HTYPE_ENV && !loadPart) || hndlpp == nullptr ||
      type == OCI_HTYPE_ENV || HandleTypes().count(type) == 0)
    return OCI_INVALID_HANDLE;
  THandle* h = NewHandle(type, false, parent);
  // A statement has processed no rows before it runs.
  if (type == OCI_HTYPE_STMT) h->Attrs[OCI_ATTR_ROW_COUNT] = {false, std::string(sizeof(ub4), '\0')};
  if (type == 14) NewLoad(h);
  if (loadPart && !NewLoadPart(h, parent)) {
    FreeHandle(h);
    return OCI_INVALID_HANDLE;
  }
  *hndlpp = h;
  return OCI_SUCCESS;
}

sword OCIHandleFree(void* hndlp, ub4 type) {
  QXOCI_ENTER(OCIHandleFree, nullptr)
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr || h->Descriptor || h->Type != type) return OCI_INVALID_HANDLE;
  FreeHandle(h);
  return OCI_SUCCESS;
}

sword OCIDescriptorAlloc(const void* parenth, void** descpp, ub4 type, size_t, void**) {
  QXOCI_ENTER(OCIDescriptorAlloc, nullptr)
  THandle* parent = LiveHandle(parenth);
  if (parent == nullptr || parent->Type != OCI_HTYPE_ENV || descpp == nullptr ||
      DescriptorTypes().count(type) == 0)
    return OCI_INVALID_HANDLE;
  *descpp = NewHandle(type, true, parent);
  return OCI_SUCCESS;
}

sword OCIDescriptorFree(void* descp, ub4 type) {
  QXOCI_ENTER(OCIDescriptorFree, nullptr)
  THandle* h = LiveHandle(descp);
  if (h == nullptr || !h->Descriptor || h->Type != type) return OCI_INVALID_HANDLE;
  FreeHandle(h);
  return OCI_SUCCESS;
}

sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype, void* errhp) {
  QXOCI_ENTER(OCIAttrSet, errhp)
  THandle* h = LiveHandle(trgthndlp);
  if (h == nullptr || h->Type != trghndltyp) return OCI_INVALID_HANDLE;
  Detail("attr=" + std::to_string(attrtype) + " size=" + std::to_string(size) +
         (IsTextAttr(attrtype, h->Type) ? " text=" + TextIn(h, attributep, size) : std::string()));
  const size_t scalar = ScalarAttrSize(attrtype, h->Type);
  if (IsTextAttr(attrtype, h->Type))
    h->Attrs[attrtype] = {false, size ? std::string(static_cast<const char*>(attributep), size) : std::string()};
  else if (size == 0 && scalar != 0)
    h->Attrs[attrtype] = {false, std::string(static_cast<const char*>(attributep), scalar)};
  else if (size == 0)
    h->Attrs[attrtype] = {true, std::string(reinterpret_cast<const char*>(&attributep), sizeof attributep)};
  else
    h->Attrs[attrtype] = {false, std::string(static_cast<const char*>(attributep), size)};
  return OCI_SUCCESS;
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype, void* errhp) {
  QXOCI_ENTER(OCIAttrGet, errhp)
  THandle* h = LiveHandle(trgthndlp);
  if (h == nullptr || h->Type != trghndltyp || attributep == nullptr) return OCI_INVALID_HANDLE;
  Detail("attr=" + std::to_string(attrtype));
  if (h->Type == OCI_HTYPE_ENV && (attrtype == ATTR_ENV_UTF16 || attrtype == ATTR_ENV_CHARSET_ID)) {
    if (attrtype == ATTR_ENV_UTF16)
      *static_cast<ub1*>(attributep) = h->Utf16 ? 1 : 0;
    else
      *static_cast<ub2*>(attributep) = h->Utf16 ? OCI_UTF16ID : State().NlsCharset;
    return OCI_SUCCESS;
  }
  if (h->Type == OCI_HTYPE_STMT && attrtype == ATTR_PARAM_COUNT) {
    // The select list of a statement run (or described).
    if (!h->Executed) return Error(errhp, 24338, "ORA-24338: statement handle not executed");
    *static_cast<ub4*>(attributep) = static_cast<ub4>(h->Columns.size());
    return OCI_SUCCESS;
  }
  auto it = h->Attrs.find(attrtype);
  if (it != h->Attrs.end() && IsTextAttr(attrtype, h->Type)) {
    // A text is handed out where it is kept, with its length.
    *static_cast<const char**>(attributep) = it->second.second.data();
    if (sizep) *sizep = static_cast<ub4>(it->second.second.size());
    return OCI_SUCCESS;
  }
  if (it == h->Attrs.end()) {
    if (THandle* err = LiveHandle(errhp))
      err->Errors.emplace_back(24315, "ORA-24315: illegal attribute type " + std::to_string(attrtype));
    return OCI_ERROR;
  }
  std::memcpy(attributep, it->second.second.data(), it->second.second.size());
  if (sizep) *sizep = it->second.first ? 0 : static_cast<ub4>(it->second.second.size());
  return OCI_SUCCESS;
}

sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().Calls.emplace_back("OCIErrorGet");
  State().Details.emplace_back();
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr || h->Type != type || (type != OCI_HTYPE_ERROR && type != OCI_HTYPE_ENV)) return OCI_INVALID_HANDLE;
  if (recordno < 1 || recordno > h->Errors.size()) return OCI_NO_DATA;
  const auto& record = h->Errors[recordno - 1];
  if (errcodep) *errcodep = record.first;
  if (sqlstate) std::memcpy(sqlstate, "HY000", 6);
  WriteText(hndlp, record.second, bufp, bufsiz);
  return OCI_SUCCESS;
}

// ---- Server, session, transaction --------------------------------------------------------------

sword OCIServerVersion(void* hndlp, void* errhp, OraText* bufp, ub4 bufsz, ub1) {
  QXOCI_ENTER(OCIServerVersion, errhp)
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr) return OCI_INVALID_HANDLE;
  TServer* server = h->Type == OCI_HTYPE_SERVER ? h->Server.get() : h->Type == OCI_HTYPE_SVCCTX ? ServerOf(h) : nullptr;
  if (server && server->Gone) return Gone(errhp);
  // Anything but an attached server answers the stand-in's own version text.
  WriteText(hndlp, server ? server->Banner : std::string(qxoci_version_text()), bufp, bufsz);
  return OCI_SUCCESS;
}

sword OCIBreak(void* hndlp, void* errhp) {
  QXOCI_ENTER(OCIBreak, errhp)
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr) return OCI_INVALID_HANDLE;
  TServer* server = h->Type == OCI_HTYPE_SVCCTX ? ServerOf(h) : nullptr;
  if (server && server->Gone) return Gone(errhp);
  // A call sleeping or waiting on the service ends.
  if (State().Sleeping > 0 || qxoci::WaitsOn(hndlp)) h->BreakAsked = true;
  qxoci::WakeWaiters();
  return OCI_SUCCESS;
}

sword OCIReset(void* hndlp, void* errhp) {
  QXOCI_ENTER(OCIReset, errhp)
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr) return OCI_INVALID_HANDLE;
  TServer* server = h->Type == OCI_HTYPE_SVCCTX ? ServerOf(h) : nullptr;
  if (server && server->Gone) return Gone(errhp);
  // A run that waited for LONG pieces on the service is over.
  for (THandle* stmt : State().Live)
    if (stmt->Type == OCI_HTYPE_STMT && stmt->Svc == hndlp && stmt->Pieces) {
      delete stmt->Pieces;
      stmt->Pieces = nullptr;
      if (stmt->Cursor) sqlite3_finalize(stmt->Cursor);
      stmt->Cursor = nullptr;
    }
  h->BreakAsked = false;
  return OCI_SUCCESS;
}

sword OCIServerAttach(void* srvhp, void* errhp, const OraText* dblink, sb4 dblink_len, ub4 mode) {
  QXOCI_ENTER(OCIServerAttach, errhp)
  THandle* h = LiveHandle(srvhp);
  if (h == nullptr || h->Type != OCI_HTYPE_SERVER || dblink_len < 0) return OCI_INVALID_HANDLE;
  const std::string name = TextIn(srvhp, dblink, static_cast<size_t>(dblink_len));
  Detail("name=" + name + " mode=" + std::to_string(mode));
  auto it = State().Servers.find(Upper(name));
  if (it == State().Servers.end())
    return Error(errhp, 12154, "ORA-12154: TNS:could not resolve the connect identifier specified");
  if (it->second->Gone) return Error(errhp, 12560, "ORA-12560: TNS:protocol adapter error");
  h->Server = it->second;
  return OCI_SUCCESS;
}

sword OCIServerDetach(void* srvhp, void* errhp, ub4) {
  QXOCI_ENTER(OCIServerDetach, errhp)
  THandle* h = LiveHandle(srvhp);
  if (h == nullptr || h->Type != OCI_HTYPE_SERVER) return OCI_INVALID_HANDLE;
  const bool gone = h->Server && h->Server->Gone;
  h->Server.reset();
  return gone ? Gone(errhp) : OCI_SUCCESS;
}

#ifndef QX_WITHOUT_PING
sword OCIPing(void* svchp, void* errhp, ub4) {
  QXOCI_ENTER(OCIPing, errhp)
  THandle* svc = LiveHandle(svchp);
  if (svc == nullptr || svc->Type != OCI_HTYPE_SVCCTX) return OCI_INVALID_HANDLE;
  TServer* server = ServerOf(svc);
  if (server == nullptr) return Error(errhp, 3114, "ORA-03114: not connected to ORACLE");
  return server->Gone ? Gone(errhp) : OCI_SUCCESS;
}
#endif

namespace {

// The account a session begins as, or the error it fails with (0: none). AInfo: the status is
// success with a record (a password about to expire).
sb4 CheckLogin(TServer* AServer, const std::string& AUser, const std::string* APassword, ub4 AMode,
               std::string& AText, std::string& AAccount, bool& AInfo) {
  AInfo = false;
  const TAccount* account = nullptr;
  if (APassword == nullptr) {  // external credentials: the operating system's user
    for (const auto& [name, a] : AServer->Accounts)
      if (a.State == QXOCI_ACCOUNT_EXTERNAL) {
        account = &a;
        AAccount = name;
      }
  } else {
    auto it = AServer->Accounts.find(Upper(AUser));
    if (it != AServer->Accounts.end() && it->second.State != QXOCI_ACCOUNT_EXTERNAL &&
        it->second.Password == *APassword) {
      account = &it->second;
      AAccount = it->first;
    }
  }
  if (account == nullptr) {
    AText = "ORA-01017: invalid username/password; logon denied";
    return 1017;
  }
  if (((AMode & OCI_SYSDBA) && !(account->Privileges & QXOCI_PRIV_SYSDBA)) ||
      ((AMode & OCI_SYSOPER) && !(account->Privileges & QXOCI_PRIV_SYSOPER))) {
    AText = "ORA-01031: insufficient privileges";
    return 1031;
  }
  if (account->State == QXOCI_ACCOUNT_EXPIRED) {
    AText = "ORA-28001: the password has expired";
    return 28001;
  }
  if (account->State == QXOCI_ACCOUNT_WILL_EXPIRE) {
    AText = "ORA-28002: the password will expire within 7 days";
    AInfo = true;
    return 28002;
  }
  return 0;
}

// The functions the session's own queries use: GREATEST; CHR, whose LENGTH is as many characters
// as the code's bytes that one character of the database's set can hold; SYS_CONTEXT('USERENV',
// 'CURRENT_SCHEMA').
void RegisterLobFunctions(sqlite3* ADb);  // the LOB section's

void RegisterSessionFunctions(THandle* ASession, TServer* AServer) {
  RegisterLobFunctions(ASession->Db);
  qxoci::RegisterSequences(ASession->Db);
  const std::string set = AServer->Nls["NLS_CHARACTERSET"];
  static int bytes4 = 4, bytes3 = 3, bytes1 = 1;
  int* perChar = set == "AL32UTF8" ? &bytes4 : set == "UTF8" ? &bytes3 : &bytes1;
  sqlite3_create_function(
      ASession->Db, "GREATEST", -1, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int AArgc, sqlite3_value** AArgv) {
        int best = 0;
        for (int i = 1; i < AArgc; ++i)
          if (sqlite3_value_double(AArgv[i]) > sqlite3_value_double(AArgv[best])) best = i;
        sqlite3_result_value(AContext, AArgv[best]);
      },
      nullptr, nullptr);
  sqlite3_create_function(
      ASession->Db, "CHR", 1, SQLITE_UTF8, perChar,
      [](sqlite3_context* AContext, int, sqlite3_value** AArgv) {
        const int64_t code = sqlite3_value_int64(AArgv[0]);
        const int bytes = code >= (1 << 24) ? 4 : code >= (1 << 16) ? 3 : code >= (1 << 8) ? 2 : 1;
        const int n = std::min(bytes, *static_cast<int*>(sqlite3_user_data(AContext)));
        sqlite3_result_text(AContext, std::string(static_cast<size_t>(n), 'x').c_str(), n, SQLITE_TRANSIENT);
      },
      nullptr, nullptr);
  sqlite3_create_function(
      ASession->Db, "SYS_CONTEXT", 2, SQLITE_UTF8, ASession,
      [](sqlite3_context* AContext, int, sqlite3_value**) {
        auto* session = static_cast<THandle*>(sqlite3_user_data(AContext));
        sqlite3_result_text(AContext, session->Schema.c_str(), -1, SQLITE_TRANSIENT);
      },
      nullptr, nullptr);
}

// Opens the session's connection to its server's file.
sword BeginOn(THandle* ASession, TServer* AServer, const std::string& AAccount, void* AErrHandle) {
  if (ASession->Db == nullptr && sqlite3_open(AServer->File.c_str(), &ASession->Db) != SQLITE_OK) {
    sqlite3_close(ASession->Db);
    ASession->Db = nullptr;
    return Error(AErrHandle, 3002, "ORA-03002: stand-in SQLite cannot open " + AServer->File);
  }
  ASession->User = AAccount;
  ASession->Schema = AAccount;
  ASession->Module.clear();
  ASession->Settings.clear();
  ASession->OutputSize = -1;
  ASession->Output.clear();
  // The dictionary views the session reads of itself.
  const auto literal = [](const std::string& AText) {
    std::string quoted = "'";
    for (char c : AText) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  };
  std::string views =
      "DROP TABLE IF EXISTS temp.SESSION_PRIVS; DROP TABLE IF EXISTS temp.\"V$VERSION\"; "
      "DROP TABLE IF EXISTS temp.\"V$NLS_PARAMETERS\"; DROP TABLE IF EXISTS temp.DUAL; "
      "CREATE TEMP TABLE SESSION_PRIVS (PRIVILEGE TEXT); CREATE TEMP TABLE \"V$VERSION\" (BANNER TEXT); "
      "CREATE TEMP TABLE \"V$NLS_PARAMETERS\" (PARAMETER TEXT, VALUE TEXT); CREATE TEMP TABLE DUAL (DUMMY TEXT); "
      "INSERT INTO DUAL VALUES ('X'); INSERT INTO \"V$VERSION\" VALUES (" + literal(AServer->Banner) + ");";
  for (const auto& [name, value] : AServer->Nls)
    views += "INSERT INTO \"V$NLS_PARAMETERS\" VALUES (" + literal(name) + ", " + literal(value) + ");";
  auto account = AServer->Accounts.find(Upper(AAccount));
  if (account != AServer->Accounts.end())
    for (const std::string& priv : account->second.SessionPrivs)
      views += "INSERT INTO SESSION_PRIVS VALUES (" + literal(priv) + ");";
  if (!Exec(ASession, views.c_str(), AErrHandle)) return OCI_ERROR;
  RegisterSessionFunctions(ASession, AServer);
  qxoci::SessionBegan(ASession, Upper(AServer->Name), ASession->Db);
  return OCI_SUCCESS;
}

}  // namespace

sword OCISessionBegin(void* svchp, void* errhp, void* usrhp, ub4 credt, ub4 mode) {
  QXOCI_ENTER(OCISessionBegin, errhp)
  THandle* svc = LiveHandle(svchp);
  THandle* session = LiveHandle(usrhp);
  if (svc == nullptr || svc->Type != OCI_HTYPE_SVCCTX || session == nullptr || session->Type != OCI_HTYPE_SESSION ||
      (credt != OCI_CRED_RDBMS && credt != OCI_CRED_EXT))
    return OCI_INVALID_HANDLE;
  const std::string user = TextAttr(session, ATTR_USERNAME);
  Detail("cred=" + std::to_string(credt) + " mode=" + std::to_string(mode) + " user=" + user);
  TServer* server = ServerOf(svc);
  if (server == nullptr) return Error(errhp, 3114, "ORA-03114: not connected to ORACLE");
  if (server->Gone) return Gone(errhp);
  const std::string password = TextAttr(session, ATTR_PASSWORD);
  std::string text, account;
  bool info = false;
  const sb4 code = CheckLogin(server, user, credt == OCI_CRED_EXT ? nullptr : &password, mode, text, account, info);
  if (code != 0 && !info) return Error(errhp, code, text);
  const sword status = BeginOn(session, server, account, errhp);
  if (status != OCI_SUCCESS) return status;
  if (info) {
    Fail(errhp, code, text);
    return OCI_SUCCESS_WITH_INFO;
  }
  return OCI_SUCCESS;
}

sword OCISessionEnd(void* svchp, void* errhp, void* usrhp, ub4) {
  QXOCI_ENTER(OCISessionEnd, errhp)
  THandle* svc = LiveHandle(svchp);
  THandle* session = LiveHandle(usrhp);
  if (svc == nullptr || session == nullptr || session->Type != OCI_HTYPE_SESSION) return OCI_INVALID_HANDLE;
  TServer* server = ServerOf(svc);
  qxoci::ReleaseLocks(session);
  if (session->Db) {
    qxoci::SessionEnded(session, session->Db);
    sqlite3_close(session->Db);
  }
  session->Db = nullptr;
  session->User.clear();
  return server && server->Gone ? Gone(errhp) : OCI_SUCCESS;
}

sword OCIPasswordChange(void* svchp, void* errhp, const OraText* user, ub4 usernm_len, const OraText* opasswd,
                        ub4 opasswd_len, const OraText* npasswd, ub4 npasswd_len, ub4 mode) {
  QXOCI_ENTER(OCIPasswordChange, errhp)
  THandle* svc = LiveHandle(svchp);
  if (svc == nullptr || svc->Type != OCI_HTYPE_SVCCTX) return OCI_INVALID_HANDLE;
  const std::string name = TextIn(svchp, user, usernm_len);
  Detail("user=" + name + " mode=" + std::to_string(mode));
  TServer* server = ServerOf(svc);
  THandle* session = SessionOf(svc);
  if (server == nullptr || session == nullptr) return Error(errhp, 3114, "ORA-03114: not connected to ORACLE");
  if (server->Gone) return Gone(errhp);
  auto it = server->Accounts.find(Upper(name));
  if (it == server->Accounts.end() || it->second.State == QXOCI_ACCOUNT_EXTERNAL ||
      it->second.Password != TextIn(svchp, opasswd, opasswd_len))
    return Error(errhp, 1017, "ORA-01017: invalid username/password; logon denied");
  it->second.Password = TextIn(svchp, npasswd, npasswd_len);
  it->second.State = QXOCI_ACCOUNT_OPEN;
  return BeginOn(session, server, it->first, errhp);
}

namespace {

// The begun session of a service context, or the status the call fails with.
THandle* BegunSession(void* ASvc, void* AErrHandle, sword& AStatus) {
  THandle* svc = LiveHandle(ASvc);
  AStatus = OCI_INVALID_HANDLE;
  if (svc == nullptr || svc->Type != OCI_HTYPE_SVCCTX) return nullptr;
  TServer* server = ServerOf(svc);
  THandle* session = SessionOf(svc);
  if (server && server->Gone) {
    AStatus = Gone(AErrHandle);
    return nullptr;
  }
  if (server == nullptr || session == nullptr || session->Db == nullptr) {
    AStatus = Error(AErrHandle, 1012, "ORA-01012: not logged on");
    return nullptr;
  }
  return session;
}

// Ends the session's SQLite transaction, when it has one, by COMMIT or ROLLBACK; its locks go, and
// the alerts it signalled go out or are dropped with it.
bool Finish(THandle* ASession, bool ACommit, void* AErrHandle) {
  qxoci::ReleaseLocks(ASession);
  if (!sqlite3_get_autocommit(ASession->Db) && !Exec(ASession, ACommit ? "COMMIT" : "ROLLBACK", AErrHandle))
    return false;
  qxoci::TransactionEnded(ASession, ACommit);
  return true;
}

sword EndTransaction(void* ASvc, void* AErrHandle, bool ACommit) {
  sword status;
  THandle* session = BegunSession(ASvc, AErrHandle, status);
  if (session == nullptr) return status;
  return Finish(session, ACommit, AErrHandle) ? OCI_SUCCESS : OCI_ERROR;
}

// A call that only needs a begun session (the branch operations of a global transaction).
sword OnSession(void* ASvc, void* AErrHandle) {
  sword status;
  return BegunSession(ASvc, AErrHandle, status) ? OCI_SUCCESS : status;
}

}  // namespace

sword OCITransStart(void* svchp, void* errhp, uword timeout, ub4 flags) {
  QXOCI_ENTER(OCITransStart, errhp)
  Detail("flags=" + std::to_string(flags) + " timeout=" + std::to_string(timeout));
  sword status;
  THandle* session = BegunSession(svchp, errhp, status);
  if (session == nullptr) return status;
  if ((flags & OCI_TRANS_RESUME) || !sqlite3_get_autocommit(session->Db)) return OCI_SUCCESS;
  return Exec(session, "BEGIN", errhp) ? OCI_SUCCESS : OCI_ERROR;
}

sword OCITransCommit(void* svchp, void* errhp, ub4 flags) {
  QXOCI_ENTER(OCITransCommit, errhp)
  Detail("flags=" + std::to_string(flags));
  return EndTransaction(svchp, errhp, true);
}

sword OCITransRollback(void* svchp, void* errhp, ub4 flags) {
  QXOCI_ENTER(OCITransRollback, errhp)
  Detail("flags=" + std::to_string(flags));
  return EndTransaction(svchp, errhp, false);
}

sword OCITransDetach(void* svchp, void* errhp, ub4 flags) {
  QXOCI_ENTER(OCITransDetach, errhp)
  Detail("flags=" + std::to_string(flags));
  return OnSession(svchp, errhp);
}

sword OCITransPrepare(void* svchp, void* errhp, ub4 flags) {
  QXOCI_ENTER(OCITransPrepare, errhp)
  Detail("flags=" + std::to_string(flags));
  return OnSession(svchp, errhp);
}

sword OCITransForget(void* svchp, void* errhp, ub4 flags) {
  QXOCI_ENTER(OCITransForget, errhp)
  Detail("flags=" + std::to_string(flags));
  return OnSession(svchp, errhp);
}

// ---- Statements ------------------------------------------------------------------------------

sword OCIStmtPrepare(void* stmtp, void* errhp, const OraText* stmt, ub4 stmt_len, ub4 language, ub4 mode) {
  QXOCI_ENTER(OCIStmtPrepare, errhp)
  THandle* h = LiveHandle(stmtp);
  if (h == nullptr || h->Type != 4 || stmt == nullptr) return OCI_INVALID_HANDLE;
  const std::string text = TextIn(stmtp, stmt, stmt_len);
  if (h->Cursor) sqlite3_finalize(h->Cursor);
  h->Cursor = nullptr;
  delete h->Pieces;
  h->Pieces = nullptr;
  h->Sql = text;
  h->Text = qxoci::TStatementText();
  h->Executed = false;
  Detail("text=" + text + " language=" + std::to_string(language) + " mode=" + std::to_string(mode));
  // The statement type by the first keyword, as the server tells it.
  static const std::pair<const char*, ub2> types[] = {{"SELECT", 1}, {"WITH", 1},   {"UPDATE", 2}, {"DELETE", 3},
                                                      {"INSERT", 4}, {"CREATE", 5}, {"DROP", 6},   {"ALTER", 7},
                                                      {"BEGIN", 8},  {"DECLARE", 9}};
  const size_t from = text.find_first_not_of(" \t\r\n(");
  const std::string word = Upper(text.substr(from == std::string::npos ? text.size() : from,
                                             text.find_first_of(" \t\r\n(;", from == std::string::npos ? 0 : from) -
                                                 (from == std::string::npos ? text.size() : from)));
  ub2 type = 0;
  for (const auto& [name, code] : types)
    if (word == name) type = code;
  h->Attrs[24] = {false, std::string(reinterpret_cast<const char*>(&type), sizeof type)};
  // The SQL function code of queries, DML, blocks and ALTER SESSION; 0 for the others.
  static const std::regex alterSession(R"(^\s*ALTER\s+SESSION\b.*)", std::regex::icase);
  const ub2 fncode = type == 1 ? 3 : type == 2 ? 6 : type == 3 ? 7 : type == 4 ? 2 : type == 8 || type == 9 ? 47
                     : type == 7 && std::regex_match(text, alterSession) ? 52 : 0;
  h->Attrs[10] = {false, std::string(reinterpret_cast<const char*>(&fncode), sizeof fncode)};
  // Nothing processed yet.
  const ub4 rows = 0;
  h->Attrs[9] = {false, std::string(reinterpret_cast<const char*>(&rows), sizeof rows)};
  return OCI_SUCCESS;
}

namespace {

// A bind or define handle of the statement: the one given again, or a new one under it.
THandle* ChildOf(THandle* AStmt, void** AHandle, ub4 AType) {
  THandle* h = AHandle ? LiveHandle(*AHandle) : nullptr;
  if (h == nullptr || h->Type != AType || h->Parent != AStmt) h = NewHandle(AType, false, AStmt);
  if (AHandle) *AHandle = h;
  return h;
}

std::string Set(const void* APtr) { return APtr ? "set" : "null"; }

}  // namespace

namespace {

// Whether an area's text is UTF-16: the environment's, unless its handle names another set.
bool AreaUtf16(THandle* AStmt, const TArea& AArea) {
  THandle* h = LiveHandle(AArea.Handle);
  auto it = h ? h->Attrs.find(31) : AStmt->Attrs.end();
  if (h && it != h->Attrs.end() && it->second.second.size() >= 2) {
    ub2 id = 0;
    std::memcpy(&id, it->second.second.data(), sizeof id);
    return id == OCI_UTF16ID;
  }
  return Utf16Of(AStmt);
}

void SetUB4(THandle* AHandle, ub4 AAttr, ub4 AValue) {
  AHandle->Attrs[AAttr] = {false, std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue)};
}

// Binds iteration AIter of the statement's binds on the cursor.
// A time stamp variable's element holds its descriptor, whose parts are kept as text
// "YYYY-MM-DD HH:MI:SS.FFFFFFFFF" (the fraction in nanoseconds, zone parts dropped).
bool IsStampType(ub2 AType) { return AType == 187 || AType == 188 || AType == 232; }
THandle* StampOf(const void* AElement) {
  void* descriptor = nullptr;
  std::memcpy(&descriptor, AElement, sizeof descriptor);
  THandle* h = LiveHandle(descriptor);
  return h && h->Descriptor ? h : nullptr;
}
std::string StampText(const THandle& ADesc) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09d", ADesc.Parts[0], ADesc.Parts[1], ADesc.Parts[2],
                ADesc.Parts[3], ADesc.Parts[4], ADesc.Parts[5], ADesc.Parts[6]);
  return text;
}
bool StampFromText(const char* AText, THandle& ADesc) {
  int p[6] = {};
  char fraction[10] = "000000000";
  const int n = std::sscanf(AText, "%d-%d-%d %d:%d:%d.%9[0-9]", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], fraction);
  if (n < 3) return false;
  for (size_t i = std::strlen(fraction); i < 9; ++i) fraction[i] = '0';
  fraction[9] = '\0';
  std::copy(p, p + 6, ADesc.Parts);
  ADesc.Parts[6] = std::atoi(fraction);
  ADesc.Parts[7] = ADesc.Parts[8] = 0;
  return true;
}

// The value of the LOB a bind's locator holds (AText: of a character LOB); false for none.
bool LobBindValue(const void* ALocator, std::string& AValue, bool& AText);
// A block's value into a bind's locator: its temporary LOB, else a LOB of the block's own.
bool PutLobBind(void* ALocator, bool AClob, const std::string& AValue);

void BindRow(THandle* AStmt, sqlite3_stmt* ACursor, ub4 AIter) {
  sqlite3_clear_bindings(ACursor);
  for (const TArea& b : AStmt->Binds) {
    int index = static_cast<int>(b.Position);
    if (!b.Name.empty()) {
      const std::string name = b.Name[0] == ':' ? b.Name : ":" + b.Name;
      index = sqlite3_bind_parameter_index(ACursor, name.c_str());
      for (int i = 1; index == 0 && i <= sqlite3_bind_parameter_count(ACursor); ++i)
        if (Upper(sqlite3_bind_parameter_name(ACursor, i)) == name) index = i;
    }
    if (index <= 0) continue;
    if (b.Mode & OCI_PIECEWISE) {
      if (b.PiecewiseNull)
        sqlite3_bind_null(ACursor, index);
      else if (b.Type == SQLT_LBI)
        sqlite3_bind_blob(ACursor, index, b.Piecewise.data(), static_cast<int>(b.Piecewise.size()), SQLITE_TRANSIENT);
      else {
        const std::string text = AreaUtf16(AStmt, b) ? Utf16BytesToUtf8(b.Piecewise.data(), b.Piecewise.size())
                                                     : b.Piecewise;
        sqlite3_bind_text(ACursor, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      continue;
    }
    if (b.Value == nullptr || (b.Ind && b.Ind[AIter] == -1)) {
      sqlite3_bind_null(ACursor, index);
      continue;
    }
    const char* value = static_cast<const char*>(b.Value) + static_cast<size_t>(b.Size) * AIter;
    if (IsStampType(b.Type)) {
      if (const THandle* stamp = StampOf(value))
        sqlite3_bind_text(ACursor, index, StampText(*stamp).c_str(), -1, SQLITE_TRANSIENT);
      continue;
    }
    switch (b.Type) {
      case SQLT_INT:
        sqlite3_bind_int64(ACursor, index, b.Size == 8 ? *reinterpret_cast<const int64_t*>(value)
                                                       : *reinterpret_cast<const int32_t*>(value));
        break;
      case SQLT_VNU: {
        char text[80];
        if (qxoci_number_to_text(reinterpret_cast<const unsigned char*>(value), text, sizeof text) >= 0)
          sqlite3_bind_text(ACursor, index, text, -1, SQLITE_TRANSIENT);
        break;
      }
      case SQLT_DAT: {
        // Kept as text with its time: "YYYY-MM-DD HH:MI:SS".
        char text[32];
        if (qxoci_date_to_text(reinterpret_cast<const unsigned char*>(value), text, sizeof text) >= 0)
          sqlite3_bind_text(ACursor, index, text, -1, SQLITE_TRANSIENT);
        break;
      }
      case SQLT_BIN: case SQLT_LBI:
        sqlite3_bind_blob(ACursor, index, value, b.Len ? b.Len[AIter] : b.Size, SQLITE_TRANSIENT);
        break;
      case SQLT_FLT: case SQLT_BFLOAT: case SQLT_BDOUBLE: case SQLT_IBFLOAT: case SQLT_IBDOUBLE:
        sqlite3_bind_double(ACursor, index, b.Size == 4 ? *reinterpret_cast<const float*>(value)
                                                         : *reinterpret_cast<const double*>(value));
        break;
      case SQLT_CLOB: case SQLT_BLOB: {
        // A locator: the LOB's value, text for a character one.
        std::string v;
        bool text = false;
        if (!LobBindValue(*reinterpret_cast<void* const*>(value), v, text))
          sqlite3_bind_null(ACursor, index);
        else if (text)
          sqlite3_bind_text(ACursor, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_blob(ACursor, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const size_t len = b.Len ? b.Len[AIter] : std::strlen(value);
        const std::string text = AreaUtf16(AStmt, b) ? Utf16BytesToUtf8(value, len) : std::string(value, len);
        sqlite3_bind_text(ACursor, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
  }
}

// A fetched LOB column's locator; the LOB section's.
void DefineLob(THandle* AStmt, sqlite3_stmt* ACursor, int ACol, ub2 AType, void* AElement);

// Writes a value into element ARow of an area as its type holds it; false for a text a DATE
// cannot read. NULL sets the indicator only.
bool PutValue(THandle* AStmt, const TArea& AArea, sqlite3_value* AValue, ub4 ARow) {
  const bool null = sqlite3_value_type(AValue) == SQLITE_NULL;
  if (AArea.Ind) AArea.Ind[ARow] = null ? -1 : 0;
  if (null || AArea.Value == nullptr) return true;
  char* value = static_cast<char*>(AArea.Value) + static_cast<size_t>(AArea.Size) * ARow;
  if (AArea.Type == SQLT_BIN || AArea.Type == SQLT_LBI) {
    const size_t n = std::min(static_cast<size_t>(sqlite3_value_bytes(AValue)), static_cast<size_t>(AArea.Size));
    if (n) std::memcpy(value, sqlite3_value_blob(AValue), n);
    if (AArea.Len) AArea.Len[ARow] = static_cast<ub2>(n);
    return true;
  }
  if (IsStampType(AArea.Type)) {
    THandle* stamp = StampOf(value);
    return stamp && StampFromText(reinterpret_cast<const char*>(sqlite3_value_text(AValue)), *stamp);
  }
  if (IsFloatType(AArea.Type)) {
    const double v = sqlite3_value_double(AValue);
    if (AArea.Size == 4)
      *reinterpret_cast<float*>(value) = static_cast<float>(v);
    else
      *reinterpret_cast<double*>(value) = v;
    return true;
  }
  // Read in place and converted through buffers kept for the thread: a fetched value costs the
  // stand-in no heap request, so a test of the driver's requests sees the driver's alone.
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(AValue));
  const size_t length = static_cast<size_t>(sqlite3_value_bytes(AValue));
  switch (AArea.Type) {
    case SQLT_DAT:
      return qxoci_date_from_text(text, reinterpret_cast<unsigned char*>(value)) >= 0;
    case SQLT_INT:
      if (AArea.Size == 8)
        *reinterpret_cast<int64_t*>(value) = sqlite3_value_int64(AValue);
      else
        *reinterpret_cast<int32_t*>(value) = sqlite3_value_int(AValue);
      return true;
    case SQLT_VNU:
      qxoci_number_from_text(text, reinterpret_cast<unsigned char*>(value));
      return true;
    default: {
      size_t n = std::min(length, static_cast<size_t>(AArea.Size));
      if (AreaUtf16(AStmt, AArea)) {
        thread_local iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
        char* in = const_cast<char*>(text);
        char* to = value;
        size_t inLeft = length, outLeft = static_cast<size_t>(AArea.Size);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &in, &inLeft, &to, &outLeft);
        n = static_cast<size_t>(AArea.Size) - outLeft;
      } else {
        std::memcpy(value, text, n);
      }
      if (AArea.Len) AArea.Len[ARow] = static_cast<ub2>(n);
      return true;
    }
  }
}

// A CURSOR column's query opened on the statement handle in the define's element, with the
// outer row's values; the nested cursors' section's.
void OpenNested(THandle* AStmt, sqlite3_stmt* ACursor, const qxoci::TNestedCursor& ANested, void* AElement);

// Writes the cursor's current row into element ARow of the defines; false for a text a DATE
// cannot read.
bool DefineRow(THandle* AStmt, sqlite3_stmt* ACursor, ub4 ARow) {
  for (auto& [position, d] : AStmt->Defines) {
    if (d.Mode & OCI_PIECEWISE) continue;  // given out in pieces
    const int col = static_cast<int>(position) - 1;
    if (d.Type == SQLT_RSET) {
      for (const qxoci::TNestedCursor& n : AStmt->Text.Nested)
        if (n.Column == static_cast<size_t>(col) && d.Value) {
          OpenNested(AStmt, ACursor, n, static_cast<char*>(d.Value) + static_cast<size_t>(d.Size) * ARow);
          if (d.Ind) d.Ind[ARow] = 0;
        }
      continue;
    }
    const bool null = sqlite3_column_type(ACursor, col) == SQLITE_NULL;
    if (!null && d.Value && (d.Type == SQLT_CLOB || d.Type == SQLT_BLOB || d.Type == SQLT_BFILEE)) {
      if (d.Ind) d.Ind[ARow] = 0;
      DefineLob(AStmt, ACursor, col, d.Type, static_cast<char*>(d.Value) + static_cast<size_t>(d.Size) * ARow);
      continue;
    }
    if (!PutValue(AStmt, d, sqlite3_column_value(ACursor, col), ARow)) return false;
  }
  return true;
}

// A SQLite failure as the server reports it, with the place it names.
sword SqlError(THandle* AStmt, sqlite3* ADb, void* AErrHandle) {
  const int code = sqlite3_extended_errcode(ADb);
  const std::string message = sqlite3_errmsg(ADb);
  const int offset = sqlite3_error_offset(ADb);
  const ub2 parse = static_cast<ub2>(offset < 0 ? 0 : offset);
  AStmt->Attrs[129] = {false, std::string(reinterpret_cast<const char*>(&parse), sizeof parse)};
  const std::string object = message.find(": ") == std::string::npos ? std::string() : message.substr(message.find(": ") + 2);
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
    return Error(AErrHandle, 1, "ORA-00001: unique constraint (" + Upper(object) + ") violated");
  if (code == SQLITE_CONSTRAINT_NOTNULL)
    return Error(AErrHandle, 1400, "ORA-01400: cannot insert NULL into (" + Upper(object) + ")");
  if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
    return Error(AErrHandle, 2291, "ORA-02291: integrity constraint violated - parent key not found");
  // A failure the stand-in's own functions raise (sequences) comes as the server words it.
  if (message.compare(0, 4, "ORA-") == 0) return Error(AErrHandle, std::atoi(message.c_str() + 4), message);
  if (message.compare(0, 14, "no such table:") == 0)
    return Error(AErrHandle, 942, "ORA-00942: table or view does not exist");
  return Error(AErrHandle, 900, "ORA-00900: " + message);
}

// The column catalogue: a declared Oracle type as the server describes it. The database's set is
// AL32UTF8 (up to 4 bytes a character), the national one AL16UTF16 (2); sizes in characters take
// the most bytes those may need. SQLite's own TEXT, REAL and INTEGER read as VARCHAR2(4000),
// BINARY_DOUBLE and NUMBER(38); any other name is an object type (code 108).
TColumn DeclaredColumn(const std::string& ADeclared) {
  const std::string d = Upper(ADeclared);
  std::smatch m;
  TColumn c;
  const auto num = [&m](size_t AGroup, int ADefault) {
    return m[AGroup].matched && m[AGroup].length() > 0 ? std::stoi(m[AGroup].str()) : ADefault;
  };
  static const std::regex text(R"(^(N?)(VARCHAR2|VARCHAR|CHAR|CHARACTER)\s*(\(\s*(\d+)\s*(CHAR|BYTE)?\s*\))?$)");
  static const std::regex number(R"(^NUMBER\s*(\(\s*(\d+|\*)\s*(,\s*(-?\d+)\s*)?\))?$)");
  static const std::regex floating(R"(^FLOAT\s*(\(\s*(\d+)\s*\))?$)");
  static const std::regex raw(R"(^RAW\s*\(\s*(\d+)\s*\)$)");
  static const std::regex stamp(R"(^TIMESTAMP\s*(\(\s*(\d)\s*\))?(\s+WITH\s+(LOCAL\s+)?TIME\s+ZONE)?$)");
  static const std::regex ym(R"(^INTERVAL\s+YEAR\s*(\(\s*(\d)\s*\))?\s+TO\s+MONTH$)");
  static const std::regex ds(R"(^INTERVAL\s+DAY\s*(\(\s*(\d)\s*\))?\s+TO\s+SECOND\s*(\(\s*(\d)\s*\))?$)");
  if (std::regex_match(d, m, text)) {
    const bool national = m[1].length() > 0, fixed = m[2].str()[0] == 'C';
    const int n = num(4, fixed ? 1 : 4000);
    c.Type = fixed ? 96 : 1;
    c.Form = national ? 2 : 1;
    c.CharUsed = national || m[5].str() == "CHAR" ? 1 : 0;
    c.CharSize = static_cast<ub2>(n);
    c.Size = static_cast<ub2>(national ? 2 * n : c.CharUsed ? std::min(4 * n, fixed ? 2000 : 4000) : n);
  } else if (d == "TEXT") {
    c = DeclaredColumn("VARCHAR2(4000)");
  } else if (std::regex_match(d, m, number)) {
    c.Type = 2;
    c.Size = 22;
    const bool star = m[2].str() == "*";
    c.Precision = static_cast<sb2>(star ? 0 : num(2, 0));
    c.Scale = static_cast<sb1>(m[1].matched ? num(4, 0) : -127);
  } else if (d == "INTEGER" || d == "INT" || d == "SMALLINT") {
    c.Type = 2;
    c.Size = 22;
    c.Precision = 38;
  } else if (std::regex_match(d, m, floating)) {
    c.Type = 2;
    c.Size = 22;
    c.Precision = static_cast<sb2>(num(2, 126));
    c.Scale = -127;
  } else if (d == "BINARY_FLOAT") {
    c.Type = 100;
    c.Size = 4;
  } else if (d == "BINARY_DOUBLE" || d == "REAL") {
    c.Type = 101;
    c.Size = 8;
  } else if (d == "DATE") {
    c.Type = 12;
    c.Size = 7;
  } else if (std::regex_match(d, m, stamp)) {
    const bool zone = m[3].matched, local = m[4].matched;
    c.Type = local ? 232 : zone ? 188 : 187;
    c.Size = zone && !local ? 13 : 11;
    c.Scale = static_cast<sb1>(num(2, 6));
  } else if (std::regex_match(d, m, ym)) {
    c.Type = 189;
    c.Size = 5;
    c.Precision = static_cast<sb2>(num(2, 2));
  } else if (std::regex_match(d, m, ds)) {
    c.Type = 190;
    c.Size = 11;
    c.Precision = static_cast<sb2>(num(2, 2));
    c.Scale = static_cast<sb1>(num(4, 6));
  } else if (std::regex_match(d, m, raw)) {
    c.Type = 23;
    c.Size = static_cast<ub2>(num(1, 0));
  } else if (d == "LONG") {
    c.Type = 8;
    c.Form = 1;
  } else if (d == "LONG RAW") {
    c.Type = 24;
  } else if (d == "CLOB" || d == "NCLOB") {
    c.Type = 112;
    c.Size = 4000;
    c.Form = d[0] == 'N' ? 2 : 1;
  } else if (d == "BLOB") {
    c.Type = 113;
    c.Size = 4000;
  } else if (d == "BFILE") {
    c.Type = 114;
    c.Size = 530;
  } else if (d == "ROWID" || d == "UROWID") {
    c.Type = 11;
    c.Size = 10;
  } else {
    c.Type = 108;
    c.TypeName = d;
  }
  return c;
}

// An expression, by its value: numbers are NUMBER, texts VARCHAR2 of their length, bytes RAW.
TColumn ValueColumn(sqlite3_stmt* ARow, int ACol) {
  TColumn c;
  switch (ARow ? sqlite3_column_type(ARow, ACol) : SQLITE_NULL) {
    case SQLITE_INTEGER: case SQLITE_FLOAT:
      c.Type = 2;
      c.Size = 22;
      c.Scale = -127;
      break;
    case SQLITE_BLOB:
      c.Type = 23;
      c.Size = static_cast<ub2>(sqlite3_column_bytes(ARow, ACol));
      break;
    default: {
      const char* text = ARow ? reinterpret_cast<const char*>(sqlite3_column_text(ARow, ACol)) : nullptr;
      const std::string value = text ? text : "";
      c.Type = 1;
      c.Form = 1;
      c.Size = static_cast<ub2>(value.size());
      c.CharSize = static_cast<ub2>(std::count_if(value.begin(), value.end(), [](char ACh) { return (ACh & 0xC0) != 0x80; }));
    }
  }
  return c;
}

// Describes the query's columns from the catalogue; an expression from its first row (a query
// has no effect: it is run on a cursor of its own for that, its values bound by ABind, and reads
// no sequence's next value). A CURSOR item is a result set; the columns of the outer values its
// query reads are the stand-in's own.
void DescribeColumns(THandle* AStmt, sqlite3* ADb, sqlite3_stmt* ACursor,
                     const std::function<void(sqlite3_stmt*)>& ABind = nullptr) {
  AStmt->Columns.clear();
  qxoci::TSequencePeek noSequenceStep;
  const int n = sqlite3_column_count(ACursor);
  sqlite3_stmt* peek = nullptr;
  for (int i = 0; i < n; ++i) {
    const char* declared = sqlite3_column_decltype(ACursor, i);
    TColumn c;
    if (declared) {
      c = DeclaredColumn(declared);
      int notNull = 0;
      const char* table = sqlite3_column_table_name(ACursor, i);
      const char* origin = sqlite3_column_origin_name(ACursor, i);
      if (table && origin)
        sqlite3_table_column_metadata(ADb, sqlite3_column_database_name(ACursor, i), table, origin, nullptr, nullptr,
                                      &notNull, nullptr, nullptr);
      c.Nullable = notNull ? 0 : 1;
    } else {
      if (peek == nullptr && sqlite3_prepare_v2(ADb, sqlite3_sql(ACursor), -1, &peek, nullptr) == SQLITE_OK) {
        if (ABind)
          ABind(peek);
        else
          BindRow(AStmt, peek, 0);
        if (sqlite3_step(peek) != SQLITE_ROW) {
          sqlite3_finalize(peek);
          peek = nullptr;
        }
      }
      c = ValueColumn(peek, i);
    }
    c.Name = Upper(sqlite3_column_name(ACursor, i));
    // A sequence read without an alias is named as the server names it.
    for (const char* read : {"NEXTVAL", "CURRVAL"})
      if (c.Name.compare(0, 11, std::string("QX_") + read + "(") == 0) c.Name = read;
    AStmt->Columns.push_back(c);
  }
  sqlite3_finalize(peek);
  for (const qxoci::TNestedCursor& n : AStmt->Text.Nested) {
    TColumn& c = AStmt->Columns[n.Column];
    const std::string alias = c.Name;  // the item's alias, else the NULL standing in for it
    c = TColumn();
    c.Type = SQLT_RSET;
    c.Size = sizeof(void*);
    c.Name = alias == "NULL" ? n.Text : alias;
  }
  AStmt->Columns.resize(AStmt->Columns.size() - AStmt->Text.Hidden);
  SetUB4(AStmt, 18, static_cast<ub4>(AStmt->Columns.size()));  // PARAM_COUNT: the select list's length
}


// From 8.1.6 the client adds the iteration to a piece's indicator and return-code addresses.
ub4 PieceStep(ub4 AIter) {
  const int* v = State().Version;
  const bool adds = v[0] > 8 || (v[0] == 8 && (v[1] > 1 || (v[1] == 1 && v[2] >= 6)));
  return adds ? AIter : 0;
}

void EndPieces(THandle* AStmt) {
  delete AStmt->Pieces;
  AStmt->Pieces = nullptr;
}

// Starts the exchange of the row's piece-wise defines (out) or the iteration's piece-wise binds
// (in); false when there is none.
bool StartPieces(THandle* AStmt, bool AQuery, ub4 AIter, ub4 AIters) {
  // Nothing to exchange costs nothing: a fetch without LONG data asks the heap for no row.
  if (AQuery && std::none_of(AStmt->Defines.begin(), AStmt->Defines.end(),
                             [](const auto& ADefine) { return (ADefine.second.Mode & OCI_PIECEWISE) != 0; }))
    return false;
  auto p = std::make_unique<TPieces>();
  p->Query = AQuery;
  p->Iter = AIter;
  p->Iters = AIters;
  if (AQuery) {
    for (auto& [position, d] : AStmt->Defines) {
      if (!(d.Mode & OCI_PIECEWISE)) continue;
      const int col = static_cast<int>(position) - 1;
      sqlite3_stmt* c = AStmt->Cursor;
      const bool null = sqlite3_column_type(c, col) == SQLITE_NULL;
      std::string bytes;
      if (!null && d.Type == SQLT_LBI)
        bytes.assign(static_cast<const char*>(sqlite3_column_blob(c, col)), static_cast<size_t>(sqlite3_column_bytes(c, col)));
      else if (!null)
        bytes = reinterpret_cast<const char*>(sqlite3_column_text(c, col));
      if (!null && d.Type != SQLT_LBI && AreaUtf16(AStmt, d)) bytes = Utf8ToUtf16Bytes(bytes);
      p->Areas.push_back(position);
      p->Values.emplace_back(bytes, null);
    }
  } else {
    for (size_t i = 0; i < AStmt->Binds.size(); ++i) {
      TArea& b = AStmt->Binds[i];
      if (!(b.Mode & OCI_PIECEWISE) || b.OutBind) continue;  // a dynamic bind's callbacks serve it
      b.Piecewise.clear();
      b.PiecewiseNull = false;
      p->Areas.push_back(i);
    }
  }
  if (p->Areas.empty()) return false;
  delete AStmt->Pieces;
  AStmt->Pieces = p.release();
  return true;
}

// Moves the piece the client asked for with the room it made, or takes the one it sent; answers
// whether more pieces are waiting.
bool MovePiece(THandle* AStmt) {
  TPieces& p = *AStmt->Pieces;
  if (!p.Given) return true;  // called again without a piece: asked again
  p.Given = false;
  sb2* ind = p.Ind ? p.Ind + PieceStep(p.Iter) : nullptr;
  if (ub2* rcode = p.RCode ? p.RCode + PieceStep(p.Iter) : nullptr) *rcode = 0;
  if (p.Query) {
    const auto& [value, null] = p.Values[p.Current];
    const size_t n = null ? 0 : std::min<size_t>(value.size() - p.Offset, p.Alen ? *p.Alen : 0);
    if (n) std::memcpy(p.Buff, value.data() + p.Offset, n);
    if (p.Alen) *p.Alen = static_cast<ub4>(n + State().PieceOverstate);
    if (ind) *ind = null ? -1 : 0;
    p.Offset += n;
    if (!null && n && p.Offset < value.size()) return true;
  } else {
    TArea& b = AStmt->Binds[p.Areas[p.Current]];
    b.PiecewiseNull = ind && *ind == -1;
    if (!b.PiecewiseNull && p.Buff && p.Alen) b.Piecewise.append(static_cast<const char*>(p.Buff), *p.Alen);
    if (p.Piece == OCI_FIRST_PIECE || p.Piece == OCI_NEXT_PIECE) {
      p.Offset = 1;
      return true;
    }
  }
  p.Offset = 0;
  return ++p.Current < p.Areas.size();
}

// Steps the open cursor for up to ARows rows into the defines; OCI_NO_DATA at its end. A row with
// piece-wise defines answers OCI_NEED_DATA until its pieces are out; called again, it goes on.
sword FetchRows(THandle* AStmt, ub4 ARows, void* AErrHandle) {
  ub4 row = 0;
  if (AStmt->Pieces) {
    if (MovePiece(AStmt)) return OCI_NEED_DATA;
    row = AStmt->Pieces->Iter + 1;
    ARows = AStmt->Pieces->Iters;
    EndPieces(AStmt);
    SetUB4(AStmt, OCI_ATTR_ROW_COUNT, ++AStmt->RowCount);
  }
  if (AStmt->Cursor == nullptr) return OCI_NO_DATA;
  for (; row < ARows; ++row) {
    const int rc = sqlite3_step(AStmt->Cursor);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(AStmt->Cursor);
      AStmt->Cursor = nullptr;
      SetUB4(AStmt, OCI_ATTR_ROW_COUNT, AStmt->RowCount);
      return OCI_NO_DATA;
    }
    if (rc != SQLITE_ROW) {
      const sword status = SqlError(AStmt, sqlite3_db_handle(AStmt->Cursor), AErrHandle);
      sqlite3_finalize(AStmt->Cursor);
      AStmt->Cursor = nullptr;
      return status;
    }
    if (!DefineRow(AStmt, AStmt->Cursor, row))
      return Error(AErrHandle, 1861, "ORA-01861: literal does not match format string");
    if (StartPieces(AStmt, true, row, ARows)) return OCI_NEED_DATA;
    SetUB4(AStmt, OCI_ATTR_ROW_COUNT, ++AStmt->RowCount);
  }
  return OCI_SUCCESS;
}

// A LOB a DML statement returned (RETURNING lob INTO :locator): the locator in the element names
// the row's column; the LOB section's.
void ReturnLob(THandle* AStmt, const TArea& AArea, ub4 AIter, const std::string& AColumn, sqlite3_int64 ARowId);

// The bind a RETURNING ... INTO placeholder names: by name, or by its place after the others.
TArea* IntoBind(THandle* AStmt, sqlite3_stmt* ACursor, size_t AIndex) {
  const std::string& name = AStmt->Text.Into[AIndex];
  const bool numbered = name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1]));
  const ub4 position = static_cast<ub4>(sqlite3_bind_parameter_count(ACursor) + static_cast<int>(AIndex) + 1);
  for (TArea& b : AStmt->Binds)
    if ((!b.Name.empty() && (":" + b.Name == name || b.Name == name)) || (b.Name.empty() && numbered && b.Position == position))
      return &b;
  return nullptr;
}

// Steps DML with RETURNING through the rows it returned (ARc the first step's) into the out binds
// of iteration AIter: a plain bind's element takes the first row's value (NULL when none came); a
// dynamic one's callback is called for each row, which learns their count at index 0 from the
// bind's ROWS_RETURNED. Answers the last step's code.
int ReturnRows(THandle* AStmt, ub4 AIter, int ARc) {
  sqlite3_stmt* cursor = AStmt->Cursor;
  const int count = sqlite3_column_count(cursor);
  std::vector<std::vector<sqlite3_value*>> rows;
  for (; ARc == SQLITE_ROW; ARc = sqlite3_step(cursor)) {
    rows.emplace_back();
    for (int c = 0; c < count; ++c) rows.back().push_back(sqlite3_value_dup(sqlite3_column_value(cursor, c)));
  }
  for (size_t k = 0; ARc == SQLITE_DONE && k < AStmt->Text.Into.size(); ++k) {
    TArea* b = IntoBind(AStmt, cursor, k);
    if (b == nullptr) continue;
    if (THandle* handle = LiveHandle(b->Handle)) SetUB4(handle, OCI_ATTR_ROWS_RETURNED, static_cast<ub4>(rows.size()));
    // The column a returned LOB is of: the expression's last name, unquoted.
    std::string column = AStmt->Text.Returning[k];
    column.erase(std::remove(column.begin(), column.end(), '"'), column.end());
    column = column.substr(column.find_last_of('.') + 1);
    const auto put = [&](const TArea& AArea, ub4 AElement, const std::vector<sqlite3_value*>& ARow) {
      if (AArea.Type == SQLT_CLOB || AArea.Type == SQLT_BLOB) {
        if (AArea.Ind) AArea.Ind[AElement] = 0;
        ReturnLob(AStmt, AArea, AElement, column, sqlite3_value_int64(ARow[static_cast<size_t>(count) - 1]));
      } else {
        PutValue(AStmt, AArea, ARow[k], AElement);
      }
    };
    if (b->OutBind == nullptr) {
      if (rows.empty() && b->Ind) b->Ind[AIter] = -1;
      if (!rows.empty()) put(*b, AIter, rows[0]);
      continue;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      void* buff = nullptr;
      ub4* alen = nullptr;
      ub1 piece = OCI_ONE_PIECE;
      void* ind = nullptr;
      ub2* rcode = nullptr;
      if (b->OutBind(b->OutContext, b->Handle, AIter, static_cast<ub4>(r), &buff, &alen, &piece, &ind, &rcode) != 0)
        break;
      ub2 len = 0;
      TArea area = *b;
      area.Value = buff;
      area.Size = alen ? static_cast<sb4>(*alen) : b->Size;
      area.Ind = static_cast<sb2*>(ind);
      area.Len = &len;
      put(area, 0, rows[r]);
      if (alen) *alen = len ? len : static_cast<ub4>(area.Size);
      if (rcode) *rcode = 0;
    }
  }
  for (auto& row : rows)
    for (sqlite3_value* v : row) sqlite3_value_free(v);
  return ARc;
}

// Runs the DML array's iterations from AFrom on the open cursor; a failing one is recorded as the
// error's DML row offset. An iteration with piece-wise binds answers OCI_NEED_DATA until its pieces
// are in; called again, it goes on.
sword RunIterations(THandle* AStmt, sqlite3* ADb, ub4 AFrom, ub4 AIters, void* AErrHandle) {
  ub4 iter = AFrom;
  bool ready = false;
  if (AStmt->Pieces) {
    if (MovePiece(AStmt)) return OCI_NEED_DATA;
    iter = AStmt->Pieces->Iter;
    AIters = AStmt->Pieces->Iters;
    EndPieces(AStmt);
    ready = true;
  }
  sword status = OCI_SUCCESS;
  for (; iter < AIters && status == OCI_SUCCESS; ++iter, ready = false) {
    if (!ready && StartPieces(AStmt, false, iter, AIters)) return OCI_NEED_DATA;
    sqlite3_reset(AStmt->Cursor);
    BindRow(AStmt, AStmt->Cursor, iter);
    int rc = sqlite3_step(AStmt->Cursor);
    if (!AStmt->Text.Into.empty()) rc = ReturnRows(AStmt, iter, rc);
    if (rc == SQLITE_DONE) {
      AStmt->RowCount += static_cast<ub4>(sqlite3_changes(ADb));
    } else {
      status = SqlError(AStmt, ADb, AErrHandle);
      // The iteration that failed, as the client names it to the caller.
      if (THandle* err = LiveHandle(AErrHandle)) SetUB4(err, 74, iter);
    }
  }
  SetUB4(AStmt, OCI_ATTR_ROW_COUNT, AStmt->RowCount);
  return status;
}

// ---- Cursors opened by the server ------------------------------------------------------------
//
// A REF cursor a block opens (OPEN :c FOR SELECT ...) and a CURSOR(SELECT ...) item of a fetched
// row are opened on the statement handle the client put in the bind's or define's element: the
// query described and run there, its rows waiting for fetches as any query's.

// Opens the query on the handle; ABind binds its values. False with the server's error.
bool OpenCursor(THandle* ACursor, void* ASvc, sqlite3* ADb, const std::string& ASql,
                const std::function<void(sqlite3_stmt*)>& ABind, std::string& AError) {
  if (ACursor->Cursor) sqlite3_finalize(ACursor->Cursor);
  ACursor->Cursor = nullptr;
  EndPieces(ACursor);
  ACursor->Sql = ASql;
  ACursor->Text = qxoci::ReadStatement(ASql, 1);
  sqlite3_stmt* cursor = nullptr;
  if (sqlite3_prepare_v2(ADb, ACursor->Text.Sql.c_str(), -1, &cursor, nullptr) != SQLITE_OK) {
    AError = std::string("ORA-00900: ") + sqlite3_errmsg(ADb);
    return false;
  }
  ABind(cursor);
  DescribeColumns(ACursor, ADb, cursor, ABind);
  const ub2 select = 1;
  ACursor->Attrs[24] = {false, std::string(reinterpret_cast<const char*>(&select), sizeof select)};
  ACursor->RowCount = 0;
  SetUB4(ACursor, OCI_ATTR_ROW_COUNT, 0);
  ACursor->Svc = ASvc;
  ACursor->Executed = true;
  ACursor->Cursor = cursor;
  return true;
}

void OpenNested(THandle* AStmt, sqlite3_stmt* ACursor, const qxoci::TNestedCursor& ANested, void* AElement) {
  THandle* child = LiveHandle(*static_cast<void**>(AElement));
  if (child == nullptr || child->Type != OCI_HTYPE_STMT) return;
  std::string error;
  OpenCursor(child, AStmt->Svc, sqlite3_db_handle(ACursor), ANested.Sql,
             [AStmt, ACursor, &ANested](sqlite3_stmt* AInner) {
               BindRow(AStmt, AInner, 0);
               for (const auto& outer : ANested.Outer)
                 sqlite3_bind_value(AInner, sqlite3_bind_parameter_index(AInner, outer.first.c_str()),
                                    sqlite3_column_value(ACursor, static_cast<int>(outer.second)));
             },
             error);
}

// A block's run starts its REF cursor binds' handles afresh: one it leaves unopened is a handle
// the server never ran.
void CloseRefCursors(THandle* AStmt) {
  for (const TArea& b : AStmt->Binds) {
    THandle* child = b.Type == SQLT_RSET && b.Value ? LiveHandle(*static_cast<void**>(b.Value)) : nullptr;
    if (child == nullptr || child->Type != OCI_HTYPE_STMT) continue;
    if (child->Cursor) sqlite3_finalize(child->Cursor);
    child->Cursor = nullptr;
    child->Columns.clear();
    child->Executed = false;
  }
}

// A REF cursor bind's element opened on the query (the block's binds bound by name).
bool OpenRefCursor(THandle* AStmt, const TArea& AArea, ub4 AIndex, const std::string& AQuery, std::string& AError) {
  THandle* session = SessionOf(LiveHandle(AStmt->Svc));
  THandle* child = AArea.Value ? LiveHandle(*reinterpret_cast<void**>(static_cast<char*>(AArea.Value) +
                                                                      static_cast<size_t>(AArea.Size) * AIndex))
                               : nullptr;
  if (child == nullptr || child->Type != OCI_HTYPE_STMT || session == nullptr) {
    AError = "ORA-01001: invalid cursor";
    return false;
  }
  if (AArea.Ind) AArea.Ind[AIndex] = 0;
  return OpenCursor(child, AStmt->Svc, session->Db, AQuery, [AStmt](sqlite3_stmt* AInner) { BindRow(AStmt, AInner, 0); },
                    AError);
}

}  // namespace

namespace {

// The bind of a placeholder (":NAME", any case); null when none.
TArea* BindNamed(THandle* AStmt, const std::string& AName) {
  for (TArea& b : AStmt->Binds)
    if (b.Name == Upper(AName) || ":" + b.Name == Upper(AName)) return &b;
  return nullptr;
}

// Writes a value into the first element of an out bind: an integer, else text; false when the
// text does not fit the bind's buffer.
bool PutOut(THandle* AStmt, const std::string& AName, const std::string& AValue, bool ANull) {
  TArea* b = BindNamed(AStmt, AName);
  if (b == nullptr || b->Value == nullptr) return true;
  if (b->Ind) b->Ind[0] = ANull ? -1 : 0;
  if (ANull) return true;
  if (b->Type == SQLT_INT) {
    const long long v = std::atoll(AValue.c_str());
    if (b->Size == 8)
      *static_cast<int64_t*>(b->Value) = v;
    else
      *static_cast<int32_t*>(b->Value) = static_cast<int32_t>(v);
    return true;
  }
  const std::string bytes = AreaUtf16(AStmt, *b) ? Utf8ToUtf16Bytes(AValue) : AValue;
  if (bytes.size() > static_cast<size_t>(b->Size)) return false;
  std::memcpy(b->Value, bytes.data(), bytes.size());
  if (b->Len) b->Len[0] = static_cast<ub2>(bytes.size());
  return true;
}

int64_t InValue(THandle* AStmt, const std::string& AName) {
  TArea* b = BindNamed(AStmt, AName);
  if (b == nullptr || b->Value == nullptr) return 0;
  return b->Size == 8 ? *static_cast<const int64_t*>(b->Value) : *static_cast<const int32_t*>(b->Value);
}

std::string Quoted(const std::string& AText) {
  std::string quoted = "'";
  for (char c : AText) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// ALTER SESSION SET: recorded; CURRENT_SCHEMA changes the session's schema.
bool AlterSession(THandle* AStmt, THandle* ASession) {
  static const std::regex alter(R"(^\s*ALTER\s+SESSION\s+SET\s+(.*?)\s*;?\s*$)", std::regex::icase);
  static const std::regex schema(R"re(CURRENT_SCHEMA\s*=\s*"?(\w+)"?)re", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(AStmt->Sql, m, alter)) return false;
  const std::string settings = m[1].str();
  ASession->Settings.push_back(settings);
  if (std::regex_search(settings, m, schema)) ASession->Schema = Upper(m[1].str());
  return true;
}

// The blocks a connection sends of its own (SELECT ... INTO blocks over the session's views,
// DBMS_OUTPUT, SET_MODULE) run as the server would; false for any other block.
bool RunBlock(THandle* AStmt, THandle* ASession, TServer* AServer, void* AErrHandle, sword& AStatus) {
  const std::string& sql = AStmt->Sql;
  static const std::regex selectInto(R"(SELECT\s+(.+?)\s+INTO\s+:(\w+)\s+FROM\s+([^;]+);)", std::regex::icase);
  static const std::regex user(R"(\bUSER\b)", std::regex::icase);
  static const std::regex rownum(R"(\bROWNUM\s*=\s*1\b)", std::regex::icase);
  static const std::regex enable(R"(DBMS_OUTPUT\.ENABLE\s*\(\s*(:\w+)\s*\))", std::regex::icase);
  static const std::regex disable(R"(DBMS_OUTPUT\.DISABLE\b)", std::regex::icase);
  static const std::regex getLine(R"(DBMS_OUTPUT\.GET_LINE\s*\(\s*(:\w+)\s*,\s*(:\w+)\s*\))", std::regex::icase);
  static const std::regex module(R"(DBMS_APPLICATION_INFO\.SET_MODULE\s*\(\s*'((?:[^']|'')*)')", std::regex::icase);
  std::smatch m;
  AStatus = OCI_SUCCESS;
  if (std::regex_search(sql, m, selectInto)) {
    if (AServer->Mounted) {
      AStatus = Error(AErrHandle, 1219,
                      "ORA-01219: database or pluggable database not open: queries allowed on fixed tables or views only");
      return true;
    }
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), selectInto); it != std::sregex_iterator(); ++it) {
      std::string query = "SELECT " + (*it)[1].str() + " FROM " + (*it)[3].str();
      query = std::regex_replace(query, user, Quoted(ASession->User));
      query = std::regex_replace(query, rownum, "1 = 1");
      sqlite3_stmt* row = nullptr;
      if (sqlite3_prepare_v2(ASession->Db, query.c_str(), -1, &row, nullptr) != SQLITE_OK) {
        AStatus = SqlError(AStmt, ASession->Db, AErrHandle);
        return true;
      }
      const int rc = sqlite3_step(row);
      if (rc != SQLITE_ROW) {
        sqlite3_finalize(row);
        AStatus = Error(AErrHandle, 1403, "ORA-01403: no data found");
        return true;
      }
      const bool null = sqlite3_column_type(row, 0) == SQLITE_NULL;
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      PutOut(AStmt, ":" + (*it)[2].str(), text ? text : "", null);
      sqlite3_finalize(row);
    }
    return true;
  }
  if (std::regex_search(sql, m, enable)) {
    ASession->OutputSize = static_cast<int>(InValue(AStmt, m[1].str()));
    return true;
  }
  if (std::regex_search(sql, m, disable)) {
    ASession->OutputSize = -1;
    ASession->Output.clear();
    return true;
  }
  if (std::regex_search(sql, m, getLine)) {
    if (ASession->OutputSize < 0 || ASession->Output.empty()) {
      PutOut(AStmt, m[2].str(), "1", false);
      return true;
    }
    if (!PutOut(AStmt, m[1].str(), ASession->Output.front(), false)) {
      AStatus = Error(AErrHandle, 6502, "ORA-06502: PL/SQL: numeric or value error: character string buffer too small");
      return true;
    }
    ASession->Output.pop_front();
    PutOut(AStmt, m[2].str(), "0", false);
    return true;
  }
  // The script engine's probe of the universal row identifier.
  static const std::regex urowid(R"(^\s*DECLARE\s+\w+\s+UROWID\s*;\s*BEGIN\s+NULL\s*;\s*END\s*;?\s*$)",
                                 std::regex::icase);
  if (std::regex_match(sql, urowid)) return true;
  if (std::regex_search(sql, m, module)) {
    ASession->Module = std::regex_replace(m[1].str(), std::regex("''"), "'");
    return true;
  }
  return false;
}

}  // namespace

// ---- Session controls --------------------------------------------------------------------------

int qxoci_add_session_priv(const char* server, const char* user, const char* privilege) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end() || user == nullptr || privilege == nullptr) return -1;
  auto account = it->second->Accounts.find(Upper(user));
  if (account == it->second->Accounts.end()) return -1;
  account->second.SessionPrivs.emplace_back(privilege);
  return 0;
}

int qxoci_set_server_nls(const char* server, const char* parameter, const char* value) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end() || parameter == nullptr || value == nullptr) return -1;
  it->second->Nls[parameter] = value;
  return 0;
}

int qxoci_server_mounted(const char* server, int mounted) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  auto it = State().Servers.find(Upper(server ? server : ""));
  if (it == State().Servers.end()) return -1;
  it->second->Mounted = mounted != 0;
  return 0;
}

int qxoci_put_output(const void* svchp, const char* line) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  if (session == nullptr || session->Db == nullptr || line == nullptr) return -1;
  session->Output.emplace_back(line);
  return 0;
}

int qxoci_session_output_size(const void* svchp) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  return session && session->Db ? session->OutputSize : -2;
}

const char* qxoci_session_module(const void* svchp) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  return session && session->Db ? session->Module.c_str() : nullptr;
}

const char* qxoci_session_settings(const void* svchp) {
  static thread_local std::string joined;
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  THandle* session = SessionOf(LiveHandle(svchp));
  if (session == nullptr || session->Db == nullptr) return nullptr;
  joined.clear();
  for (const std::string& setting : session->Settings) joined += (joined.empty() ? "" : "\n") + setting;
  return joined.c_str();
}

namespace {

constexpr double CSleepCap = 60;

// The seconds of a block that only sleeps (BEGIN DBMS_LOCK.SLEEP(n); END;), or -1.
double SleepSeconds(const std::string& ASql) {
  static const std::regex sleep(R"(^\s*BEGIN\s+(SYS\.)?DBMS_LOCK\.SLEEP\s*\(\s*([0-9]+(\.[0-9]*)?)\s*\)\s*;\s*END\s*;?\s*$)",
                                std::regex::icase);
  std::smatch m;
  return std::regex_match(ASql, m, sleep) ? std::stod(m[2].str()) : -1;
}

// Sleeps (at most CSleepCap seconds) with the stand-in's lock let go, until the time is up or a
// break on the service ends the call with ORA-01013.
sword Sleep(std::unique_lock<std::recursive_mutex>& ALock, void* ASvc, double ASeconds, void* AErrHandle) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(std::min(ASeconds, CSleepCap) * 1000));
  ++State().Sleeping;
  sword status = OCI_SUCCESS;
  while (std::chrono::steady_clock::now() < end) {
    ALock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ALock.lock();
    THandle* svc = LiveHandle(ASvc);
    if (svc && svc->BreakAsked) {
      svc->BreakAsked = false;
      status = Error(AErrHandle, 1013, "ORA-01013: user requested cancel of current operation");
      break;
    }
  }
  --State().Sleeping;
  return status;
}

constexpr double CLockWaitCap = 30;

// SELECT ... FOR UPDATE: the rows it reads locked for the session's transaction. A row another
// session's transaction holds fails the call with ORA-00054 under NOWAIT; otherwise the call
// waits, with the stand-in's lock let go, until it is released, a break on the service ends the
// call (ORA-01013) or CLockWaitCap seconds are up (ORA-30006).
sword LockRows(std::unique_lock<std::recursive_mutex>& ALock, THandle* AStmt, THandle* ASession, void* AErrHandle) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(CLockWaitCap * 1000));
  const std::string server = sqlite3_db_filename(ASession->Db, "main");
  bool waiting = false;
  sword status = OCI_SUCCESS;
  for (;;) {
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(ASession->Db, AStmt->Text.LockSql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
      status = SqlError(AStmt, ASession->Db, AErrHandle);
      break;
    }
    BindRow(AStmt, rows, 0);
    std::vector<int64_t> ids;
    while (sqlite3_step(rows) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(rows, 0));
    sqlite3_finalize(rows);
    const void* holder = nullptr;
    if (qxoci::TryLock(ASession, server, AStmt->Text.Table, ids, holder)) break;
    if (AStmt->Text.NoWait) {
      status = Error(AErrHandle, 54, "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired");
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      status = Error(AErrHandle, 30006, "ORA-30006: resource busy; acquire with WAIT timeout expired");
      break;
    }
    if (!waiting) ++State().Sleeping;
    waiting = true;
    ALock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ALock.lock();
    THandle* svc = LiveHandle(AStmt->Svc);
    if (svc && svc->BreakAsked) {
      svc->BreakAsked = false;
      status = Error(AErrHandle, 1013, "ORA-01013: user requested cancel of current operation");
      break;
    }
  }
  if (waiting) --State().Sleeping;
  return status;
}

}  // namespace

int qxoci_sleeping(void) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  return State().Sleeping;
}

int qxoci_add_answer(const char* text, const char* sql) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  if (text == nullptr || sql == nullptr) return -1;
  qxoci::AddAnswer(text, sql);
  return 0;
}

}  // extern "C"

// ---- Describe catalogue -------------------------------------------------------------------------

namespace {

constexpr ub4 OCI_HTYPE_DESCRIBE = 7;
constexpr ub2 CTypeRecord = 250, CTypeTable = 251, CTypeBoolean = 252;
constexpr ub1 CPTypeProc = 3, CPTypeFunc = 4, CPTypePkg = 5, CPTypeSyn = 7;

TNode* Node(int AId) {
  std::vector<TNode>& c = State().Catalogue;
  return AId >= 1 && static_cast<size_t>(AId) <= c.size() ? &c[static_cast<size_t>(AId) - 1] : nullptr;
}

int AddNode(TNode ANode) {
  State().Catalogue.push_back(std::move(ANode));
  return static_cast<int>(State().Catalogue.size());
}

bool IsRoutine(const TNode& ANode) {
  return ANode.Kind != TNode::Argument && (ANode.PType == CPTypeProc || ANode.PType == CPTypeFunc);
}

// The parts of a name as SQL writes it: each folded to upper case unless quoted; "@" (a database
// link) or a stray quote gives none.
std::vector<std::string> NameParts(const std::string& AName) {
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    while (i < AName.size() && std::isspace(static_cast<unsigned char>(AName[i]))) ++i;
    std::string part;
    if (i < AName.size() && AName[i] == '"') {
      const size_t close = AName.find('"', i + 1);
      if (close == std::string::npos) return {};
      part = AName.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const size_t from = i;
      while (i < AName.size() && AName[i] != '.' && AName[i] != '"' && AName[i] != '@' &&
             !std::isspace(static_cast<unsigned char>(AName[i])))
        ++i;
      part = Upper(AName.substr(from, i - from));
    }
    while (i < AName.size() && std::isspace(static_cast<unsigned char>(AName[i]))) ++i;
    if (part.empty()) return {};
    parts.push_back(part);
    if (i == AName.size()) return parts;
    if (AName[i] != '.') return {};
    ++i;
  }
}

int FindObject(const std::string& ASchema, const std::string& AName) {
  const std::vector<TNode>& c = State().Catalogue;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i].Kind == TNode::Object && c[i].Schema == ASchema && c[i].Name == AName) return static_cast<int>(i) + 1;
  return 0;
}

std::string SchemaOf(THandle* ASession) { return Upper(ASession->Schema); }

// A parameter descriptor under the describe handle (freed with it).
THandle* NewParam(THandle* ADescribe) { return NewHandle(OCI_DTYPE_PARAM, true, ADescribe); }

template <class T>
void PutAttr(THandle* AParam, ub4 AAttr, T AValue) {
  AParam->Attrs[AAttr] = {false, std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue)};
}
void PutText(THandle* AParam, ub4 AAttr, const std::string& AText) {
  AParam->Attrs[AAttr] = {false, TextOut(AParam, AText)};
}
void PutPointer(THandle* AParam, ub4 AAttr, const void* APointer) {
  AParam->Attrs[AAttr] = {true, std::string(reinterpret_cast<const char*>(&APointer), sizeof APointer)};
}

THandle* DescribeNode(THandle* ADescribe, int AId, ub2 AOverload);

// A list descriptor of the nodes given, the first at position AFirst.
THandle* DescribeList(THandle* ADescribe, const std::vector<int>& AIds, ub4 AFirst, bool ASubprograms) {
  THandle* list = NewParam(ADescribe);
  PutAttr<ub2>(list, 121, static_cast<ub2>(AIds.size()));
  std::map<std::string, int> seen;
  for (int id : AIds) ++seen[Node(id)->Name];
  std::map<std::string, ub2> ordinals;
  for (size_t i = 0; i < AIds.size(); ++i) {
    const std::string& name = Node(AIds[i])->Name;
    const ub2 overload = ASubprograms && seen[name] > 1 ? ++ordinals[name] : 0;
    list->Params[AFirst + static_cast<ub4>(i)] = DescribeNode(ADescribe, AIds[i], overload);
  }
  return list;
}

THandle* DescribeNode(THandle* ADescribe, int AId, ub2 AOverload) {
  const TNode& n = *Node(AId);
  THandle* d = NewParam(ADescribe);
  PutText(d, 4, n.Name);
  if (n.Kind != TNode::Argument) {
    PutAttr<ub1>(d, 123, n.PType);
    PutAttr<ub2>(d, 125, AOverload);
    PutText(d, 9, n.PType == CPTypeSyn ? n.TargetSchema : n.Schema);
    if (n.PType == CPTypeSyn) PutText(d, 4, n.TargetName);
    if (n.PType == CPTypePkg) PutPointer(d, 109, DescribeList(ADescribe, n.Children, 0, true));
    if (IsRoutine(n)) {
      // A function's result is entry 0, its arguments from 1.
      std::vector<int> args = n.Children;
      THandle* list;
      if (n.PType == CPTypeFunc && !args.empty()) {
        list = DescribeList(ADescribe, std::vector<int>(args.begin() + 1, args.end()), 1, false);
        list->Params[0] = DescribeNode(ADescribe, args.front(), 0);
        PutAttr<ub2>(list, 121, static_cast<ub2>(args.size()));
      } else {
        list = DescribeList(ADescribe, args, 1, false);
      }
      PutPointer(d, 108, list);
    }
    return d;
  }
  const bool text = n.Type == 1 || n.Type == 96;
  PutAttr<ub2>(d, 1, n.Size);
  PutAttr<ub2>(d, 2, n.Type);
  PutAttr<ub2>(d, 3, n.Size);
  PutAttr<sb2>(d, 5, n.Precision);
  PutAttr<sb1>(d, 6, n.Scale);
  PutAttr<ub1>(d, 7, 1);
  PutAttr<ub1>(d, 213, n.Mode);
  PutAttr<ub1>(d, 32, text ? 1 : 0);
  PutAttr<ub2>(d, 31, text ? 873 : 0);
  PutAttr<ub1>(d, 285, 0);
  PutAttr<ub2>(d, 286, text ? n.Size : 0);
  PutText(d, 8, n.TypeName);
  PutText(d, 9, n.TypeSchema);
  PutText(d, 10, n.SubName);
  if (n.Type == CTypeRecord || n.Type == CTypeTable) PutPointer(d, 108, DescribeList(ADescribe, n.Children, 1, false));
  return d;
}

}  // namespace

int qxoci_add_object(const char* schema, const char* name, int type) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  if (schema == nullptr || name == nullptr) return -1;
  TNode n;
  n.Schema = schema;
  n.Name = name;
  n.PType = static_cast<ub1>(type);
  return AddNode(n);
}

int qxoci_add_synonym(const char* schema, const char* name, const char* target_schema, const char* target_name) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  if (schema == nullptr || name == nullptr || target_schema == nullptr || target_name == nullptr) return -1;
  TNode n;
  n.Schema = schema;
  n.Name = name;
  n.PType = CPTypeSyn;
  n.TargetSchema = target_schema;
  n.TargetName = target_name;
  return AddNode(n);
}

int qxoci_add_subprogram(int package, const char* name, int type) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  TNode* parent = Node(package);
  if (parent == nullptr || parent->Kind != TNode::Object || parent->PType != CPTypePkg || name == nullptr) return -1;
  TNode n;
  n.Kind = TNode::Subprogram;
  n.Schema = parent->Schema;
  n.Name = name;
  n.PType = static_cast<ub1>(type);
  const int id = AddNode(n);
  Node(package)->Children.push_back(id);
  return id;
}

int qxoci_add_argument(int parent, const char* name, int mode, int type, int size, int precision, int scale,
                       const char* type_name, const char* schema, const char* sub_name) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  TNode* p = Node(parent);
  if (p == nullptr || (!IsRoutine(*p) && !(p->Kind == TNode::Argument && (p->Type == CTypeRecord || p->Type == CTypeTable))))
    return -1;
  TNode n;
  n.Kind = TNode::Argument;
  n.Name = name ? name : "";
  n.Mode = static_cast<ub1>(mode);
  n.Type = static_cast<ub2>(type);
  n.Size = static_cast<ub2>(size);
  n.Precision = static_cast<sb2>(precision);
  n.Scale = static_cast<sb1>(scale);
  n.TypeName = type_name ? type_name : "";
  n.TypeSchema = schema ? schema : "";
  n.SubName = sub_name ? sub_name : "";
  const int id = AddNode(n);
  Node(parent)->Children.push_back(id);
  return id;
}

int qxoci_set_body_sql(int routine, const char* sql) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  TNode* n = Node(routine);
  if (n == nullptr || !IsRoutine(*n) || sql == nullptr) return -1;
  n->BodySql = sql;
  n->Body = nullptr;
  return 0;
}

int qxoci_set_body(int routine, qxoci_body body, void* context) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  TNode* n = Node(routine);
  if (n == nullptr || !IsRoutine(*n)) return -1;
  n->Body = body;
  n->BodyContext = context;
  n->BodySql.clear();
  return 0;
}

extern "C" sword OCIDescribeAny(void* svchp, void* errhp, void* objptr, ub4 objnm_len, ub1 objptr_typ,
                                ub1 info_level, ub1 objtyp, void* dschp) {
  QXOCI_ENTER(OCIDescribeAny, errhp)
  THandle* dsc = LiveHandle(dschp);
  if (dsc == nullptr || dsc->Type != OCI_HTYPE_DESCRIBE || objptr == nullptr) return OCI_INVALID_HANDLE;
  const std::string name = TextIn(svchp, objptr, objnm_len);
  Detail("name=" + name + " objptr_typ=" + std::to_string(objptr_typ) + " info_level=" + std::to_string(info_level) +
         " objtyp=" + std::to_string(objtyp));
  sword status;
  THandle* session = BegunSession(svchp, errhp, status);
  if (session == nullptr) return status;
  if (objptr_typ != 1) return Error(errhp, 24316, "ORA-24316: illegal handle type");
  // The descriptors of the last description go.
  std::vector<THandle*> old;
  for (THandle* h : State().Live)
    if (h->Parent == dsc) old.push_back(h);
  for (THandle* h : old) FreeHandle(h);
  const std::vector<std::string> parts = NameParts(name);
  int id = 0;
  if (parts.size() == 1) id = FindObject(SchemaOf(session), parts[0]);
  if (parts.size() == 2) id = FindObject(parts[0], parts[1]);
  if (id == 0) return Error(errhp, 4043, "ORA-04043: object " + name + " does not exist");
  PutPointer(dsc, 124, DescribeNode(dsc, id, 0));
  return OCI_SUCCESS;
}

// ---- PL/SQL calls -------------------------------------------------------------------------------

namespace {

using qxoci::TValue;

std::string NumberText(double AValue) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", AValue);
  return text;
}

// Element AIndex of a bind as a value.
TValue ElementValue(THandle* AStmt, const TArea& AArea, ub4 AIndex) {
  // A REF cursor goes out only.
  if (AArea.Value == nullptr || (AArea.Ind && AArea.Ind[AIndex] == -1) || AArea.Type == SQLT_RSET) return TValue();
  const char* value = static_cast<const char*>(AArea.Value) + static_cast<size_t>(AArea.Size) * AIndex;
  switch (AArea.Type) {
    case SQLT_INT:
      return TValue::Of(std::to_string(AArea.Size == 8 ? *reinterpret_cast<const int64_t*>(value)
                                                       : *reinterpret_cast<const int32_t*>(value)));
    case SQLT_VNU: {
      char text[80];
      return qxoci_number_to_text(reinterpret_cast<const unsigned char*>(value), text, sizeof text) >= 0
                 ? TValue::Of(text)
                 : TValue();
    }
    case SQLT_DAT: {
      char text[32];
      return qxoci_date_to_text(reinterpret_cast<const unsigned char*>(value), text, sizeof text) >= 0
                 ? TValue::Of(text)
                 : TValue();
    }
    case SQLT_FLT: case SQLT_BFLOAT: case SQLT_BDOUBLE: case SQLT_IBFLOAT: case SQLT_IBDOUBLE:
      return TValue::Of(NumberText(AArea.Size == 4 ? *reinterpret_cast<const float*>(value)
                                                    : *reinterpret_cast<const double*>(value)));
    case SQLT_CLOB: case SQLT_BLOB: {
      std::string v;
      bool text = false;
      return LobBindValue(*reinterpret_cast<void* const*>(value), v, text) ? TValue::Of(v) : TValue();
    }
    default: {
      const size_t len = AArea.Len ? AArea.Len[AIndex] : std::strlen(value);
      // RAW bytes are no text of the environment's width.
      return TValue::Of(AreaUtf16(AStmt, AArea) && AArea.Type != SQLT_BIN && AArea.Type != SQLT_LBI
                            ? Utf16BytesToUtf8(value, len)
                            : std::string(value, len));
    }
  }
}

// Writes a value into element AIndex of a bind; false with the error when it does not fit.
bool PutElement(THandle* AStmt, const TArea& AArea, ub4 AIndex, const TValue& AValue, std::string& AError) {
  // A REF cursor: opened on the element's handle; one left NULL stays unopened.
  if (AArea.Type == SQLT_RSET && (AValue.IsCursor || AValue.Null))
    return AValue.Null || OpenRefCursor(AStmt, AArea, AIndex, AValue.Text, AError);
  if (AValue.IsBool || AValue.IsRecord || AValue.IsTable || AValue.IsCursor || AArea.Type == SQLT_RSET) {
    AError = "ORA-06550: PLS-00382: expression is of wrong type";
    return false;
  }
  if (AArea.Value == nullptr) return true;
  if (AArea.Ind) AArea.Ind[AIndex] = AValue.Null ? -1 : 0;
  if (AValue.Null) return true;
  char* value = static_cast<char*>(AArea.Value) + static_cast<size_t>(AArea.Size) * AIndex;
  switch (AArea.Type) {
    case SQLT_INT: {
      const long long v = std::atoll(AValue.Text.c_str());
      if (AArea.Size == 8)
        *reinterpret_cast<int64_t*>(value) = v;
      else
        *reinterpret_cast<int32_t*>(value) = static_cast<int32_t>(v);
      return true;
    }
    case SQLT_VNU:
      if (qxoci_number_from_text(AValue.Text.c_str(), reinterpret_cast<unsigned char*>(value)) > 0) return true;
      AError = "ORA-06502: PL/SQL: numeric or value error: character to number conversion error";
      return false;
    case SQLT_DAT:
      if (qxoci_date_from_text(AValue.Text.c_str(), reinterpret_cast<unsigned char*>(value)) >= 0) return true;
      AError = "ORA-01861: literal does not match format string";
      return false;
    case SQLT_CLOB: case SQLT_BLOB: {
      if (PutLobBind(*reinterpret_cast<void**>(value), AArea.Type == SQLT_CLOB, AValue.Text)) return true;
      AError = "ORA-22275: invalid LOB locator specified";
      return false;
    }
    case SQLT_FLT: case SQLT_BFLOAT: case SQLT_BDOUBLE: case SQLT_IBFLOAT: case SQLT_IBDOUBLE: {
      const double v = std::strtod(AValue.Text.c_str(), nullptr);
      if (AArea.Size == 4)
        *reinterpret_cast<float*>(value) = static_cast<float>(v);
      else
        *reinterpret_cast<double*>(value) = v;
      return true;
    }
    default: {
      const std::string bytes = AreaUtf16(AStmt, AArea) && AArea.Type != SQLT_BIN && AArea.Type != SQLT_LBI
                                    ? Utf8ToUtf16Bytes(AValue.Text)
                                    : AValue.Text;
      if (bytes.size() > static_cast<size_t>(AArea.Size)) {
        AError = "ORA-06502: PL/SQL: numeric or value error: character string buffer too small";
        return false;
      }
      std::memcpy(value, bytes.data(), bytes.size());
      if (AArea.Len) AArea.Len[AIndex] = static_cast<ub2>(bytes.size());
      return true;
    }
  }
}

// One call of a routine's body: its parameters' values, in and (as the body sets them) out.
struct TCall {
  const TNode* Routine = nullptr;
  std::vector<int> Params;  // the routine's children: a function's result first
  std::vector<TValue> Values;
  std::vector<std::string> Texts;  // what qxoci_arg_get handed out, kept alive for the call
  std::string Error;
};

std::string BoolText(const TValue& AValue) { return AValue.Bool ? "TRUE" : "FALSE"; }

// The value an argument path names in a call ("A", "R.F", "T(2)", "T#"); null when none.
TValue* CallValue(TCall& ACall, const std::string& APath, const TNode** ANode) {
  size_t end = APath.find_first_of(".(#");
  const std::string name = APath.substr(0, end);
  for (size_t i = 0; i < ACall.Params.size(); ++i) {
    const TNode& p = *Node(ACall.Params[i]);
    const bool result = i == 0 && ACall.Routine->PType == CPTypeFunc;
    if ((result ? std::string("RESULT") : p.Name) != name) continue;
    *ANode = &p;
    TValue* v = &ACall.Values[i];
    if (end == std::string::npos) return v;
    // A field, of a field perhaps: down the record's fields one name at a time.
    while (end != std::string::npos && APath[end] == '.') {
      const size_t next = APath.find('.', end + 1);
      const std::string field = APath.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
      const TNode* found = nullptr;
      for (int f : (*ANode)->Children)
        if (Node(f)->Name == field) found = Node(f);
      if (found == nullptr) return nullptr;
      *ANode = found;
      v->IsRecord = true;
      v = &v->Fields[field];
      end = next;
    }
    if (end == std::string::npos) return v;
    if (APath[end] == '(') {
      const long index = std::atol(APath.c_str() + end + 1);
      if (index < 1) return nullptr;
      v->IsTable = true;
      v->Null = false;
      if (static_cast<size_t>(index) > v->Elements.size()) v->Elements.resize(static_cast<size_t>(index));
      return &v->Elements[static_cast<size_t>(index) - 1];
    }
    return nullptr;
  }
  return nullptr;
}

// Runs the body SQL: scalar arguments bound by name, the first row's columns set OUT arguments.
// "OPEN :name FOR query" opens the query (the arguments' values in it) as the REF cursor argument.
bool RunBodySql(THandle* ASession, TCall& ACall) {
  static const std::regex open(R"(^\s*OPEN\s+:(\w+)\s+FOR\s+([\s\S]*?)\s*;?\s*$)", std::regex::icase);
  std::smatch m;
  if (std::regex_match(ACall.Routine->BodySql, m, open)) {
    std::string query = m[2].str();
    for (size_t i = 0; i < ACall.Params.size(); ++i) {
      const TValue& v = ACall.Values[i];
      const std::string literal = v.Null ? "NULL" : v.IsBool ? (v.Bool ? "1" : "0") : Quoted(v.Text);
      query = std::regex_replace(query, std::regex(":" + Node(ACall.Params[i])->Name + "\\b", std::regex::icase), literal);
    }
    const TNode* node = nullptr;
    TValue* cursor = CallValue(ACall, Upper(m[1].str()), &node);
    if (cursor == nullptr) {
      ACall.Error = "ORA-06550: PLS-00201: identifier '" + Upper(m[1].str()) + "' must be declared";
      return false;
    }
    *cursor = TValue::OfCursor(query);
    return true;
  }
  sqlite3_stmt* cursor = nullptr;
  if (sqlite3_prepare_v2(ASession->Db, ACall.Routine->BodySql.c_str(), -1, &cursor, nullptr) != SQLITE_OK) {
    ACall.Error = std::string("ORA-06550: stand-in SQLite: ") + sqlite3_errmsg(ASession->Db);
    return false;
  }
  for (size_t i = 0; i < ACall.Params.size(); ++i) {
    const TNode& p = *Node(ACall.Params[i]);
    const int index = sqlite3_bind_parameter_index(cursor, (":" + p.Name).c_str());
    const TValue& v = ACall.Values[i];
    if (index <= 0 || v.Null) continue;
    if (v.IsBool)
      sqlite3_bind_int(cursor, index, v.Bool ? 1 : 0);
    else
      sqlite3_bind_text(cursor, index, v.Text.c_str(), -1, SQLITE_TRANSIENT);
  }
  const int rc = sqlite3_step(cursor);
  if (rc == SQLITE_ROW) {
    for (int col = 0; col < sqlite3_column_count(cursor); ++col) {
      const TNode* node = nullptr;
      TValue* v = CallValue(ACall, sqlite3_column_name(cursor, col), &node);
      if (v == nullptr) continue;
      const bool null = sqlite3_column_type(cursor, col) == SQLITE_NULL;
      const std::string text = null ? "" : reinterpret_cast<const char*>(sqlite3_column_text(cursor, col));
      *v = null ? TValue() : node->Type == CTypeBoolean ? TValue::OfBool(text != "0") : TValue::Of(text);
    }
  } else if (rc != SQLITE_DONE) {
    ACall.Error = std::string("ORA-06550: stand-in SQLite: ") + sqlite3_errmsg(ASession->Db);
  }
  sqlite3_finalize(cursor);
  return ACall.Error.empty();
}

// The binds, locals' routines and bodies of one block run.
class TBlockHost : public qxoci::TPlsqlHost {
 public:
  TBlockHost(THandle* AStmt, THandle* ASession, void* ASvc, std::unique_lock<std::recursive_mutex>& ALock)
      : FStmt(AStmt), FSession(ASession), FSvc(ASvc), FLock(ALock) {}

  bool GetBind(const std::string& AName, TValue& AValue) override {
    TArea* b = BindNamed(FStmt, AName);
    if (b == nullptr) return false;
    if (b->CurEle == nullptr) {
      AValue = ElementValue(FStmt, *b, 0);
      AValue.Type = b->Type;
      return true;
    }
    AValue = TValue();
    AValue.Null = false;
    AValue.IsTable = true;
    for (ub4 i = 0; i < *b->CurEle && i < b->MaxArr; ++i) AValue.Elements.push_back(ElementValue(FStmt, *b, i));
    return true;
  }

  bool SetBind(const std::string& AName, const TValue& AValue, std::string& AError) override {
    TArea* b = BindNamed(FStmt, AName);
    if (b == nullptr) {
      AError = "ORA-01008: not all variables bound";
      return false;
    }
    if (b->CurEle == nullptr) return PutElement(FStmt, *b, 0, AValue, AError);
    if (AValue.Elements.size() > b->MaxArr) {
      AError = "ORA-06513: PL/SQL: index for PL/SQL table out of range for host language array";
      return false;
    }
    for (size_t i = 0; i < AValue.Elements.size(); ++i)
      if (!PutElement(FStmt, *b, static_cast<ub4>(i), AValue.Elements[i], AError)) return false;
    *b->CurEle = static_cast<ub4>(AValue.Elements.size());
    return true;
  }

  bool HasType(const std::string& AName) override {
    for (const TNode& n : State().Catalogue)
      if (n.Kind == TNode::Argument && n.Type == CTypeRecord &&
          n.TypeSchema + "." + n.TypeName + "." + n.SubName == AName)
        return true;
    return false;
  }

  bool Call(const std::string& AName, std::vector<qxoci::TArgument>& AArgs, TValue* AResult,
            std::string& AError) override {
    if (qxoci::IsServerPackage(AName)) return CallServerPackage(AName, AArgs, AResult, AError);
    const TNode* routine = Resolve(AName, AArgs);
    if (routine == nullptr) {
      AError = "ORA-06550: PLS-00201: identifier '" + AName + "' must be declared";
      return false;
    }
    TCall call;
    call.Routine = routine;
    call.Params = routine->Children;
    call.Values.resize(call.Params.size());
    const size_t first = routine->PType == CPTypeFunc ? 1 : 0;
    std::vector<int> given(call.Params.size(), -1);
    if (!Match(*routine, AArgs, given)) {
      AError = "ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + routine->Name + "'";
      return false;
    }
    for (size_t i = first; i < call.Params.size(); ++i)
      if (given[i] >= 0 && Node(call.Params[i])->Mode != 1) call.Values[i] = AArgs[static_cast<size_t>(given[i])].In;
    if (!routine->BodySql.empty()) {
      if (!RunBodySql(FSession, call)) {
        AError = call.Error;
        return false;
      }
    } else if (routine->Body) {
      const int code = routine->Body(&call, routine->BodyContext);
      if (code != 0) {
        AError = "ORA-" + std::string(code < 10000 ? "0" : "") + std::to_string(code) + ": " + call.Error;
        return false;
      }
    }
    for (size_t i = first; i < call.Params.size(); ++i) {
      if (given[i] < 0 || Node(call.Params[i])->Mode == 0) continue;
      qxoci::TArgument& arg = AArgs[static_cast<size_t>(given[i])];
      arg.Out = true;
      arg.OutValue = call.Values[i];
    }
    if (AResult && first) *AResult = call.Values[0];
    return true;
  }

 private:
  // Which argument of the call (index into AArgs) each parameter takes; false when they do not fit.
  static bool Match(const TNode& ARoutine, const std::vector<qxoci::TArgument>& AArgs, std::vector<int>& AGiven) {
    const size_t first = ARoutine.PType == CPTypeFunc ? 1 : 0;
    size_t next = first;
    for (size_t a = 0; a < AArgs.size(); ++a) {
      size_t p = next;
      if (AArgs[a].Name.empty()) {
        ++next;
      } else {
        for (p = first; p < ARoutine.Children.size() && Node(ARoutine.Children[p])->Name != AArgs[a].Name; ++p) {
        }
      }
      if (p >= ARoutine.Children.size() || AGiven[p] >= 0) return false;
      AGiven[p] = static_cast<int>(a);
    }
    for (size_t p = first; p < ARoutine.Children.size(); ++p)
      if (AGiven[p] < 0) return false;
    return true;
  }

  // The routine a call names ("P", "S.P", "PKG.P", "S.PKG.P", through synonyms); among a
  // package's overloads the first whose parameters the arguments fit.
  const TNode* Resolve(const std::string& AName, const std::vector<qxoci::TArgument>& AArgs) const {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t dot; (dot = AName.find('.', from)) != std::string::npos; from = dot + 1)
      parts.push_back(AName.substr(from, dot - from));
    parts.push_back(AName.substr(from));
    const std::string schema = SchemaOf(FSession);
    int id = 0;
    std::string sub;
    const auto object = [](const std::string& ASchema, const std::string& AObject) {
      int found = FindObject(ASchema, AObject);
      for (int hops = 0; found && Node(found)->PType == CPTypeSyn && hops < 8; ++hops)
        found = FindObject(Node(found)->TargetSchema, Node(found)->TargetName);
      return found;
    };
    if (parts.size() == 1) {
      id = object(schema, parts[0]);
      if (!id) id = object("PUBLIC", parts[0]);
    } else if (parts.size() == 2) {
      id = object(parts[0], parts[1]);
      if (!id) {
        id = object(schema, parts[0]);
        if (!id) id = object("PUBLIC", parts[0]);
        sub = parts[1];
      }
    } else if (parts.size() == 3) {
      id = object(parts[0], parts[1]);
      sub = parts[2];
    }
    const TNode* n = Node(id);
    if (n == nullptr) return nullptr;
    if (sub.empty()) return IsRoutine(*n) ? n : nullptr;
    if (n->PType != CPTypePkg) return nullptr;
    for (int child : n->Children) {
      const TNode* c = Node(child);
      std::vector<int> given(c->Children.size(), -1);
      if (c->Name == sub && Match(*c, AArgs, given)) return c;
    }
    return nullptr;
  }

  // DBMS_ALERT and DBMS_PIPE; a wait there ends early at a break or when the server goes.
  bool CallServerPackage(const std::string& AName, std::vector<qxoci::TArgument>& AArgs, TValue* AResult,
                         std::string& AError) {
    qxoci::TPackageCall call;
    TServer* server = ServerOf(LiveHandle(FSvc));
    call.Server = server ? Upper(server->Name) : std::string();
    call.Session = FSession;
    call.Service = FSvc;
    call.Db = FSession->Db;
    call.Lock = &FLock;
    call.Interrupted = [stmt = FStmt, session = FSession, svc = FSvc]() -> std::string {
      THandle* s = LiveHandle(svc);
      TServer* on = ServerOf(s);
      if (on == nullptr || on->Gone || LiveHandle(stmt) == nullptr || LiveHandle(session) == nullptr)
        return "ORA-03113: end-of-file on communication channel";
      if (!s->BreakAsked) return std::string();
      s->BreakAsked = false;
      return "ORA-01013: user requested cancel of current operation";
    };
    return qxoci::CallServerPackage(call, AName, AArgs, AResult, AError);
  }

  THandle* FStmt;
  THandle* FSession;
  void* FSvc;
  std::unique_lock<std::recursive_mutex>& FLock;
};

}  // namespace

const char* qxoci_arg_get(void* call, const char* name) {
  auto* c = static_cast<TCall*>(call);
  if (c == nullptr || name == nullptr) return nullptr;
  const std::string path = name;
  if (!path.empty() && path.back() == '#') {
    const TNode* node = nullptr;
    TValue* v = CallValue(*c, path.substr(0, path.size() - 1), &node);
    if (v == nullptr) return nullptr;
    c->Texts.push_back(std::to_string(v->Elements.size()));
    return c->Texts.back().c_str();
  }
  const TNode* node = nullptr;
  TValue* v = CallValue(*c, path, &node);
  if (v == nullptr || v->Null) return nullptr;
  c->Texts.push_back(v->IsBool ? BoolText(*v) : v->Text);
  return c->Texts.back().c_str();
}

int qxoci_arg_set(void* call, const char* name, const char* value) {
  auto* c = static_cast<TCall*>(call);
  if (c == nullptr || name == nullptr) return -1;
  const TNode* node = nullptr;
  const std::string path = name;
  if (!path.empty() && path.back() == '#') {
    // A table's count: elements beyond it go, new ones are NULL.
    TValue* table = CallValue(*c, path.substr(0, path.size() - 1), &node);
    if (table == nullptr || value == nullptr) return -1;
    table->Null = false;
    table->IsTable = true;
    table->Elements.resize(static_cast<size_t>(std::max(0, std::atoi(value))));
    return 0;
  }
  TValue* v = CallValue(*c, path, &node);
  if (v == nullptr) return -1;
  *v = value == nullptr ? TValue() : node->Type == CTypeBoolean ? TValue::OfBool(std::string(value) == "TRUE")
                                                                 : TValue::Of(value);
  return 0;
}

void qxoci_arg_set_error(void* call, const char* text) {
  if (auto* c = static_cast<TCall*>(call)) c->Error = text ? text : "";
}

extern "C" {

sword OCIStmtExecute(void* svchp, void* stmtp, void* errhp, ub4 iters, ub4 rowoff, const void*, void*, ub4 mode) {
  QXOCI_ENTER(OCIStmtExecute, errhp)
  THandle* h = LiveHandle(stmtp);
  if (h == nullptr || h->Type != 4) return OCI_INVALID_HANDLE;
  Detail("iters=" + std::to_string(iters) + " rowoff=" + std::to_string(rowoff) + " mode=" + std::to_string(mode));
  sword status;
  THandle* session = BegunSession(svchp, errhp, status);
  if (session == nullptr) return status;
  h->Svc = svchp;
  h->Executed = true;
  ub2 type = 0;
  std::memcpy(&type, h->Attrs[24].second.data(), sizeof type);
  const double seconds = type == 8 ? SleepSeconds(h->Sql) : -1;
  if (seconds >= 0) return (mode & OCI_DESCRIBE_ONLY) ? OCI_SUCCESS : Sleep(guard_, svchp, seconds, errhp);
  if (!(mode & OCI_DESCRIBE_ONLY)) {
    if (type == 7 && AlterSession(h, session)) return OCI_SUCCESS;
    std::string error;
    if ((type == 5 || type == 6) && qxoci::RunSequenceDdl(session->Db, h->Sql, error))
      return error.empty() ? OCI_SUCCESS : Error(errhp, std::atoi(error.c_str() + 4), error);
    if ((type == 8 || type == 9) && RunBlock(h, session, ServerOf(LiveHandle(svchp)), errhp, status)) {
      if (status == OCI_SUCCESS) SetUB4(h, OCI_ATTR_ROW_COUNT, 1);
      return status;
    }
    if (type == 8 || type == 9) {
      CloseRefCursors(h);
      TBlockHost host(h, session, svchp, guard_);
      std::string error;
      if (!qxoci::RunPlsql(h->Sql, host, error)) {
        const sb4 code = error.compare(0, 4, "ORA-") == 0 ? std::atoi(error.c_str() + 4) : 6550;
        return Error(errhp, code, error);
      }
      // A wait in the block let go of the lock: what it ran on may have gone meanwhile.
      if (LiveHandle(h) == nullptr || LiveHandle(session) == nullptr || session->Db == nullptr) return Gone(errhp);
      SetUB4(h, OCI_ATTR_ROW_COUNT, 1);
      if ((mode & OCI_COMMIT_ON_SUCCESS) && !Finish(session, true, errhp)) return OCI_ERROR;
      return OCI_SUCCESS;
    }
  }
  if (h->Pieces) {
    // Called again for the pieces the run waits for.
    status = type == 1 ? FetchRows(h, iters, errhp) : RunIterations(h, session->Db, rowoff, iters, errhp);
  } else {
    if (h->Cursor) sqlite3_finalize(h->Cursor);
    h->Cursor = nullptr;
    h->RowCount = 0;
    SetUB4(h, OCI_ATTR_ROW_COUNT, 0);
    sqlite3_stmt* cursor = nullptr;
    // A dictionary query a test answered runs its answer.
    const std::string* answer = type == 1 ? qxoci::Answer(h->Sql) : nullptr;
    h->Text = qxoci::ReadStatement(answer ? std::string() : h->Sql, type);
    if (answer) h->Text.Sql = *answer;
    const std::string sql = type == 5 || type == 7 ? SqliteTypes(h->Sql) : h->Text.Sql;
    if (sqlite3_prepare_v2(session->Db, sql.c_str(), -1, &cursor, nullptr) != SQLITE_OK)
      return SqlError(h, session->Db, errhp);
    if (type == 1) DescribeColumns(h, session->Db, cursor);
    // A description runs nothing.
    if (mode & OCI_DESCRIBE_ONLY) {
      sqlite3_finalize(cursor);
      return OCI_SUCCESS;
    }
    if (type != 1 && iters == 0) {
      sqlite3_finalize(cursor);
      return Error(errhp, 24333, "ORA-24333: zero iteration count");
    }
    if (type == 1) BindRow(h, cursor, 0);
    if (h->Text.ForUpdate && (status = LockRows(guard_, h, session, errhp)) != OCI_SUCCESS) {
      sqlite3_finalize(cursor);
      return status;
    }
    // DML opens a transaction, as the server's does; it lasts until a commit or rollback.
    if (type >= 2 && type <= 4 && sqlite3_get_autocommit(session->Db) && !Exec(session, "BEGIN", errhp)) {
      sqlite3_finalize(cursor);
      return OCI_ERROR;
    }
    h->Cursor = cursor;
    status = type == 1 ? FetchRows(h, iters, errhp) : RunIterations(h, session->Db, rowoff, iters, errhp);
  }
  if (status == OCI_NEED_DATA) return status;
  if (type != 1) {
    sqlite3_finalize(h->Cursor);
    h->Cursor = nullptr;
  }
  if (status != OCI_ERROR && (mode & OCI_COMMIT_ON_SUCCESS) && !Finish(session, true, errhp)) return OCI_ERROR;
  return status;
}

sword OCIStmtFetch(void* stmtp, void* errhp, ub4 nrows, ub2 orientation, ub4 mode) {
  QXOCI_ENTER(OCIStmtFetch, errhp)
  THandle* h = LiveHandle(stmtp);
  if (h == nullptr || h->Type != 4) return OCI_INVALID_HANDLE;
  Detail("nrows=" + std::to_string(nrows) + " orientation=" + std::to_string(orientation) +
         " mode=" + std::to_string(mode));
  // No rows asked: the cursor is closed.
  if (nrows == 0) {
    if (h->Cursor) sqlite3_finalize(h->Cursor);
    h->Cursor = nullptr;
    return OCI_SUCCESS;
  }
  return FetchRows(h, nrows, errhp);
}
sword OCIStmtGetPieceInfo(void* stmtp, void* errhp, void** hndlpp, ub4* typep, ub1* in_outp, ub4* iterp, ub4* idxp,
                          ub1* piecep) {
  QXOCI_ENTER(OCIStmtGetPieceInfo, errhp)
  THandle* h = LiveHandle(stmtp);
  if (h == nullptr || h->Type != 4 || !hndlpp || !typep || !in_outp || !iterp || !idxp || !piecep)
    return OCI_INVALID_HANDLE;
  if (h->Pieces == nullptr) return Error(errhp, 24300, "ORA-24300: bad value for mode: no piece is waiting");
  const TPieces& p = *h->Pieces;
  *hndlpp = p.Query ? h->Defines[static_cast<ub4>(p.Areas[p.Current])].Handle : h->Binds[p.Areas[p.Current]].Handle;
  *typep = p.Query ? OCI_HTYPE_DEFINE : OCI_HTYPE_BIND;
  *in_outp = p.Query ? OCI_PARAM_OUT : OCI_PARAM_IN;
  *iterp = p.Iter;
  *idxp = 0;
  *piecep = p.Offset == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE;
  Detail("iter=" + std::to_string(p.Iter) + " piece=" + std::to_string(*piecep));
  return OCI_SUCCESS;
}
sword OCIStmtSetPieceInfo(void* hndlp, ub4 type, void* errhp, const void* bufp, ub4* alenp, ub1 piece,
                          const void* indp, ub2* rcodep) {
  QXOCI_ENTER(OCIStmtSetPieceInfo, errhp)
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr || h->Type != type || (type != OCI_HTYPE_BIND && type != OCI_HTYPE_DEFINE) || h->Parent == nullptr)
    return OCI_INVALID_HANDLE;
  Detail("piece=" + std::to_string(piece) + " alen=" + (alenp ? std::to_string(*alenp) : std::string("null")));
  TPieces* p = h->Parent->Pieces;
  if (p == nullptr) return Error(errhp, 24300, "ORA-24300: bad value for mode: no piece is waiting");
  p->Given = true;
  p->Buff = const_cast<void*>(bufp);
  p->Alen = alenp;
  p->Piece = piece;
  p->Ind = static_cast<sb2*>(const_cast<void*>(indp));
  p->RCode = rcodep;
  return OCI_SUCCESS;
}
sword OCIParamGet(const void* hndlp, ub4 htype, void* errhp, void** parmdpp, ub4 pos) {
  QXOCI_ENTER(OCIParamGet, errhp)
  if (THandle* list = LiveHandle(hndlp); list && list->Load && htype == OCI_DTYPE_PARAM && parmdpp)
    return LoadColumn(list, errhp, parmdpp, pos);
  THandle* stmt = LiveHandle(hndlp);
  if (stmt && stmt->Type == htype && htype == OCI_DTYPE_PARAM && parmdpp) {
    // An entry of a described list.
    Detail("pos=" + std::to_string(pos));
    auto entry = stmt->Params.find(pos);
    if (entry == stmt->Params.end()) return Error(errhp, 24334, "ORA-24334: no descriptor for this position");
    *parmdpp = entry->second;
    return OCI_SUCCESS;
  }
  if (stmt == nullptr || stmt->Type != htype || htype != OCI_HTYPE_STMT || parmdpp == nullptr)
    return OCI_INVALID_HANDLE;
  Detail("pos=" + std::to_string(pos));
  if (!stmt->Executed) return Error(errhp, 24338, "ORA-24338: statement handle not executed");
  if (pos < 1 || pos > stmt->Columns.size())
    return Error(errhp, 24334, "ORA-24334: no descriptor for this position");
  const TColumn& c = stmt->Columns[pos - 1];
  // The statement's descriptor of the position, freed with it.
  THandle*& d = stmt->Params[pos];
  if (LiveHandle(d) == nullptr) d = NewHandle(OCI_DTYPE_PARAM, true, stmt);
  const auto put = [&d](ub4 AAttr, const void* AValue, size_t ASize) {
    d->Attrs[AAttr] = {false, std::string(static_cast<const char*>(AValue), ASize)};
  };
  const ub2 disp = c.Type == 1 || c.Type == 96 ? c.Size : 40;
  put(1, &c.Size, 2);
  put(2, &c.Type, 2);
  put(3, &disp, 2);
  put(5, &c.Precision, 2);
  put(6, &c.Scale, 1);
  put(7, &c.Nullable, 1);
  put(32, &c.Form, 1);
  put(285, &c.CharUsed, 1);
  put(286, &c.CharSize, 2);
  const ub2 charset = c.Form == 2 ? 2000 : c.Form == 1 ? 873 : 0;
  put(31, &charset, 2);
  const std::string name = TextOut(hndlp, c.Name), typeName = TextOut(hndlp, c.TypeName);
  put(4, name.data(), name.size());
  put(8, typeName.data(), typeName.size());
  put(9, "", 0);
  put(10, "", 0);
  *parmdpp = d;
  return OCI_SUCCESS;
}
sword OCIResultSetToStmt(void*, void* errhp) { QXOCI_NOT_BUILT(OCIResultSetToStmt, errhp) }
sword OCIDefineByPos(void* stmtp, void** defnp, void* errhp, ub4 position, void* valuep, sb4 value_sz, ub2 dty,
                     void* indp, ub2* rlenp, ub2* rcodep, ub4 mode) {
  QXOCI_ENTER(OCIDefineByPos, errhp)
  THandle* stmt = LiveHandle(stmtp);
  if (stmt == nullptr || stmt->Type != 4 || defnp == nullptr) return OCI_INVALID_HANDLE;
  Detail("pos=" + std::to_string(position) + " valuep=" + Set(valuep) + " sz=" + std::to_string(value_sz) +
         " dty=" + std::to_string(dty) + " indp=" + Set(indp) + " rlenp=" + Set(rlenp) + " rcodep=" + Set(rcodep) +
         " mode=" + std::to_string(mode));
  THandle* child = ChildOf(stmt, defnp, 6);
  stmt->Defines[position] = TArea{"", position, valuep, value_sz, dty, static_cast<sb2*>(indp), rlenp, child, mode, "", false};
  return OCI_SUCCESS;
}
sword OCIDefineArrayOfStruct(void*, void* errhp, ub4, ub4, ub4, ub4) { QXOCI_NOT_BUILT(OCIDefineArrayOfStruct, errhp) }

namespace {

sword Bind(void* stmtp, void** bindp, void* errhp, const std::string& AWhere, void* valuep, sb4 value_sz, ub2 dty,
           void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode) {
  THandle* stmt = LiveHandle(stmtp);
  if (stmt == nullptr || stmt->Type != 4 || bindp == nullptr) return OCI_INVALID_HANDLE;
  Detail(AWhere + " valuep=" + Set(valuep) + " sz=" + std::to_string(value_sz) + " dty=" + std::to_string(dty) +
         " indp=" + Set(indp) + " alenp=" + Set(alenp) + " rcodep=" + Set(rcodep) + " maxarr=" +
         std::to_string(maxarr_len) + " curelep=" + (curelep ? std::to_string(*curelep) : std::string("null")) +
         " mode=" + std::to_string(mode));
  THandle* child = ChildOf(stmt, bindp, 5);
  TArea area{"", 0, valuep, value_sz, dty, static_cast<sb2*>(indp), alenp, child, mode, "", false, maxarr_len,
             curelep};
  if (AWhere.compare(0, 5, "name=") == 0)
    area.Name = Upper(AWhere.substr(5));
  else
    area.Position = static_cast<ub4>(std::stoul(AWhere.substr(4)));
  // Bound again, through the same handle or a new one for the same placeholder: the new area
  // replaces the old, as a client's last bind of a placeholder is the one that counts.
  stmt->Binds.erase(std::remove_if(stmt->Binds.begin(), stmt->Binds.end(),
                                   [child, &area](const TArea& AOld) {
                                     return AOld.Handle == child ||
                                            (area.Name.empty() ? AOld.Name.empty() && AOld.Position == area.Position
                                                               : AOld.Name == area.Name);
                                   }),
                    stmt->Binds.end());
  stmt->Binds.push_back(area);
  return OCI_SUCCESS;
}

}  // namespace

sword OCIBindByPos(void* stmtp, void** bindp, void* errhp, ub4 position, void* valuep, sb4 value_sz, ub2 dty,
                   void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode) {
  QXOCI_ENTER(OCIBindByPos, errhp)
  return Bind(stmtp, bindp, errhp, "pos=" + std::to_string(position), valuep, value_sz, dty, indp, alenp, rcodep,
              maxarr_len, curelep, mode);
}
sword OCIBindByName(void* stmtp, void** bindp, void* errhp, const OraText* placeholder, sb4 placeh_len, void* valuep,
                    sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep,
                    ub4 mode) {
  QXOCI_ENTER(OCIBindByName, errhp)
  if (placeh_len < 0) return OCI_INVALID_HANDLE;
  return Bind(stmtp, bindp, errhp, "name=" + TextIn(stmtp, placeholder, static_cast<size_t>(placeh_len)), valuep,
              value_sz, dty, indp, alenp, rcodep, maxarr_len, curelep, mode);
}
// The callbacks of a bind: its out callback serves the values DML returns (RETURNING ... INTO);
// the in callback is not called (such a bind sends nothing).
sword OCIBindDynamic(void* bindp, void* errhp, void* ictxp, void* icbfp, void* octxp, void* ocbfp) {
  QXOCI_ENTER(OCIBindDynamic, errhp)
  THandle* bind = LiveHandle(bindp);
  if (bind == nullptr || bind->Type != OCI_HTYPE_BIND || bind->Parent == nullptr) return OCI_INVALID_HANDLE;
  Detail("ictxp=" + Set(ictxp) + " icbfp=" + Set(icbfp) + " octxp=" + Set(octxp) + " ocbfp=" + Set(ocbfp));
  for (TArea& b : bind->Parent->Binds)
    if (b.Handle == bind) {
      b.OutContext = octxp;
      b.OutBind = reinterpret_cast<decltype(b.OutBind)>(ocbfp);
    }
  return OCI_SUCCESS;
}

// ---- LOBs ------------------------------------------------------------------------------------
//
// A locator holds a LOB: a temporary one (its value kept here), a row's (its table, column and
// rowid on the session's connection: reads see the row as the session sees it, writes change it
// in the session's transaction), or a file (a directory alias and a name; aliases are folders a
// test registers). Character LOBs keep UTF-8 and count characters, binary LOBs and files bytes.
// In a client set whose characters differ in width (Oracle numbers those from 800, UTF-16 apart)
// a read's amount out and a write's amount in count bytes, as the client's do; reads deliver whole
// characters in rounds of at most qxoci_set_lob_round bytes, answering OCI_NEED_DATA between them.

}  // extern "C"

namespace {

constexpr ub4 CDTypeLob = 50, CDTypeFile = 56;
constexpr ub1 CLobTypeClob = 2;

struct TLob {
  ub1 Form = 0;  // 0 binary, 1 the database's set, 2 national
  bool File = false;
  bool Temporary = false;
  bool Open = false;
  bool Buffering = false;
  THandle* Session = nullptr;  // a row's: the session holding it
  std::string Table, Column;
  sqlite3_int64 RowId = 0;
  std::string Data;       // a temporary LOB's value
  std::string Dir, Name;  // a file's alias and name
  // A read going on in rounds: its characters (or bytes) in the client's form, and the next one.
  std::vector<std::string> Pending;
  size_t Next = 0;
};

struct TLobState {
  std::map<std::string, std::string> Directories;  // alias (upper case) -> folder
  size_t Round = 0;                                // bytes a read round delivers at most; 0 all
};
TLobState& LobState() {
  static TLobState state;
  return state;
}
void ForgetLobSettings() { LobState() = TLobState(); }

// The iconv name of a client character set; empty for one the stand-in does not convert.
std::string CharsetEncoding(ub2 AId) {
  static const std::map<ub2, const char*> names{
      {1, "ASCII"},       {31, "ISO-8859-1"}, {32, "ISO-8859-2"}, {41, "TIS-620"},  {171, "CP1251"},
      {178, "CP1252"},    {832, "SHIFT_JIS"}, {852, "GBK"},       {871, "UTF-8"},   {873, "UTF-8"},
      {OCI_UTF16ID, "UTF-16LE"}, {2000, "UTF-16LE"}};
  auto it = names.find(AId);
  return it == names.end() ? std::string() : it->second;
}
bool VaryingWidth(ub2 AId) { return AId >= 800 && AId != OCI_UTF16ID && AId != 2000; }
size_t FixedWidth(ub2 AId) { return AId == OCI_UTF16ID || AId == 2000 ? 2 : 1; }

// The set a call names: its own, else the environment's.
ub2 ClientCharset(const void* AHandle, ub2 ACsid) {
  if (ACsid) return ACsid;
  THandle* env = EnvOf(LiveHandle(AHandle));
  if (env) {
    auto it = env->Attrs.find(ATTR_ENV_CHARSET_ID);
    if (it != env->Attrs.end() && it->second.second.size() >= 2) {
      ub2 id = 0;
      std::memcpy(&id, it->second.second.data(), sizeof id);
      if (id) return id;
    }
  }
  return State().NlsCharset;
}

// The set a LOB's data crosses in: the call's, else the environment's (its national one for NCLOBs).
ub2 LobCharset(const void* ASvc, const TLob& ALob, ub2 ACsid) {
  if (ACsid == 0 && ALob.Form == 2) return State().NlsNCharset;
  return ClientCharset(ASvc, ACsid);
}

// Bytes converted with every one taken: false for a character cut or one the set lacks.
bool ConvertWhole(const std::string& AFrom, const std::string& ATo, const std::string& AIn, std::string& AOut) {
  iconv_t cd = iconv_open(ATo.c_str(), AFrom.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  AOut.assign(AIn.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(AIn.data());
  char* to = AOut.data();
  size_t inLeft = AIn.size(), outLeft = AOut.size();
  const size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  AOut.resize(AOut.size() - outLeft);
  return rc != static_cast<size_t>(-1) && inLeft == 0;
}

// A UTF-8 text's characters, each its own bytes.
std::vector<std::string> Utf8Chars(const std::string& AText) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < AText.size();) {
    size_t n = 1;
    while (i + n < AText.size() && (static_cast<unsigned char>(AText[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(AText.substr(i, n));
    i += n;
  }
  return chars;
}
std::vector<std::string> Units(const std::string& AValue, bool AChars) {
  if (AChars) return Utf8Chars(AValue);
  std::vector<std::string> bytes;
  for (char c : AValue) bytes.emplace_back(1, c);
  return bytes;
}
std::string Joined(const std::vector<std::string>& AUnits, size_t AFrom, size_t ACount) {
  std::string out;
  for (size_t i = AFrom; i < AUnits.size() && i < AFrom + ACount; ++i) out += AUnits[i];
  return out;
}

THandle* LobOf(const void* ALocator) {
  THandle* h = LiveHandle(ALocator);
  return h && h->Descriptor && (h->Type == CDTypeLob || h->Type == CDTypeFile) ? h : nullptr;
}

std::string FilePath(const TLob& ALob) {
  auto it = LobState().Directories.find(Upper(ALob.Dir));
  return it == LobState().Directories.end() ? std::string() : it->second + "/" + ALob.Name;
}

// The LOB's value (UTF-8 for character LOBs); false with a record when it cannot be read.
bool LobValue(const TLob& ALob, std::string& AValue, void* AErrHandle) {
  if (ALob.File) {
    std::FILE* f = std::fopen(FilePath(ALob).c_str(), "rb");
    if (f == nullptr) return Error(AErrHandle, 22288, "ORA-22288: file or LOB operation FILEOPEN failed"), false;
    AValue.clear();
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) AValue.append(chunk, n);
    std::fclose(f);
    return true;
  }
  if (ALob.Session == nullptr) {
    AValue = ALob.Data;
    return true;
  }
  if (LiveHandle(ALob.Session) == nullptr || ALob.Session->Db == nullptr)
    return Error(AErrHandle, 1012, "ORA-01012: not logged on"), false;
  const std::string sql = "SELECT \"" + ALob.Column + "\" FROM \"" + ALob.Table + "\" WHERE rowid = ?";
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(ALob.Session->Db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, ALob.RowId);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      found = true;
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
      AValue.assign(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    }
  }
  sqlite3_finalize(stmt);
  if (!found) return Error(AErrHandle, 22922, "ORA-22922: nonexistent LOB value"), false;
  return true;
}

// Stores the LOB's value: a temporary one here, a row's in the session's transaction.
bool SetLobValue(TLob& ALob, const std::string& AValue, void* AErrHandle) {
  if (ALob.File) return Error(AErrHandle, 22286, "ORA-22286: insufficient privileges on file or directory to perform FILEWRITE operation"), false;
  if (ALob.Session == nullptr) {
    ALob.Data = AValue;
    return true;
  }
  if (LiveHandle(ALob.Session) == nullptr || ALob.Session->Db == nullptr)
    return Error(AErrHandle, 1012, "ORA-01012: not logged on"), false;
  if (sqlite3_get_autocommit(ALob.Session->Db) && !Exec(ALob.Session, "BEGIN", AErrHandle)) return false;
  const std::string sql = "UPDATE \"" + ALob.Table + "\" SET \"" + ALob.Column + "\" = ? WHERE rowid = ?";
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(ALob.Session->Db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    if (ALob.Form)
      sqlite3_bind_text(stmt, 1, AValue.data(), static_cast<int>(AValue.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_blob(stmt, 1, AValue.data(), static_cast<int>(AValue.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, ALob.RowId);
    rc = sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return Error(AErrHandle, 3002, "ORA-03002: stand-in SQLite: the LOB's row refused the value"), false;
  return true;
}

bool LobBindValue(const void* ALocator, std::string& AValue, bool& AText) {
  const THandle* h = LobOf(ALocator);
  if (h == nullptr || !h->Lob || !LobValue(*h->Lob, AValue, nullptr)) return false;
  AText = h->Lob->Form != 0;
  return true;
}

bool PutLobBind(void* ALocator, bool AClob, const std::string& AValue) {
  THandle* h = LobOf(ALocator);
  if (h == nullptr) return false;
  if (!h->Lob || h->Lob->Session != nullptr || h->Lob->File) {
    auto own = std::make_shared<TLob>();
    own->Form = AClob ? (h->Lob && h->Lob->Form ? h->Lob->Form : 1) : 0;
    h->Lob = own;
  }
  h->Lob->Data = AValue;
  return true;
}

// The internal LOB a call works on, or the status it fails with.
TLob* IntLob(const void* ALocator, void* AErrHandle, sword& AStatus) {
  THandle* h = LobOf(ALocator);
  AStatus = OCI_INVALID_HANDLE;
  if (h == nullptr) return nullptr;
  if (!h->Lob || h->Lob->File) {
    AStatus = Error(AErrHandle, 22275, "ORA-22275: invalid LOB locator specified");
    return nullptr;
  }
  return h->Lob.get();
}
TLob* AnyLob(const void* ALocator, void* AErrHandle, sword& AStatus) {
  THandle* h = LobOf(ALocator);
  AStatus = OCI_INVALID_HANDLE;
  if (h == nullptr) return nullptr;
  if (!h->Lob) {
    AStatus = Error(AErrHandle, 22275, "ORA-22275: invalid LOB locator specified");
    return nullptr;
  }
  return h->Lob.get();
}

// The value with AUnits written at the 1-based AOffset (a gap filled with blanks or zero bytes).
std::string Spliced(const std::string& AValue, bool AChars, size_t AOffset, const std::vector<std::string>& AUnits) {
  std::vector<std::string> units = Units(AValue, AChars);
  const size_t at = AOffset - 1;
  if (units.size() < at) units.resize(at, std::string(1, AChars ? ' ' : '\0'));
  for (size_t i = 0; i < AUnits.size(); ++i) {
    if (at + i < units.size())
      units[at + i] = AUnits[i];
    else
      units.push_back(AUnits[i]);
  }
  return Joined(units, 0, units.size());
}

// A fetched LOB column: the locator in the define's element names the row (found again by the
// query with rowid first and the same values bound, stepped to the same row) and the column.
void DefineLob(THandle* AStmt, sqlite3_stmt* ACursor, int ACol, ub2 AType, void* AElement) {
  THandle* loc = LobOf(*static_cast<void**>(AElement));
  if (loc == nullptr) return;
  auto lob = std::make_shared<TLob>();
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(ACursor, ACol));
  if (AType == SQLT_BFILEE) {  // "alias/name"
    const std::string value = text ? text : "";
    const size_t slash = value.find('/');
    lob->File = true;
    lob->Dir = value.substr(0, slash);
    lob->Name = slash == std::string::npos ? std::string() : value.substr(slash + 1);
    loc->Lob = lob;
    return;
  }
  const ub1 form = ACol < static_cast<int>(AStmt->Columns.size()) ? AStmt->Columns[static_cast<size_t>(ACol)].Form : 0;
  lob->Form = AType == SQLT_CLOB ? (form ? form : 1) : 0;
  const char* table = sqlite3_column_table_name(ACursor, ACol);
  const char* column = sqlite3_column_origin_name(ACursor, ACol);
  THandle* session = SessionOf(LiveHandle(AStmt->Svc));
  if (table && column && session && session->Db) {
    const std::string sql = std::regex_replace(AStmt->Text.Sql.empty() ? AStmt->Sql : AStmt->Text.Sql,
                                               std::regex(R"(^\s*SELECT\s)", std::regex::icase), "SELECT rowid, ");
    qxoci::TSequencePeek noSequenceStep;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(session->Db, SqliteTypes(sql).c_str(), -1, &rows, nullptr) == SQLITE_OK) {
      BindRow(AStmt, rows, 0);  // the query's own values: "rowid, " adds no marker
      for (ub4 i = 0; i <= AStmt->RowCount && sqlite3_step(rows) == SQLITE_ROW; ++i)
        if (i == AStmt->RowCount) {
          lob->Session = session;
          lob->Table = table;
          lob->Column = column;
          lob->RowId = sqlite3_column_int64(rows, 0);
        }
    }
    sqlite3_finalize(rows);
  }
  if (lob->Session == nullptr) {  // an expression: its value, read only
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(ACursor, ACol));
    lob->Data.assign(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(ACursor, ACol)));
  }
  loc->Lob = lob;
}

// A returned LOB: the row DML changed (by its rowid) and the column returned, as a fetched one.
void ReturnLob(THandle* AStmt, const TArea& AArea, ub4 AIter, const std::string& AColumn, sqlite3_int64 ARowId) {
  THandle* loc = AArea.Value ? LobOf(*reinterpret_cast<void**>(static_cast<char*>(AArea.Value) +
                                                                static_cast<size_t>(AArea.Size) * AIter))
                             : nullptr;
  THandle* session = SessionOf(LiveHandle(AStmt->Svc));
  if (loc == nullptr || session == nullptr) return;
  auto lob = std::make_shared<TLob>();
  THandle* bind = LiveHandle(AArea.Handle);
  auto form = bind ? bind->Attrs.find(32) : AStmt->Attrs.end();
  const bool national = bind && form != bind->Attrs.end() && !form->second.second.empty() && form->second.second[0] == 2;
  lob->Form = AArea.Type == SQLT_CLOB ? (national ? 2 : 1) : 0;
  lob->Session = session;
  lob->Table = AStmt->Text.Table;
  lob->Column = AColumn;
  lob->RowId = ARowId;
  loc->Lob = lob;
}

// EMPTY_BLOB(), EMPTY_CLOB() and BFILENAME(alias, name) in the session's SQL.
void RegisterLobFunctions(sqlite3* ADb) {
  sqlite3_create_function(
      ADb, "EMPTY_BLOB", 0, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int, sqlite3_value**) { sqlite3_result_zeroblob(AContext, 0); }, nullptr, nullptr);
  sqlite3_create_function(
      ADb, "EMPTY_CLOB", 0, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int, sqlite3_value**) { sqlite3_result_text(AContext, "", 0, SQLITE_STATIC); },
      nullptr, nullptr);
  sqlite3_create_function(
      ADb, "BFILENAME", 2, SQLITE_UTF8, nullptr,
      [](sqlite3_context* AContext, int, sqlite3_value** AArgv) {
        const std::string value = std::string(reinterpret_cast<const char*>(sqlite3_value_text(AArgv[0]))) + "/" +
                                  reinterpret_cast<const char*>(sqlite3_value_text(AArgv[1]));
        sqlite3_result_text(AContext, value.c_str(), -1, SQLITE_TRANSIENT);
      },
      nullptr, nullptr);
}

}  // namespace

extern "C" {

void qxoci_set_lob_round(int bytes) {
  std::lock_guard<std::recursive_mutex> lock(State().Lock);
  LobState().Round = bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

int qxoci_add_directory(const char* alias, const char* folder) {
  if (alias == nullptr || folder == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(State().Lock);
  LobState().Directories[Upper(alias)] = folder;
  return 0;
}

int qxoci_temporary_lobs(void) {
  std::lock_guard<std::recursive_mutex> lock(State().Lock);
  int n = 0;
  for (THandle* h : State().Live) n += h->Lob && h->Lob->Temporary;
  return n;
}

sword OCILobAppend(void* svchp, void* errhp, void* dst_locp, void* src_locp) {
  QXOCI_ENTER(OCILobAppend, errhp)
  sword status;
  TLob* dst = IntLob(dst_locp, errhp, status);
  TLob* src = dst ? AnyLob(src_locp, errhp, status) : nullptr;
  if (LiveHandle(svchp) == nullptr || dst == nullptr || src == nullptr) return status;
  std::string a, b;
  if (!LobValue(*dst, a, errhp) || !LobValue(*src, b, errhp)) return OCI_ERROR;
  return SetLobValue(*dst, a + b, errhp) ? OCI_SUCCESS : OCI_ERROR;
}
sword OCILobAssign(void* envhp, void* errhp, const void* src_locp, void** dst_locpp) {
  QXOCI_ENTER(OCILobAssign, errhp)
  THandle* src = LobOf(src_locp);
  THandle* dst = dst_locpp ? LobOf(*dst_locpp) : nullptr;
  if (LiveHandle(envhp) == nullptr || src == nullptr || dst == nullptr || src->Type != dst->Type)
    return OCI_INVALID_HANDLE;
  // A temporary LOB is copied (the copy is a temporary LOB of its own); any other is shared.
  dst->Lob = src->Lob && src->Lob->Temporary ? std::make_shared<TLob>(*src->Lob) : src->Lob;
  return OCI_SUCCESS;
}
sword OCILobCopy(void* svchp, void* errhp, void* dst_locp, void* src_locp, ub4 amount, ub4 dst_offset,
                 ub4 src_offset) {
  QXOCI_ENTER(OCILobCopy, errhp)
  Detail("amount=" + std::to_string(amount) + " dst_offset=" + std::to_string(dst_offset) +
         " src_offset=" + std::to_string(src_offset));
  sword status;
  TLob* dst = IntLob(dst_locp, errhp, status);
  TLob* src = dst ? IntLob(src_locp, errhp, status) : nullptr;
  if (LiveHandle(svchp) == nullptr || dst == nullptr || src == nullptr) return status;
  if (dst_offset < 1 || src_offset < 1) return Error(errhp, 22923, "ORA-22923: amount of data specified in streaming LOB write is 0");
  std::string a, b;
  if (!LobValue(*dst, a, errhp) || !LobValue(*src, b, errhp)) return OCI_ERROR;
  const std::vector<std::string> from = Units(b, src->Form != 0);
  const std::vector<std::string> part(from.begin() + std::min<size_t>(src_offset - 1, from.size()),
                                      from.begin() + std::min<size_t>(src_offset - 1 + size_t{amount}, from.size()));
  return SetLobValue(*dst, Spliced(a, dst->Form != 0, dst_offset, part), errhp) ? OCI_SUCCESS : OCI_ERROR;
}
sword OCILobCharSetForm(void* envhp, void* errhp, const void* locp, ub1* csfrm) {
  QXOCI_ENTER(OCILobCharSetForm, errhp)
  THandle* h = LobOf(locp);
  if (LiveHandle(envhp) == nullptr || h == nullptr || csfrm == nullptr) return OCI_INVALID_HANDLE;
  *csfrm = h->Lob ? h->Lob->Form : 0;
  return OCI_SUCCESS;
}
sword OCILobEnableBuffering(void* svchp, void* errhp, void* locp) {
  QXOCI_ENTER(OCILobEnableBuffering, errhp)
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr) return status;
  lob->Buffering = true;
  return OCI_SUCCESS;
}
sword OCILobDisableBuffering(void* svchp, void* errhp, void* locp) {
  QXOCI_ENTER(OCILobDisableBuffering, errhp)
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr) return status;
  lob->Buffering = false;
  return OCI_SUCCESS;
}
sword OCILobErase(void* svchp, void* errhp, void* locp, ub4* amount, ub4 offset) {
  QXOCI_ENTER(OCILobErase, errhp)
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr || amount == nullptr) return lob ? OCI_INVALID_HANDLE : status;
  std::string value;
  if (!LobValue(*lob, value, errhp)) return OCI_ERROR;
  const size_t length = Units(value, lob->Form != 0).size();
  const size_t n = offset < 1 || offset > length ? 0 : std::min<size_t>(*amount, length - offset + 1);
  const std::vector<std::string> blanks(n, std::string(1, lob->Form ? ' ' : '\0'));
  *amount = static_cast<ub4>(n);
  return n == 0 || SetLobValue(*lob, Spliced(value, lob->Form != 0, offset, blanks), errhp) ? OCI_SUCCESS : OCI_ERROR;
}
sword OCILobFileExists(void* svchp, void* errhp, void* filep, boolean* flag) {
  QXOCI_ENTER(OCILobFileExists, errhp)
  THandle* h = LobOf(filep);
  if (LiveHandle(svchp) == nullptr || h == nullptr || flag == nullptr || !h->Lob || !h->Lob->File)
    return OCI_INVALID_HANDLE;
  if (LobState().Directories.count(Upper(h->Lob->Dir)) == 0)
    return Error(errhp, 22285, "ORA-22285: non-existent directory or file for FILEEXISTS operation");
  std::FILE* f = std::fopen(FilePath(*h->Lob).c_str(), "rb");
  *flag = f != nullptr;
  if (f) std::fclose(f);
  return OCI_SUCCESS;
}
// Each text is written as far as its area holds; its length is reported whole, as a client that
// answers the length it has.
sword OCILobFileGetName(void* envhp, void* errhp, const void* filep, OraText* dir_alias, ub2* d_length,
                        OraText* filename, ub2* f_length) {
  QXOCI_ENTER(OCILobFileGetName, errhp)
  THandle* h = LobOf(filep);
  if (LiveHandle(envhp) == nullptr || h == nullptr || !h->Lob || !h->Lob->File || !d_length || !f_length)
    return OCI_INVALID_HANDLE;
  const std::string dir = TextOut(envhp, h->Lob->Dir), name = TextOut(envhp, h->Lob->Name);
  if (dir_alias) std::memcpy(dir_alias, dir.data(), std::min<size_t>(dir.size(), *d_length));
  if (filename) std::memcpy(filename, name.data(), std::min<size_t>(name.size(), *f_length));
  *d_length = static_cast<ub2>(dir.size());
  *f_length = static_cast<ub2>(name.size());
  return OCI_SUCCESS;
}
sword OCILobFileSetName(void* envhp, void* errhp, void** filepp, const OraText* dir_alias, ub2 d_length,
                        const OraText* filename, ub2 f_length) {
  QXOCI_ENTER(OCILobFileSetName, errhp)
  THandle* h = filepp ? LobOf(*filepp) : nullptr;
  if (LiveHandle(envhp) == nullptr || h == nullptr || h->Type != CDTypeFile) return OCI_INVALID_HANDLE;
  auto lob = std::make_shared<TLob>();
  lob->File = true;
  lob->Dir = TextIn(envhp, dir_alias, d_length);
  lob->Name = TextIn(envhp, filename, f_length);
  Detail("dir=" + lob->Dir + " file=" + lob->Name);
  h->Lob = lob;
  return OCI_SUCCESS;
}
sword OCILobFlushBuffer(void* svchp, void* errhp, void* locp, ub4 flag) {
  QXOCI_ENTER(OCILobFlushBuffer, errhp)
  Detail("flag=" + std::to_string(flag));
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr) return status;
  return lob->Buffering ? OCI_SUCCESS : Error(errhp, 22280, "ORA-22280: no more buffers available for operation");
}
sword OCILobGetLength(void* svchp, void* errhp, void* locp, ub4* lenp) {
  QXOCI_ENTER(OCILobGetLength, errhp)
  sword status;
  TLob* lob = AnyLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr || lenp == nullptr) return lob ? OCI_INVALID_HANDLE : status;
  std::string value;
  if (!LobValue(*lob, value, errhp)) return OCI_ERROR;
  *lenp = static_cast<ub4>(Units(value, lob->Form != 0).size());
  return OCI_SUCCESS;
}
sword OCILobLoadFromFile(void* svchp, void* errhp, void* dst_locp, void* src_filep, ub4 amount, ub4 dst_offset,
                         ub4 src_offset) {
  QXOCI_ENTER(OCILobLoadFromFile, errhp)
  sword status;
  TLob* dst = IntLob(dst_locp, errhp, status);
  TLob* src = dst ? AnyLob(src_filep, errhp, status) : nullptr;
  if (LiveHandle(svchp) == nullptr || dst == nullptr || src == nullptr) return status;
  if (!src->File || dst_offset < 1 || src_offset < 1) return Error(errhp, 22275, "ORA-22275: invalid LOB locator specified");
  if (!src->Open) return Error(errhp, 22289, "ORA-22289: cannot perform FILEREAD operation on an unopened file or LOB");
  std::string a, b;
  if (!LobValue(*dst, a, errhp) || !LobValue(*src, b, errhp)) return OCI_ERROR;
  if (src_offset - 1 + size_t{amount} > b.size())
    return Error(errhp, 22993, "ORA-22993: specified input amount is greater than actual source amount");
  // The file's bytes go in as they are (a character LOB takes them as the database's UTF-8).
  return SetLobValue(*dst, Spliced(a, dst->Form != 0, dst_offset, Units(b.substr(src_offset - 1, amount), dst->Form != 0)), errhp)
             ? OCI_SUCCESS
             : OCI_ERROR;
}
sword OCILobLocatorIsInit(void* envhp, void* errhp, const void* locp, boolean* is_initialized) {
  QXOCI_ENTER(OCILobLocatorIsInit, errhp)
  THandle* h = LobOf(locp);
  if (LiveHandle(envhp) == nullptr || h == nullptr || is_initialized == nullptr) return OCI_INVALID_HANDLE;
  *is_initialized = h->Lob ? 1 : 0;
  return OCI_SUCCESS;
}
sword OCILobRead(void* svchp, void* errhp, void* locp, ub4* amtp, ub4 offset, void* bufp, ub4 bufl, void*, void* cbfp,
                 ub2 csid, ub1 csfrm) {
  QXOCI_ENTER(OCILobRead, errhp)
  sword status;
  TLob* lob = AnyLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr || amtp == nullptr || bufp == nullptr || cbfp != nullptr)
    return lob ? OCI_INVALID_HANDLE : status;
  const bool chars = lob->Form != 0;
  const ub2 set = chars ? LobCharset(svchp, *lob, csid) : 0;
  if (lob->Pending.empty()) {  // a read starts
    Detail("amount=" + std::to_string(*amtp) + " offset=" + std::to_string(offset) + " bufl=" + std::to_string(bufl) +
           " csid=" + std::to_string(csid) + " csfrm=" + std::to_string(csfrm));
    if (lob->File && !lob->Open) return Error(errhp, 22289, "ORA-22289: cannot perform FILEREAD operation on an unopened file or LOB");
    if (chars && csfrm != lob->Form) return Error(errhp, 12704, "ORA-12704: character set mismatch");
    std::string value;
    if (!LobValue(*lob, value, errhp)) return OCI_ERROR;
    const std::vector<std::string> units = Units(value, chars);
    if (offset < 1 || offset > units.size()) {
      *amtp = 0;
      return OCI_NO_DATA;
    }
    const size_t count = *amtp == 0 ? units.size() : std::min<size_t>(*amtp, units.size() - offset + 1);
    for (size_t i = offset - 1; i < offset - 1 + count; ++i) {
      std::string out = units[i];
      if (chars && !ConvertWhole("UTF-8", CharsetEncoding(set), units[i], out)) out = "?";
      lob->Pending.push_back(out);
    }
    lob->Next = 0;
  }
  // Whole characters, as many as the buffer and the round hold (one at least, when it fits).
  const size_t limit = LobState().Round ? std::min<size_t>(bufl, LobState().Round) : bufl;
  size_t bytes = 0, n = 0;
  auto* to = static_cast<char*>(bufp);
  while (lob->Next + n < lob->Pending.size()) {
    const std::string& unit = lob->Pending[lob->Next + n];
    if (bytes + unit.size() > (n == 0 ? bufl : limit)) break;
    std::memcpy(to + bytes, unit.data(), unit.size());
    bytes += unit.size();
    ++n;
  }
  if (n == 0 && lob->Next < lob->Pending.size()) {
    lob->Pending.clear();
    return Error(errhp, 22831, "ORA-22831: Offset or amount is not aligned to the LOB's chunk size");
  }
  lob->Next += n;
  *amtp = static_cast<ub4>(chars && VaryingWidth(set) ? bytes : n);
  if (lob->Next < lob->Pending.size()) return OCI_NEED_DATA;
  lob->Pending.clear();
  return OCI_SUCCESS;
}
sword OCILobTrim(void* svchp, void* errhp, void* locp, ub4 newlen) {
  QXOCI_ENTER(OCILobTrim, errhp)
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr) return status;
  std::string value;
  if (!LobValue(*lob, value, errhp)) return OCI_ERROR;
  const std::vector<std::string> units = Units(value, lob->Form != 0);
  if (newlen > units.size()) return Error(errhp, 22926, "ORA-22926: specified trim length is greater than current LOB value's length");
  return SetLobValue(*lob, Joined(units, 0, newlen), errhp) ? OCI_SUCCESS : OCI_ERROR;
}
// One piece: amtp counts bytes in a set of varying width, else characters (bytes for binary).
sword OCILobWrite(void* svchp, void* errhp, void* locp, ub4* amtp, ub4 offset, void* bufp, ub4 buflen, ub1 piece,
                  void*, void* cbfp, ub2 csid, ub1 csfrm) {
  QXOCI_ENTER(OCILobWrite, errhp)
  sword status;
  TLob* lob = IntLob(locp, errhp, status);
  if (LiveHandle(svchp) == nullptr || lob == nullptr || amtp == nullptr || bufp == nullptr || cbfp != nullptr)
    return lob ? OCI_INVALID_HANDLE : status;
  Detail("amount=" + std::to_string(*amtp) + " offset=" + std::to_string(offset) + " buflen=" + std::to_string(buflen) +
         " piece=" + std::to_string(piece) + " csid=" + std::to_string(csid) + " csfrm=" + std::to_string(csfrm));
  if (piece != 0) return NotBuilt("OCILobWrite in pieces", errhp);
  const bool chars = lob->Form != 0;
  if (chars && csfrm != lob->Form) return Error(errhp, 12704, "ORA-12704: character set mismatch");
  const ub2 set = chars ? LobCharset(svchp, *lob, csid) : 0;
  const size_t bytes = !chars || VaryingWidth(set) ? *amtp : size_t{*amtp} * FixedWidth(set);
  if (offset < 1 || *amtp == 0 || bytes > buflen)
    return Error(errhp, 22923, "ORA-22923: amount of data specified in streaming LOB write is 0");
  std::string text(static_cast<const char*>(bufp), bytes);
  if (chars && !ConvertWhole(CharsetEncoding(set), "UTF-8", std::string(text), text))
    return Error(errhp, 29275, "ORA-29275: partial multibyte character");
  std::string value;
  if (!LobValue(*lob, value, errhp)) return OCI_ERROR;
  const std::vector<std::string> units = Units(text, chars);
  if (!SetLobValue(*lob, Spliced(value, chars, offset, units), errhp)) return OCI_ERROR;
  *amtp = static_cast<ub4>(units.size());
  return OCI_SUCCESS;
}
namespace {
// Opening and closing, of a file or (from 8.1) any LOB; a file opens only when it can be read.
sword SetOpen(void* ASvc, void* AErrHandle, void* ALocator, bool AOpen, bool AFileOnly) {
  sword status;
  TLob* lob = AnyLob(ALocator, AErrHandle, status);
  if (LiveHandle(ASvc) == nullptr || lob == nullptr) return status;
  if (AFileOnly && !lob->File) return Error(AErrHandle, 22275, "ORA-22275: invalid LOB locator specified");
  if (AOpen && lob->Open) return Error(AErrHandle, 22293, "ORA-22293: LOB already opened in the same transaction");
  if (!AOpen && !lob->Open) return Error(AErrHandle, 22289, "ORA-22289: cannot perform operation on an unopened file or LOB");
  if (AOpen && lob->File) {
    std::FILE* f = std::fopen(FilePath(*lob).c_str(), "rb");
    if (f == nullptr) return Error(AErrHandle, 22288, "ORA-22288: file or LOB operation FILEOPEN failed");
    std::fclose(f);
  }
  lob->Open = AOpen;
  return OCI_SUCCESS;
}
sword IsOpen(void* ASvc, void* AErrHandle, void* ALocator, boolean* AFlag) {
  sword status;
  TLob* lob = AnyLob(ALocator, AErrHandle, status);
  if (LiveHandle(ASvc) == nullptr || lob == nullptr || AFlag == nullptr) return lob ? OCI_INVALID_HANDLE : status;
  *AFlag = lob->Open;
  return OCI_SUCCESS;
}
}  // namespace
sword OCILobFileClose(void* svchp, void* errhp, void* filep) {
  QXOCI_ENTER(OCILobFileClose, errhp)
  return SetOpen(svchp, errhp, filep, false, true);
}
sword OCILobFileIsOpen(void* svchp, void* errhp, void* filep, boolean* flag) {
  QXOCI_ENTER(OCILobFileIsOpen, errhp)
  return IsOpen(svchp, errhp, filep, flag);
}
sword OCILobFileOpen(void* svchp, void* errhp, void* filep, ub1 mode) {
  QXOCI_ENTER(OCILobFileOpen, errhp)
  Detail("mode=" + std::to_string(mode));
  return SetOpen(svchp, errhp, filep, true, true);
}
sword OCILobClose(void* svchp, void* errhp, void* locp) {
  QXOCI_ENTER(OCILobClose, errhp)
  return SetOpen(svchp, errhp, locp, false, false);
}
sword OCILobIsOpen(void* svchp, void* errhp, void* locp, boolean* flag) {
  QXOCI_ENTER(OCILobIsOpen, errhp)
  return IsOpen(svchp, errhp, locp, flag);
}
sword OCILobOpen(void* svchp, void* errhp, void* locp, ub1 mode) {
  QXOCI_ENTER(OCILobOpen, errhp)
  Detail("mode=" + std::to_string(mode));
  return SetOpen(svchp, errhp, locp, true, false);
}
sword OCILobCreateTemporary(void* svchp, void* errhp, void* locp, ub2 csid, ub1 csfrm, ub1 lobtype, boolean cache,
                            ub2 duration) {
  QXOCI_ENTER(OCILobCreateTemporary, errhp)
  THandle* h = LobOf(locp);
  if (LiveHandle(svchp) == nullptr || h == nullptr || h->Type != CDTypeLob) return OCI_INVALID_HANDLE;
  Detail("csid=" + std::to_string(csid) + " csfrm=" + std::to_string(csfrm) + " lobtype=" + std::to_string(lobtype) +
         " cache=" + std::to_string(cache) + " duration=" + std::to_string(duration));
  if (TServer* server = ServerOf(LiveHandle(svchp)); server && server->Gone) return Gone(errhp);
  auto lob = std::make_shared<TLob>();
  lob->Temporary = true;
  lob->Form = lobtype == CLobTypeClob ? (csfrm ? csfrm : 1) : 0;
  h->Lob = lob;
  return OCI_SUCCESS;
}
sword OCILobFreeTemporary(void* svchp, void* errhp, void* locp) {
  QXOCI_ENTER(OCILobFreeTemporary, errhp)
  THandle* h = LobOf(locp);
  if (LiveHandle(svchp) == nullptr || h == nullptr || !h->Lob || !h->Lob->Temporary) return OCI_INVALID_HANDLE;
  if (TServer* server = ServerOf(LiveHandle(svchp)); server && server->Gone) return Gone(errhp);
  h->Lob.reset();
  return OCI_SUCCESS;
}
sword OCILobIsTemporary(void* envhp, void* errhp, void* locp, boolean* is_temporary) {
  QXOCI_ENTER(OCILobIsTemporary, errhp)
  THandle* h = LobOf(locp);
  if (LiveHandle(envhp) == nullptr || h == nullptr || is_temporary == nullptr) return OCI_INVALID_HANDLE;
  *is_temporary = h->Lob && h->Lob->Temporary ? 1 : 0;
  return OCI_SUCCESS;
}

// ---- Direct path --------------------------------------------------------------------------------
//
// A load context names a table of the session and its columns (each a parameter of the context's
// column list: name, data type, size); OCIDirPathPrepare checks them against the table. Column
// arrays hold pointers to the caller's values until converted into a stream, which holds the rows
// as values; a stream of the context's buffer size takes rows while its bytes last, answering
// OCI_CONTINUE when full. Loaded streams' rows go into the table at OCIDirPathFinish, in one
// step (none when one fails); OCIDirPathAbort drops them.

}  // extern "C"

namespace {

constexpr ub4 CHTypeDirPathCtx = 14, CHTypeDirPathColumnArray = 15, CHTypeDirPathStream = 16;
constexpr ub4 CDirPathRows = 64;           // rows of a column array
constexpr ub4 CDirPathBuffer = 64 * 1024;  // a stream's bytes when the context sets none
constexpr ub1 CColNull = 1, CColPartial = 2;
constexpr ub4 CAttrCharsetId = 31;

// A converted value: NULL, an integer, a real, a text or bytes.
struct TDirPathValue {
  int Kind = SQLITE_NULL;
  sqlite3_int64 Int = 0;
  double Real = 0;
  std::string Bytes;
};

struct TDirPath {
  // The context: what Prepare found, and the rows loaded so far.
  bool Prepared = false;
  THandle* Session = nullptr;
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<ub2> Types;
  std::vector<ub4> Sizes;
  std::vector<std::vector<TDirPathValue>> Loaded;
  // A column array: each cell's pointer, length and flag, row by row.
  ub4 Rows = 0, Cols = 0;
  std::vector<ub1*> Values;
  std::vector<ub4> Lengths;
  std::vector<ub1> Flags;
  // A stream: its rows and the bytes they take.
  std::vector<std::vector<TDirPathValue>> Converted;
  size_t Used = 0;
  std::string Buffer;  // what BUF_ADDR shows
};

// The attribute AAttr of a handle as a scalar of type T (0 when unset).
template <class T>
T ScalarOf(THandle* AHandle, ub4 AAttr) {
  T value = 0;
  auto it = AHandle->Attrs.find(AAttr);
  if (it != AHandle->Attrs.end()) std::memcpy(&value, it->second.second.data(), std::min(sizeof value, it->second.second.size()));
  return value;
}

// A context, column array or stream of a load; null for any other handle.
THandle* LoadPart(const void* AHandle, ub4 AType) {
  THandle* h = LiveHandle(AHandle);
  return h && !h->Descriptor && h->Type == AType && h->Load ? h : nullptr;
}

// A new context's state and its column list, a parameter descriptor under it.
void NewLoad(THandle* AContext) {
  AContext->Load = std::make_shared<TDirPath>();
  THandle* list = NewHandle(OCI_DTYPE_PARAM, true, AContext);
  list->Load = AContext->Load;
  AContext->Attrs[103] = {true, std::string(reinterpret_cast<const char*>(&list), sizeof list)};
}

// A column array's or stream's state, laid out from its prepared context; false before Prepare.
bool NewLoadPart(THandle* APart, THandle* AContext) {
  if (!AContext->Load->Prepared) return false;
  auto part = std::make_shared<TDirPath>();
  if (APart->Type == CHTypeDirPathColumnArray) {
    part->Rows = CDirPathRows;
    part->Cols = static_cast<ub4>(AContext->Load->Columns.size());
    part->Values.assign(size_t{part->Rows} * part->Cols, nullptr);
    part->Lengths.assign(part->Values.size(), 0);
    part->Flags.assign(part->Values.size(), 0);
    SetUB4(APart, 81, part->Rows);
    const ub2 cols = static_cast<ub2>(part->Cols);
    APart->Attrs[102] = {false, std::string(reinterpret_cast<const char*>(&cols), sizeof cols)};
  } else {
    const ub4 size = ScalarOf<ub4>(AContext, 77);
    part->Buffer.assign(size ? size : CDirPathBuffer, '\0');
    SetUB4(APart, 77, static_cast<ub4>(part->Buffer.size()));
    const char* address = part->Buffer.data();
    APart->Attrs[76] = {true, std::string(reinterpret_cast<const char*>(&address), sizeof address)};
    SetUB4(APart, 83, 0);
  }
  SetUB4(APart, OCI_ATTR_ROW_COUNT, 0);
  APart->Load = part;
  return true;
}

// The column's parameter, made when first asked for (1-based).
sword LoadColumn(THandle* AList, void* AErrHandle, void** AParam, ub4 APos) {
  if (APos < 1 || APos > ScalarOf<ub2>(AList->Parent, 102))
    return Error(AErrHandle, 24334, "ORA-24334: no descriptor for this position");
  THandle*& d = AList->Params[APos];
  if (LiveHandle(d) == nullptr) d = NewHandle(OCI_DTYPE_PARAM, true, AList);
  *AParam = d;
  return OCI_SUCCESS;
}

// One cell as the column's type takes it; false (with a record) for one it cannot.
bool ConvertCell(const TDirPath& ALoad, size_t ACol, const ub1* AData, ub4 ALength, const std::string& AEncoding,
                 TDirPathValue& AValue, void* AErrHandle) {
  const auto bytes = reinterpret_cast<const char*>(AData);
  if (AData == nullptr && ALength > 0) return Error(AErrHandle, 1460, "ORA-01460: a value without data"), false;
  if (ALength > ALoad.Sizes[ACol])
    return Error(AErrHandle, 12899, "ORA-12899: value too large for column \"" + ALoad.Columns[ACol] + "\""), false;
  switch (ALoad.Types[ACol]) {
    case SQLT_INT: case 68:  // SQLT_UIN
      if (ALength != 4 && ALength != 8)
        return Error(AErrHandle, 1460, "ORA-01460: unimplemented or unreasonable conversion requested"), false;
      AValue.Kind = SQLITE_INTEGER;
      if (ALength == 8) {
        std::memcpy(&AValue.Int, AData, 8);
      } else if (ALoad.Types[ACol] == SQLT_INT) {
        int32_t v;
        std::memcpy(&v, AData, 4);
        AValue.Int = v;
      } else {
        uint32_t v;
        std::memcpy(&v, AData, 4);
        AValue.Int = v;
      }
      return true;
    case SQLT_FLT:
      if (ALength != 4 && ALength != 8)
        return Error(AErrHandle, 1460, "ORA-01460: unimplemented or unreasonable conversion requested"), false;
      AValue.Kind = SQLITE_FLOAT;
      if (ALength == 8) {
        std::memcpy(&AValue.Real, AData, 8);
      } else {
        float v;
        std::memcpy(&v, AData, 4);
        AValue.Real = v;
      }
      return true;
    case SQLT_DAT: {
      char text[32];
      if (ALength != 7 || qxoci_date_to_text(AData, text, sizeof text) < 0)
        return Error(AErrHandle, 1858, "ORA-01858: a non-numeric character was found where a numeric was expected"), false;
      AValue.Kind = SQLITE_TEXT;
      AValue.Bytes = text;
      return true;
    }
    case SQLT_BIN:
      AValue.Kind = SQLITE_BLOB;
      AValue.Bytes.assign(bytes, ALength);
      return true;
    default:  // SQLT_CHR
      AValue.Kind = SQLITE_TEXT;
      if (!ConvertWhole(AEncoding, "UTF-8", std::string(bytes, ALength), AValue.Bytes))
        return Error(AErrHandle, 29275, "ORA-29275: partial multibyte character"), false;
      return true;
  }
}

}  // namespace

extern "C" {

sword OCIDirPathPrepare(void* dpctx, void* svchp, void* errhp) {
  QXOCI_ENTER(OCIDirPathPrepare, errhp)
  THandle* ctx = LoadPart(dpctx, CHTypeDirPathCtx);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  sword status;
  THandle* session = BegunSession(svchp, errhp, status);
  if (session == nullptr) return status;
  TDirPath& load = *ctx->Load;
  if (load.Prepared) return Error(errhp, 26001, "ORA-26001: the load is prepared already");
  load.Table = TextAttr(ctx, 4);
  Detail("table=" + load.Table);
  // The table's columns, by upper-case name.
  std::map<std::string, std::string> columns;
  sqlite3_stmt* info = nullptr;
  if (sqlite3_prepare_v2(session->Db, ("PRAGMA table_info(\"" + load.Table + "\")").c_str(), -1, &info, nullptr) == SQLITE_OK)
    while (sqlite3_step(info) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      columns[Upper(name)] = name;
    }
  sqlite3_finalize(info);
  if (columns.empty()) return Error(errhp, 942, "ORA-00942: table or view does not exist");
  THandle* list = AttrHandle(ctx, 103);
  const ub2 count = ScalarOf<ub2>(ctx, 102);
  if (count == 0 || list == nullptr) return Error(errhp, 26003, "ORA-26003: no columns were specified for the load");
  load.Columns.clear();
  load.Types.clear();
  load.Sizes.clear();
  for (ub4 i = 1; i <= count; ++i) {
    THandle* param = LiveHandle(list->Params[i]);
    const std::string name = param ? TextAttr(param, 4) : std::string();
    auto it = columns.find(Upper(name));
    if (it == columns.end()) return Error(errhp, 904, "ORA-00904: \"" + name + "\": invalid identifier");
    load.Columns.push_back(it->second);
    const ub2 type = ScalarOf<ub2>(param, 2);
    load.Types.push_back(type ? type : 1);  // SQLT_CHR
    const ub4 size = ScalarOf<ub4>(param, 1);
    load.Sizes.push_back(size ? size : 4000);
  }
  load.Session = session;
  load.Prepared = true;
  return OCI_SUCCESS;
}

sword OCIDirPathLoadStream(void* dpctx, void* dpstr, void* errhp) {
  QXOCI_ENTER(OCIDirPathLoadStream, errhp)
  THandle* ctx = LoadPart(dpctx, CHTypeDirPathCtx);
  THandle* str = LoadPart(dpstr, CHTypeDirPathStream);
  if (ctx == nullptr || str == nullptr || str->Parent != ctx) return OCI_INVALID_HANDLE;
  if (!ctx->Load->Prepared) return Error(errhp, 26001, "ORA-26001: direct path context is not prepared");
  TDirPath& stream = *str->Load;
  Detail("rows=" + std::to_string(stream.Converted.size()));
  for (auto& row : stream.Converted) ctx->Load->Loaded.push_back(std::move(row));
  stream.Converted.clear();
  SetUB4(str, 83, static_cast<ub4>(stream.Used));
  return OCI_SUCCESS;
}

sword OCIDirPathFinish(void* dpctx, void* errhp) {
  QXOCI_ENTER(OCIDirPathFinish, errhp)
  THandle* ctx = LoadPart(dpctx, CHTypeDirPathCtx);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  TDirPath& load = *ctx->Load;
  if (!load.Prepared) return Error(errhp, 26001, "ORA-26001: direct path context is not prepared");
  if (LiveHandle(load.Session) == nullptr || load.Session->Db == nullptr) return Error(errhp, 1012, "ORA-01012: not logged on");
  std::string sql = "INSERT INTO \"" + load.Table + "\" (", marks;
  for (size_t i = 0; i < load.Columns.size(); ++i) {
    sql += (i ? ", \"" : "\"") + load.Columns[i] + "\"";
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  if (!Exec(load.Session, "SAVEPOINT qxoci_dirpath", errhp)) return OCI_ERROR;
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_prepare_v2(load.Session->Db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (size_t r = 0; ok && r < load.Loaded.size(); ++r) {
    sqlite3_reset(insert);
    for (size_t c = 0; c < load.Loaded[r].size(); ++c) {
      const TDirPathValue& v = load.Loaded[r][c];
      const int index = static_cast<int>(c) + 1;
      if (v.Kind == SQLITE_INTEGER) sqlite3_bind_int64(insert, index, v.Int);
      else if (v.Kind == SQLITE_FLOAT) sqlite3_bind_double(insert, index, v.Real);
      else if (v.Kind == SQLITE_TEXT) sqlite3_bind_text(insert, index, v.Bytes.data(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
      else if (v.Kind == SQLITE_BLOB) sqlite3_bind_blob(insert, index, v.Bytes.data(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(insert, index);
    }
    ok = sqlite3_step(insert) == SQLITE_DONE;
  }
  const std::string message = sqlite3_errmsg(load.Session->Db);
  sqlite3_finalize(insert);
  load.Loaded.clear();
  load.Prepared = false;
  if (!ok) {
    Exec(load.Session, "ROLLBACK TO qxoci_dirpath; RELEASE qxoci_dirpath", nullptr);
    return Error(errhp, 1400, "ORA-01400: cannot insert the loaded rows (stand-in SQLite: " + message + ")");
  }
  return Exec(load.Session, "RELEASE qxoci_dirpath", errhp) ? OCI_SUCCESS : OCI_ERROR;
}

sword OCIDirPathAbort(void* dpctx, void* errhp) {
  QXOCI_ENTER(OCIDirPathAbort, errhp)
  THandle* ctx = LoadPart(dpctx, CHTypeDirPathCtx);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  ctx->Load->Loaded.clear();
  ctx->Load->Prepared = false;
  return OCI_SUCCESS;
}

sword OCIDirPathDataSave(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCIDirPathDataSave, errhp) }
sword OCIDirPathFlushRow(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathFlushRow, errhp) }

namespace {
// The cell of a column array; false for one out of its bounds.
bool CellAt(THandle* AArray, ub4 ARow, ub2 ACol, size_t& AIndex) {
  const TDirPath& a = *AArray->Load;
  if (ARow >= a.Rows || ACol >= a.Cols) return false;
  AIndex = size_t{ARow} * a.Cols + ACol;
  return true;
}
}  // namespace

sword OCIDirPathColArrayEntrySet(void* dpca, void* errhp, ub4 rownum, ub2 colIdx, ub1* cvalp, ub4 clen, ub1 cflg) {
  QXOCI_ENTER(OCIDirPathColArrayEntrySet, errhp)
  THandle* array = LoadPart(dpca, CHTypeDirPathColumnArray);
  size_t cell = 0;
  if (array == nullptr || !CellAt(array, rownum, colIdx, cell)) return OCI_INVALID_HANDLE;
  array->Load->Values[cell] = cvalp;
  array->Load->Lengths[cell] = clen;
  array->Load->Flags[cell] = cflg;
  return OCI_SUCCESS;
}

sword OCIDirPathColArrayEntryGet(void* dpca, void* errhp, ub4 rownum, ub2 colIdx, ub1** cvalpp, ub4* clenp,
                                 ub1* cflgp) {
  QXOCI_ENTER(OCIDirPathColArrayEntryGet, errhp)
  THandle* array = LoadPart(dpca, CHTypeDirPathColumnArray);
  size_t cell = 0;
  if (array == nullptr || !CellAt(array, rownum, colIdx, cell) || !cvalpp || !clenp || !cflgp) return OCI_INVALID_HANDLE;
  *cvalpp = array->Load->Values[cell];
  *clenp = array->Load->Lengths[cell];
  *cflgp = array->Load->Flags[cell];
  return OCI_SUCCESS;
}

sword OCIDirPathColArrayRowGet(void* dpca, void* errhp, ub4 rownum, ub1*** cvalppp, ub4** clenpp, ub1** cflgpp) {
  QXOCI_ENTER(OCIDirPathColArrayRowGet, errhp)
  THandle* array = LoadPart(dpca, CHTypeDirPathColumnArray);
  size_t cell = 0;
  if (array == nullptr || !CellAt(array, rownum, 0, cell) || !cvalppp || !clenpp || !cflgpp) return OCI_INVALID_HANDLE;
  *cvalppp = array->Load->Values.data() + cell;
  *clenpp = array->Load->Lengths.data() + cell;
  *cflgpp = array->Load->Flags.data() + cell;
  return OCI_SUCCESS;
}

sword OCIDirPathColArrayReset(void* dpca, void* errhp) {
  QXOCI_ENTER(OCIDirPathColArrayReset, errhp)
  THandle* array = LoadPart(dpca, CHTypeDirPathColumnArray);
  if (array == nullptr) return OCI_INVALID_HANDLE;
  TDirPath& a = *array->Load;
  std::fill(a.Values.begin(), a.Values.end(), nullptr);
  std::fill(a.Lengths.begin(), a.Lengths.end(), 0);
  std::fill(a.Flags.begin(), a.Flags.end(), 0);
  SetUB4(array, OCI_ATTR_ROW_COUNT, 0);
  return OCI_SUCCESS;
}

// Rows rowoff .. rowcnt - 1 while the stream has room: the column array's ROW_COUNT tells the
// rows converted by this call, its COL_COUNT the column of a row that fails (the call then fails).
sword OCIDirPathColArrayToStream(void* dpca, void* dpctx, void* dpstr, void* errhp, ub4 rowcnt, ub4 rowoff) {
  QXOCI_ENTER(OCIDirPathColArrayToStream, errhp)
  THandle* array = LoadPart(dpca, CHTypeDirPathColumnArray);
  THandle* ctx = LoadPart(dpctx, CHTypeDirPathCtx);
  THandle* str = LoadPart(dpstr, CHTypeDirPathStream);
  if (array == nullptr || ctx == nullptr || str == nullptr || array->Parent != ctx || str->Parent != ctx)
    return OCI_INVALID_HANDLE;
  Detail("rowcnt=" + std::to_string(rowcnt) + " rowoff=" + std::to_string(rowoff));
  const TDirPath& load = *ctx->Load;
  TDirPath& a = *array->Load;
  TDirPath& stream = *str->Load;
  if (!load.Prepared) return Error(errhp, 26001, "ORA-26001: direct path context is not prepared");
  if (rowcnt > a.Rows || rowoff > rowcnt) return OCI_INVALID_HANDLE;
  THandle* env = EnvOf(ctx);
  const ub2 set = ScalarOf<ub2>(ctx, CAttrCharsetId);
  const std::string encoding = set ? CharsetEncoding(set) : env && env->Utf16 ? "UTF-16LE" : "UTF-8";
  ub4 done = 0;
  sword status = OCI_SUCCESS;
  for (ub4 r = rowoff; r < rowcnt; ++r) {
    std::vector<TDirPathValue> row(a.Cols);
    size_t bytes = 0;
    for (ub4 c = 0; c < a.Cols; ++c) {
      const size_t cell = size_t{r} * a.Cols + c;
      bytes += 4 + a.Lengths[cell];
      if (a.Flags[cell] == CColNull) continue;
      if (a.Flags[cell] == CColPartial) {
        SetUB4(array, OCI_ATTR_ROW_COUNT, done);
        return NotBuilt("OCIDirPathColArrayToStream of partial values", errhp);
      }
      if (!ConvertCell(load, c, a.Values[cell], a.Lengths[cell], encoding, row[c], errhp)) {
        const ub2 col = static_cast<ub2>(c);
        array->Attrs[82] = {false, std::string(reinterpret_cast<const char*>(&col), sizeof col)};
        SetUB4(array, OCI_ATTR_ROW_COUNT, done);
        return OCI_ERROR;
      }
    }
    if (stream.Used + bytes > stream.Buffer.size()) {
      if (stream.Converted.empty())
        return Error(errhp, 26052, "ORA-26052: a row does not fit the stream's buffer");
      status = -24200;  // OCI_CONTINUE
      break;
    }
    stream.Used += bytes;
    stream.Converted.push_back(std::move(row));
    ++done;
  }
  SetUB4(array, OCI_ATTR_ROW_COUNT, done);
  SetUB4(str, OCI_ATTR_ROW_COUNT, static_cast<ub4>(stream.Converted.size()));
  return status;
}

sword OCIDirPathStreamReset(void* dpstr, void* errhp) {
  QXOCI_ENTER(OCIDirPathStreamReset, errhp)
  THandle* str = LoadPart(dpstr, CHTypeDirPathStream);
  if (str == nullptr) return OCI_INVALID_HANDLE;
  str->Load->Converted.clear();
  str->Load->Used = 0;
  SetUB4(str, OCI_ATTR_ROW_COUNT, 0);
  SetUB4(str, 83, 0);
  return OCI_SUCCESS;
}

sword OCIDirPathStreamToStream(void*, void*, void*, void* errhp, ub4, ub4) {
  QXOCI_NOT_BUILT(OCIDirPathStreamToStream, errhp)
}

// ---- Date-time and interval ------------------------------------------------------------------

}  // extern "C"

namespace {

// A descriptor of the kinds given, else null (the call then answers OCI_INVALID_HANDLE).
THandle* ValueDescriptor(const void* AHandle, std::initializer_list<ub4> ATypes) {
  THandle* h = LiveHandle(AHandle);
  if (h == nullptr || !h->Descriptor) return nullptr;
  for (ub4 t : ATypes)
    if (h->Type == t) return h;
  return nullptr;
}
constexpr ub4 CDTypeIntervalYM = 62, CDTypeIntervalDS = 63;
const std::initializer_list<ub4> CDateTimeTypes = {65, 66, 67, 68, 69, 70};

}  // namespace

extern "C" {

sword OCIDateTimeGetDate(void* env, void* err, const void* date, sb2* yr, ub1* mnth, ub1* dy) {
  QXOCI_ENTER(OCIDateTimeGetDate, err)
  THandle* h = ValueDescriptor(date, CDateTimeTypes);
  if (h == nullptr || LiveHandle(env) == nullptr || !yr || !mnth || !dy) return OCI_INVALID_HANDLE;
  *yr = static_cast<sb2>(h->Parts[0]);
  *mnth = static_cast<ub1>(h->Parts[1]);
  *dy = static_cast<ub1>(h->Parts[2]);
  return OCI_SUCCESS;
}
sword OCIDateTimeGetTime(void* env, void* err, void* date, ub1* hr, ub1* mm, ub1* ss, ub4* fsec) {
  QXOCI_ENTER(OCIDateTimeGetTime, err)
  THandle* h = ValueDescriptor(date, CDateTimeTypes);
  if (h == nullptr || LiveHandle(env) == nullptr || !hr || !mm || !ss || !fsec) return OCI_INVALID_HANDLE;
  *hr = static_cast<ub1>(h->Parts[3]);
  *mm = static_cast<ub1>(h->Parts[4]);
  *ss = static_cast<ub1>(h->Parts[5]);
  *fsec = static_cast<ub4>(h->Parts[6]);
  return OCI_SUCCESS;
}
// The zone text is "[+|-]hh:mm" (UTF-16LE in a UTF-16 environment); anything else is ORA-01857.
sword OCIDateTimeConstruct(void* env, void* err, void* date, sb2 yr, ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss,
                           ub4 fsec, OraText* tz, size_t tzlen) {
  QXOCI_ENTER(OCIDateTimeConstruct, err)
  THandle* h = ValueDescriptor(date, CDateTimeTypes);
  if (h == nullptr || LiveHandle(env) == nullptr) return OCI_INVALID_HANDLE;
  std::string zone = tz ? std::string(reinterpret_cast<const char*>(tz), tzlen) : std::string();
  if (Utf16Of(env)) zone = Convert("UTF-16LE", "UTF-8", zone.data(), zone.size());
  Detail("zone=" + zone);
  int zh = 0, zm = 0;
  if (!zone.empty()) {
    const bool negative = zone[0] == '-';
    const std::string body = zone[0] == '-' || zone[0] == '+' ? zone.substr(1) : zone;
    if (body.size() != 5 || body[2] != ':' || !isdigit(body[0]) || !isdigit(body[1]) || !isdigit(body[3]) ||
        !isdigit(body[4]))
      return Error(err, 1857, "ORA-01857: not a valid time zone");
    zh = std::stoi(body.substr(0, 2));
    zm = std::stoi(body.substr(3, 2));
    if (zh > 14 || zm > 59) return Error(err, 1874, "ORA-01874: time zone hour must be between -15 and 15");
    if (negative) {
      zh = -zh;
      zm = -zm;
    }
  }
  if (mnth < 1 || mnth > 12 || dy < 1 || dy > 31 || hr > 23 || mm > 59 || ss > 59 || fsec > 999999999)
    return Error(err, 1858, "ORA-01858: a non-numeric character was found where a numeric was expected");
  const sb4 parts[9] = {yr, mnth, dy, hr, mm, ss, static_cast<sb4>(fsec), zh, zm};
  std::copy(parts, parts + 9, h->Parts);
  return OCI_SUCCESS;
}
sword OCIDateTimeGetTimeZoneOffset(void* env, void* err, const void* date, sb1* hour, sb1* min) {
  QXOCI_ENTER(OCIDateTimeGetTimeZoneOffset, err)
  THandle* h = ValueDescriptor(date, CDateTimeTypes);
  if (h == nullptr || LiveHandle(env) == nullptr || !hour || !min) return OCI_INVALID_HANDLE;
  *hour = static_cast<sb1>(h->Parts[7]);
  *min = static_cast<sb1>(h->Parts[8]);
  return OCI_SUCCESS;
}
sword OCIDateTimeAssign(void* env, void* err, const void* from, void* to) {
  QXOCI_ENTER(OCIDateTimeAssign, err)
  THandle* a = ValueDescriptor(from, CDateTimeTypes);
  THandle* b = ValueDescriptor(to, CDateTimeTypes);
  if (a == nullptr || b == nullptr || LiveHandle(env) == nullptr) return OCI_INVALID_HANDLE;
  std::copy(a->Parts, a->Parts + 9, b->Parts);
  return OCI_SUCCESS;
}
sword OCIIntervalAssign(void* env, void* err, const void* ininter, void* outinter) {
  QXOCI_ENTER(OCIIntervalAssign, err)
  THandle* a = ValueDescriptor(ininter, {CDTypeIntervalYM, CDTypeIntervalDS});
  THandle* b = ValueDescriptor(outinter, {CDTypeIntervalYM, CDTypeIntervalDS});
  if (a == nullptr || b == nullptr || a->Type != b->Type || LiveHandle(env) == nullptr) return OCI_INVALID_HANDLE;
  std::copy(a->Parts, a->Parts + 9, b->Parts);
  return OCI_SUCCESS;
}
sword OCIIntervalCheck(void*, void* err, const void*, ub4*) { QXOCI_NOT_BUILT(OCIIntervalCheck, err) }
sword OCIIntervalSetYearMonth(void* env, void* err, sb4 yr, sb4 mnth, void* result) {
  QXOCI_ENTER(OCIIntervalSetYearMonth, err)
  THandle* h = ValueDescriptor(result, {CDTypeIntervalYM});
  if (h == nullptr || LiveHandle(env) == nullptr) return OCI_INVALID_HANDLE;
  if ((yr < 0 && mnth > 0) || (yr > 0 && mnth < 0) || mnth > 11 || mnth < -11)
    return Error(err, 1873, "ORA-01873: the leading precision of the interval is too small");
  std::fill(h->Parts, h->Parts + 9, 0);
  h->Parts[0] = yr;
  h->Parts[1] = mnth;
  return OCI_SUCCESS;
}
sword OCIIntervalGetYearMonth(void* env, void* err, sb4* yr, sb4* mnth, const void* result) {
  QXOCI_ENTER(OCIIntervalGetYearMonth, err)
  THandle* h = ValueDescriptor(result, {CDTypeIntervalYM});
  if (h == nullptr || LiveHandle(env) == nullptr || !yr || !mnth) return OCI_INVALID_HANDLE;
  *yr = h->Parts[0];
  *mnth = h->Parts[1];
  return OCI_SUCCESS;
}
sword OCIIntervalSetDaySecond(void* env, void* err, sb4 dy, sb4 hr, sb4 mm, sb4 ss, sb4 fsec, void* result) {
  QXOCI_ENTER(OCIIntervalSetDaySecond, err)
  THandle* h = ValueDescriptor(result, {CDTypeIntervalDS});
  if (h == nullptr || LiveHandle(env) == nullptr) return OCI_INVALID_HANDLE;
  const sb4 parts[5] = {dy, hr, mm, ss, fsec};
  bool negative = false, positive = false;
  for (sb4 p : parts) {
    negative = negative || p < 0;
    positive = positive || p > 0;
  }
  if ((negative && positive) || hr > 23 || hr < -23 || mm > 59 || mm < -59 || ss > 59 || ss < -59 ||
      fsec > 999999999 || fsec < -999999999)
    return Error(err, 1873, "ORA-01873: the leading precision of the interval is too small");
  std::fill(h->Parts, h->Parts + 9, 0);
  std::copy(parts, parts + 5, h->Parts + 2);
  return OCI_SUCCESS;
}
sword OCIIntervalGetDaySecond(void* env, void* err, sb4* dy, sb4* hr, sb4* mm, sb4* ss, sb4* fsec,
                              const void* result) {
  QXOCI_ENTER(OCIIntervalGetDaySecond, err)
  THandle* h = ValueDescriptor(result, {CDTypeIntervalDS});
  if (h == nullptr || LiveHandle(env) == nullptr || !dy || !hr || !mm || !ss || !fsec) return OCI_INVALID_HANDLE;
  *dy = h->Parts[2];
  *hr = h->Parts[3];
  *mm = h->Parts[4];
  *ss = h->Parts[5];
  *fsec = h->Parts[6];
  return OCI_SUCCESS;
}

}  // extern "C"
