// The stand-in OCI client: every entry the driver's loader binds, exported under its own name, with
// the skeleton of the client's behaviour: environments, handles and descriptors (counted while
// alive), their attributes, error records, injected failures and a call log. Entries not built yet
// answer OCI_ERROR with a record saying so.
//
// Its declarations are its own, written from the vendor's public documentation apart from the
// driver's (Source/drivers/oracle/uQXPhysOracleCli.h): a constant wrong on one side shows as a
// refused call. Handles are C++ objects behind the opaque pointers; one lock guards all state.
//
// Builds: QX_WITHOUT_PING leaves out OCIPing (a client that lacks an entry of its version);
// QX_WITHOUT_CLIENT_VERSION leaves out OCIClientVersion (a client older than 10.2, whose version
// only its file name tells).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oci_standin.h"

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

constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;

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

// One handle or descriptor. An attribute set with a size keeps those bytes; one set with size 0
// (a handle or pointer, as the client takes them) keeps the pointer itself.
struct THandle {
  ub4 Type = 0;
  bool Descriptor = false;
  THandle* Parent = nullptr;
  std::map<ub4, std::pair<bool, std::string>> Attrs;  // attribute -> (is a pointer, bytes)
  std::vector<std::pair<sb4, std::string>> Errors;     // the records of the last call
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
  std::vector<std::string> Calls;
  std::vector<TInjection> Injections;
  int Version[5] = {11, 2, 0, 4, 0};
  std::string VersionText;
  std::map<std::string, std::string> EnvironmentAtLoad;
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
  s.Live.erase(AHandle);
  delete AHandle;
}

// Logs the call, clears the records of its error handle and answers an injected status when one
// falls due (its records then on that handle).
bool Enter(const char* AEntry, void* AErrHandle, sword& AStatus) {
  TState& s = State();
  s.Calls.emplace_back(AEntry);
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

sword NotBuilt(const char* AEntry, void* AErrHandle) {
  if (THandle* err = LiveHandle(AErrHandle))
    err->Errors.emplace_back(CNotBuiltCode, "ORA-03001: unimplemented feature: " + std::string(AEntry) +
                                                " is not built in the Quonix OCI stand-in");
  return OCI_ERROR;
}

}  // namespace

// Every entry starts here: the lock, the log, an injected status.
#define QXOCI_ENTER(AEntry, AErr)                        \
  std::lock_guard<std::recursive_mutex> guard_(State().Lock); \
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
  s.Injections.clear();
  qxoci_set_client_version(11, 2, 0, 4, 0);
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
    inj.Records.emplace_back(std::atoi(line.substr(0, bar).c_str()),
                             bar == std::string::npos ? std::string() : line.substr(bar + 1));
  }
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  s.Injections.push_back(std::move(inj));
  return 0;
}

int qxoci_call_count(void) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  return static_cast<int>(State().Calls.size());
}

const char* qxoci_call_name(int index) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  const auto& calls = State().Calls;
  return index >= 0 && static_cast<size_t>(index) < calls.size() ? calls[static_cast<size_t>(index)].c_str() : nullptr;
}

int qxoci_calls_of(const char* entry) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  int n = 0;
  for (const std::string& c : State().Calls) n += c == entry;
  return n;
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

sword OCIEnvCreate(void** envhpp, ub4, void*, TMalloc, TRealloc, TFree, size_t, void**) {
  QXOCI_ENTER(OCIEnvCreate, nullptr)
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  *envhpp = NewHandle(OCI_HTYPE_ENV, false, nullptr);
  return OCI_SUCCESS;
}

sword OCIEnvNlsCreate(void** envhpp, ub4, void*, TMalloc, TRealloc, TFree, size_t, void**, ub2, ub2) {
  QXOCI_ENTER(OCIEnvNlsCreate, nullptr)
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  *envhpp = NewHandle(OCI_HTYPE_ENV, false, nullptr);
  return OCI_SUCCESS;
}

ub2 OCINlsCharSetNameToId(void*, const OraText*) {
  std::lock_guard<std::recursive_mutex> g(State().Lock);
  State().Calls.emplace_back("OCINlsCharSetNameToId");
  return 0;  // not built yet: no name is known
}

sword OCINlsCharSetIdToName(void*, OraText*, size_t, ub2) { QXOCI_NOT_BUILT(OCINlsCharSetIdToName, nullptr) }
sword OCINlsEnvironmentVariableGet(void*, size_t, ub2, ub2, size_t*) {
  QXOCI_NOT_BUILT(OCINlsEnvironmentVariableGet, nullptr)
}

#ifndef QX_WITHOUT_CLIENT_VERSION
void OCIClientVersion(sword* major, sword* minor, sword* update, sword* patch, sword* port) {
  TState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  s.Calls.emplace_back("OCIClientVersion");
  sword* out[5] = {major, minor, update, patch, port};
  for (int i = 0; i < 5; ++i)
    if (out[i]) *out[i] = s.Version[i];
}
#endif

// ---- Handles, descriptors, attributes, errors ---------------------------------------------------

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t, void**) {
  QXOCI_ENTER(OCIHandleAlloc, nullptr)
  THandle* parent = LiveHandle(parenth);
  if (parent == nullptr || parent->Type != OCI_HTYPE_ENV || hndlpp == nullptr || type == OCI_HTYPE_ENV ||
      HandleTypes().count(type) == 0)
    return OCI_INVALID_HANDLE;
  *hndlpp = NewHandle(type, false, parent);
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
  if (size == 0)
    h->Attrs[attrtype] = {true, std::string(reinterpret_cast<const char*>(&attributep), sizeof attributep)};
  else
    h->Attrs[attrtype] = {false, std::string(static_cast<const char*>(attributep), size)};
  return OCI_SUCCESS;
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype, void* errhp) {
  QXOCI_ENTER(OCIAttrGet, errhp)
  THandle* h = LiveHandle(trgthndlp);
  if (h == nullptr || h->Type != trghndltyp || attributep == nullptr) return OCI_INVALID_HANDLE;
  auto it = h->Attrs.find(attrtype);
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
  THandle* h = LiveHandle(hndlp);
  if (h == nullptr || h->Type != type || (type != OCI_HTYPE_ERROR && type != OCI_HTYPE_ENV)) return OCI_INVALID_HANDLE;
  if (recordno < 1 || recordno > h->Errors.size()) return OCI_NO_DATA;
  const auto& record = h->Errors[recordno - 1];
  if (errcodep) *errcodep = record.first;
  if (sqlstate) std::memcpy(sqlstate, "HY000", 6);
  if (bufp && bufsiz > 0) {
    const size_t n = std::min<size_t>(record.second.size(), bufsiz - 1);
    std::memcpy(bufp, record.second.data(), n);
    bufp[n] = 0;
  }
  return OCI_SUCCESS;
}

// ---- Server, session, transaction --------------------------------------------------------------

sword OCIServerVersion(void* hndlp, void* errhp, OraText* bufp, ub4 bufsz, ub1) {
  QXOCI_ENTER(OCIServerVersion, errhp)
  if (LiveHandle(hndlp) == nullptr) return OCI_INVALID_HANDLE;
  if (bufp && bufsz > 0) std::snprintf(reinterpret_cast<char*>(bufp), bufsz, "%s", qxoci_version_text());
  return OCI_SUCCESS;
}

sword OCIBreak(void* hndlp, void* errhp) {
  QXOCI_ENTER(OCIBreak, errhp)
  return LiveHandle(hndlp) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

sword OCIReset(void* hndlp, void* errhp) {
  QXOCI_ENTER(OCIReset, errhp)
  return LiveHandle(hndlp) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

sword OCIServerAttach(void*, void* errhp, const OraText*, sb4, ub4) { QXOCI_NOT_BUILT(OCIServerAttach, errhp) }
sword OCIServerDetach(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCIServerDetach, errhp) }
#ifndef QX_WITHOUT_PING
sword OCIPing(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCIPing, errhp) }
#endif
sword OCISessionBegin(void*, void* errhp, void*, ub4, ub4) { QXOCI_NOT_BUILT(OCISessionBegin, errhp) }
sword OCISessionEnd(void*, void* errhp, void*, ub4) { QXOCI_NOT_BUILT(OCISessionEnd, errhp) }
sword OCIPasswordChange(void*, void* errhp, const OraText*, ub4, const OraText*, ub4, const OraText*, ub4, ub4) {
  QXOCI_NOT_BUILT(OCIPasswordChange, errhp)
}
sword OCITransStart(void*, void* errhp, uword, ub4) { QXOCI_NOT_BUILT(OCITransStart, errhp) }
sword OCITransCommit(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCITransCommit, errhp) }
sword OCITransRollback(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCITransRollback, errhp) }
sword OCITransDetach(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCITransDetach, errhp) }
sword OCITransPrepare(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCITransPrepare, errhp) }
sword OCITransForget(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCITransForget, errhp) }

// ---- Statements ------------------------------------------------------------------------------

sword OCIStmtPrepare(void*, void* errhp, const OraText*, ub4, ub4, ub4) { QXOCI_NOT_BUILT(OCIStmtPrepare, errhp) }
sword OCIStmtExecute(void*, void*, void* errhp, ub4, ub4, const void*, void*, ub4) {
  QXOCI_NOT_BUILT(OCIStmtExecute, errhp)
}
sword OCIStmtFetch(void*, void* errhp, ub4, ub2, ub4) { QXOCI_NOT_BUILT(OCIStmtFetch, errhp) }
sword OCIStmtGetPieceInfo(void*, void* errhp, void**, ub4*, ub1*, ub4*, ub4*, ub1*) {
  QXOCI_NOT_BUILT(OCIStmtGetPieceInfo, errhp)
}
sword OCIStmtSetPieceInfo(void*, ub4, void* errhp, const void*, ub4*, ub1, const void*, ub2*) {
  QXOCI_NOT_BUILT(OCIStmtSetPieceInfo, errhp)
}
sword OCIParamGet(const void*, ub4, void* errhp, void**, ub4) { QXOCI_NOT_BUILT(OCIParamGet, errhp) }
sword OCIResultSetToStmt(void*, void* errhp) { QXOCI_NOT_BUILT(OCIResultSetToStmt, errhp) }
sword OCIDefineByPos(void*, void**, void* errhp, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4) {
  QXOCI_NOT_BUILT(OCIDefineByPos, errhp)
}
sword OCIDefineArrayOfStruct(void*, void* errhp, ub4, ub4, ub4, ub4) { QXOCI_NOT_BUILT(OCIDefineArrayOfStruct, errhp) }
sword OCIBindByPos(void*, void**, void* errhp, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4, ub4*, ub4) {
  QXOCI_NOT_BUILT(OCIBindByPos, errhp)
}
sword OCIBindByName(void*, void**, void* errhp, const OraText*, sb4, void*, sb4, ub2, void*, ub2*, ub2*, ub4, ub4*,
                    ub4) {
  QXOCI_NOT_BUILT(OCIBindByName, errhp)
}
sword OCIBindDynamic(void*, void* errhp, void*, void*, void*, void*) { QXOCI_NOT_BUILT(OCIBindDynamic, errhp) }

// ---- LOBs ------------------------------------------------------------------------------------

sword OCILobAppend(void*, void* errhp, void*, void*) { QXOCI_NOT_BUILT(OCILobAppend, errhp) }
sword OCILobAssign(void*, void* errhp, const void*, void**) { QXOCI_NOT_BUILT(OCILobAssign, errhp) }
sword OCILobCopy(void*, void* errhp, void*, void*, ub4, ub4, ub4) { QXOCI_NOT_BUILT(OCILobCopy, errhp) }
sword OCILobCharSetForm(void*, void* errhp, const void*, ub1*) { QXOCI_NOT_BUILT(OCILobCharSetForm, errhp) }
sword OCILobEnableBuffering(void*, void* errhp, void*) { QXOCI_NOT_BUILT(OCILobEnableBuffering, errhp) }
sword OCILobDisableBuffering(void*, void* errhp, void*) { QXOCI_NOT_BUILT(OCILobDisableBuffering, errhp) }
sword OCILobErase(void*, void* errhp, void*, ub4*, ub4) { QXOCI_NOT_BUILT(OCILobErase, errhp) }
sword OCILobFileExists(void*, void* errhp, void*, boolean*) { QXOCI_NOT_BUILT(OCILobFileExists, errhp) }
sword OCILobFileGetName(void*, void* errhp, const void*, OraText*, ub2*, OraText*, ub2*) {
  QXOCI_NOT_BUILT(OCILobFileGetName, errhp)
}
sword OCILobFileSetName(void*, void* errhp, void**, const OraText*, ub2, const OraText*, ub2) {
  QXOCI_NOT_BUILT(OCILobFileSetName, errhp)
}
sword OCILobFlushBuffer(void*, void* errhp, void*, ub4) { QXOCI_NOT_BUILT(OCILobFlushBuffer, errhp) }
sword OCILobGetLength(void*, void* errhp, void*, ub4*) { QXOCI_NOT_BUILT(OCILobGetLength, errhp) }
sword OCILobLoadFromFile(void*, void* errhp, void*, void*, ub4, ub4, ub4) { QXOCI_NOT_BUILT(OCILobLoadFromFile, errhp) }
sword OCILobLocatorIsInit(void*, void* errhp, const void*, boolean*) { QXOCI_NOT_BUILT(OCILobLocatorIsInit, errhp) }
sword OCILobRead(void*, void* errhp, void*, ub4*, ub4, void*, ub4, void*, void*, ub2, ub1) {
  QXOCI_NOT_BUILT(OCILobRead, errhp)
}
sword OCILobTrim(void*, void* errhp, void*, ub4) { QXOCI_NOT_BUILT(OCILobTrim, errhp) }
sword OCILobWrite(void*, void* errhp, void*, ub4*, ub4, void*, ub4, ub1, void*, void*, ub2, ub1) {
  QXOCI_NOT_BUILT(OCILobWrite, errhp)
}
sword OCILobFileClose(void*, void* errhp, void*) { QXOCI_NOT_BUILT(OCILobFileClose, errhp) }
sword OCILobFileIsOpen(void*, void* errhp, void*, boolean*) { QXOCI_NOT_BUILT(OCILobFileIsOpen, errhp) }
sword OCILobFileOpen(void*, void* errhp, void*, ub1) { QXOCI_NOT_BUILT(OCILobFileOpen, errhp) }
sword OCILobClose(void*, void* errhp, void*) { QXOCI_NOT_BUILT(OCILobClose, errhp) }
sword OCILobIsOpen(void*, void* errhp, void*, boolean*) { QXOCI_NOT_BUILT(OCILobIsOpen, errhp) }
sword OCILobOpen(void*, void* errhp, void*, ub1) { QXOCI_NOT_BUILT(OCILobOpen, errhp) }
sword OCILobCreateTemporary(void*, void* errhp, void*, ub2, ub1, ub1, boolean, ub2) {
  QXOCI_NOT_BUILT(OCILobCreateTemporary, errhp)
}
sword OCILobFreeTemporary(void*, void* errhp, void*) { QXOCI_NOT_BUILT(OCILobFreeTemporary, errhp) }
sword OCILobIsTemporary(void*, void* errhp, void*, boolean*) { QXOCI_NOT_BUILT(OCILobIsTemporary, errhp) }

// ---- Describe, direct path -------------------------------------------------------------------

sword OCIDescribeAny(void*, void* errhp, void*, ub4, ub1, ub1, ub1, void*) { QXOCI_NOT_BUILT(OCIDescribeAny, errhp) }
sword OCIDirPathAbort(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathAbort, errhp) }
sword OCIDirPathDataSave(void*, void* errhp, ub4) { QXOCI_NOT_BUILT(OCIDirPathDataSave, errhp) }
sword OCIDirPathFinish(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathFinish, errhp) }
sword OCIDirPathFlushRow(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathFlushRow, errhp) }
sword OCIDirPathPrepare(void*, void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathPrepare, errhp) }
sword OCIDirPathLoadStream(void*, void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathLoadStream, errhp) }
sword OCIDirPathColArrayEntryGet(void*, void* errhp, ub4, ub2, ub1**, ub4*, ub1*) {
  QXOCI_NOT_BUILT(OCIDirPathColArrayEntryGet, errhp)
}
sword OCIDirPathColArrayEntrySet(void*, void* errhp, ub4, ub2, ub1*, ub4, ub1) {
  QXOCI_NOT_BUILT(OCIDirPathColArrayEntrySet, errhp)
}
sword OCIDirPathColArrayRowGet(void*, void* errhp, ub4, ub1***, ub4**, ub1**) {
  QXOCI_NOT_BUILT(OCIDirPathColArrayRowGet, errhp)
}
sword OCIDirPathColArrayReset(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathColArrayReset, errhp) }
sword OCIDirPathColArrayToStream(void*, void*, void*, void* errhp, ub4, ub4) {
  QXOCI_NOT_BUILT(OCIDirPathColArrayToStream, errhp)
}
sword OCIDirPathStreamReset(void*, void* errhp) { QXOCI_NOT_BUILT(OCIDirPathStreamReset, errhp) }
sword OCIDirPathStreamToStream(void*, void*, void*, void* errhp, ub4, ub4) {
  QXOCI_NOT_BUILT(OCIDirPathStreamToStream, errhp)
}

// ---- Date-time and interval ------------------------------------------------------------------

sword OCIDateTimeGetDate(void*, void* err, const void*, sb2*, ub1*, ub1*) { QXOCI_NOT_BUILT(OCIDateTimeGetDate, err) }
sword OCIDateTimeGetTime(void*, void* err, void*, ub1*, ub1*, ub1*, ub4*) { QXOCI_NOT_BUILT(OCIDateTimeGetTime, err) }
sword OCIDateTimeConstruct(void*, void* err, void*, sb2, ub1, ub1, ub1, ub1, ub1, ub4, OraText*, size_t) {
  QXOCI_NOT_BUILT(OCIDateTimeConstruct, err)
}
sword OCIDateTimeGetTimeZoneOffset(void*, void* err, const void*, sb1*, sb1*) {
  QXOCI_NOT_BUILT(OCIDateTimeGetTimeZoneOffset, err)
}
sword OCIDateTimeAssign(void*, void* err, const void*, void*) { QXOCI_NOT_BUILT(OCIDateTimeAssign, err) }
sword OCIIntervalAssign(void*, void* err, const void*, void*) { QXOCI_NOT_BUILT(OCIIntervalAssign, err) }
sword OCIIntervalCheck(void*, void* err, const void*, ub4*) { QXOCI_NOT_BUILT(OCIIntervalCheck, err) }
sword OCIIntervalSetYearMonth(void*, void* err, sb4, sb4, void*) { QXOCI_NOT_BUILT(OCIIntervalSetYearMonth, err) }
sword OCIIntervalGetYearMonth(void*, void* err, sb4*, sb4*, const void*) {
  QXOCI_NOT_BUILT(OCIIntervalGetYearMonth, err)
}
sword OCIIntervalSetDaySecond(void*, void* err, sb4, sb4, sb4, sb4, sb4, void*) {
  QXOCI_NOT_BUILT(OCIIntervalSetDaySecond, err)
}
sword OCIIntervalGetDaySecond(void*, void* err, sb4*, sb4*, sb4*, sb4*, sb4*, const void*) {
  QXOCI_NOT_BUILT(OCIIntervalGetDaySecond, err)
}

}  // extern "C"
