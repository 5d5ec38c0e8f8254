// What the OCI loader's tests share: an in-memory registry in place of the machine's, the Oracle
// environment variables saved and cleared for a test, folders laid out as Instant Clients and
// Oracle homes around the stand-in client, and the stand-in's controls in the instance the loader
// opens.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RtlOS.h"
#include "RtlString.h"
#include "oci_standin.h"
#include "uQXPhysOracleWrapper.h"
#include "uQXTestCode_fixture.h"
#include "uQXTestTempFolder_fixture.h"

namespace QuonixTest {

// AText from the encoding AFrom into ATo, as iconv names them.
inline std::string QXTestConverted(const char* AFrom, const char* ATo, const std::string& AText) {
  iconv_t cd = iconv_open(ATo, AFrom);
  std::string out(AText.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(AText.data());
  char* to = out.data();
  size_t inLeft = AText.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
// Bytes as upper-case hexadecimal digits.
inline std::string QXTestHex(const std::string& ABytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ABytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

using namespace Quonix;
namespace fs = std::filesystem;

// Keys by their path, values by their name, both without regard to case, as the machine's
// registry compares them.
class TOCIFakeRegistry : public TOCIRegistry {
 public:
  TOCIFakeRegistry& Set(const String& AKey, const String& AName, const String& AValue) {
    FKeys[UpperCase(AKey)].Name = AKey;
    FKeys[UpperCase(AKey)].Values[UpperCase(AName)] = AValue;
    return *this;
  }
  TOCIFakeRegistry& Key(const String& AKey) {
    FKeys[UpperCase(AKey)].Name = AKey;
    return *this;
  }
  // A key exists when it was made or holds one that was.
  bool KeyExists(const String& AKey) const override {
    const String upper = UpperCase(AKey), prefix = upper + u"\\";
    for (const auto& entry : FKeys)
      if (entry.first == upper || entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  String ReadString(const String& AKey, const String& AName) const override {
    auto key = FKeys.find(UpperCase(AKey));
    if (key == FKeys.end()) return String();
    auto value = key->second.Values.find(UpperCase(AName));
    return value == key->second.Values.end() ? String() : value->second;
  }
  void GetKeyNames(const String& AKey, TStrings& ANames) const override {
    const String prefix = UpperCase(AKey) + u"\\";
    for (const auto& [upper, key] : FKeys)
      if (upper.size() > prefix.size() && upper.compare(0, prefix.size(), prefix) == 0 &&
          upper.find(u'\\', prefix.size()) == String::npos)
        ANames.Add(key.Name.substr(prefix.size()));
  }

 private:
  struct TKey {
    String Name;
    std::map<String, String> Values;
  };
  std::map<String, TKey> FKeys;
};

// The registry and the environment of one test: the fake registry in the machine's place, and
// the variables the loader reads cleared, all put back as they were at the end.
class TOCIScene {
 public:
  static constexpr const char* CVariables[] = {"ORACLE_HOME", "ORAOCI", "LD_LIBRARY_PATH",
                                               "TNS_NAMES",   "TNS_ADMIN", "NLS_LANG"};
  TOCIScene() : FFolder("qxoci"), FRoot(FFolder.Path()) {
    for (const char* name : CVariables) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    FPrevious = TOCIRegistry::SetMachine(&Registry);
  }
  ~TOCIScene() {
    TOCIRegistry::SetMachine(FPrevious);
    for (const auto& [name, value] : FSaved)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  TOCIScene(const TOCIScene&) = delete;
  TOCIScene& operator=(const TOCIScene&) = delete;

  // A path below the scene's folder.
  String Path(const std::string& ARelative) const { return Utf8ToString((FRoot / ARelative).string()); }
  std::string Native(const std::string& ARelative) const { return (FRoot / ARelative).string(); }

  // A folder holding the client file (a link to AClient, under the vendor's name or AFileName) and,
  // unless told otherwise, an Instant Client's data file. Answers the client file's path.
  String InstantClient(const std::string& AFolder, bool AMarker = true, const char* AClient = QX_OCI_FAKE,
                       const std::string& AFileName = "libclntsh.so") const {
    fs::create_directories(FRoot / AFolder);
    fs::create_symlink(AClient, FRoot / AFolder / AFileName);
    if (AMarker) std::ofstream(FRoot / AFolder / "libociei.so.11.1");
    return Path(AFolder + "/" + AFileName);
  }
  // An Oracle home: "lib/libclntsh.so" linked to the stand-in (none when AWithClient is off).
  String Home(const std::string& AFolder, bool AWithClient = true, const char* AClient = QX_OCI_FAKE) const {
    fs::create_directories(FRoot / AFolder / "lib");
    if (AWithClient) fs::create_symlink(AClient, FRoot / AFolder / "lib" / "libclntsh.so");
    return Path(AFolder);
  }
  void WriteFile(const std::string& ARelative, const std::string& ABytes) const {
    fs::create_directories((FRoot / ARelative).parent_path());
    std::ofstream(FRoot / ARelative, std::ios::binary) << ABytes;
  }
  // LD_LIBRARY_PATH of the entries given: relative to the scene's folder, or as they are when they
  // start with "=" (empty and relative entries).
  void SearchPath(std::initializer_list<std::string> AEntries) const {
    std::string value;
    for (const std::string& e : AEntries)
      value += (&e == AEntries.begin() ? "" : ":") + (!e.empty() && e[0] == '=' ? e.substr(1) : Native(e));
    ::setenv("LD_LIBRARY_PATH", value.c_str(), 1);
  }
  static void SetEnv(const char* AName, const String& AValue) { ::setenv(AName, Utf8Encode(AValue).c_str(), 1); }

  TOCIFakeRegistry Registry;

 private:
  TQXTestTempFolder FFolder;
  const fs::path FRoot;
  const TOCIRegistry* FPrevious = nullptr;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// The stand-in's controls in the instance of a client file the loader opens (one file opened
// again is the same instance): open before the load to set what the load will read.
class TOCIStandinControl {
 public:
  explicit TOCIStandinControl(const char* AFile = QX_OCI_FAKE) : FLib(dlopen(AFile, RTLD_NOW | RTLD_LOCAL)) {
    if (FLib == nullptr) throw std::runtime_error(std::string("stand-in: ") + dlerror());
    Get<void (*)()>("qxoci_reset")();
  }
  ~TOCIStandinControl() { dlclose(FLib); }
  TOCIStandinControl(const TOCIStandinControl&) = delete;
  TOCIStandinControl& operator=(const TOCIStandinControl&) = delete;

  void SetVersion(int AMajor, int AMinor, int AUpdate = 0, int APatch = 0, int APort = 0) const {
    Get<void (*)(int, int, int, int, int)>("qxoci_set_client_version")(AMajor, AMinor, AUpdate, APatch, APort);
  }
  std::string EnvironmentAtLoad(const char* AName) const {
    return Get<const char* (*)(const char*)>("qxoci_environment_at_load")(AName);
  }
  void* Entry(const char* AName) const { return dlsym(FLib, AName); }
  std::string HandleKind(const void* AHandle) const {
    const char* kind = Get<const char* (*)(const void*)>("qxoci_handle_kind")(AHandle);
    return kind ? kind : "<none>";
  }
  int LiveHandles() const { return Get<int (*)()>("qxoci_live_handles")(); }
  void PieceOverstate(int ABytes) const { Get<void (*)(int)>("qxoci_set_piece_overstate")(ABytes); }
  int Sleeping() const { return Get<int (*)()>("qxoci_sleeping")(); }
  int LiveDescriptors() const { return Get<int (*)()>("qxoci_live_descriptors")(); }
  void Inject(const char* AEntry, int ANth, int AStatus, const char* ARecords = "") const {
    Get<int (*)(const char*, int, int, const char*)>("qxoci_inject")(AEntry, ANth, AStatus, ARecords);
  }
  int CallsOf(const char* AEntry) const { return Get<int (*)(const char*)>("qxoci_calls_of")(AEntry); }
  // The entries called from the call AFrom on, in order.
  std::vector<std::string> Calls(int AFrom = 0) const {
    std::vector<std::string> calls;
    const int n = Get<int (*)()>("qxoci_call_count")();
    for (int i = AFrom; i < n; ++i) calls.emplace_back(Get<const char* (*)(int)>("qxoci_call_name")(i));
    return calls;
  }
  int CallCount() const { return Get<int (*)()>("qxoci_call_count")(); }
  std::string LastDetail(const char* AEntry) const {
    const char* detail = Get<const char* (*)(const char*)>("qxoci_last_detail")(AEntry);
    return detail ? detail : "<none>";
  }
  void AddServer(const char* AName, const std::string& AFile, const char* ABanner) const {
    Get<int (*)(const char*, const char*, const char*)>("qxoci_add_server")(AName, AFile.c_str(), ABanner);
  }
  void AddAccount(const char* AServer, const char* AUser, const char* APassword, int AState = QXOCI_ACCOUNT_OPEN,
                  int APrivileges = 0) const {
    Get<int (*)(const char*, const char*, const char*, int, int)>("qxoci_add_account")(AServer, AUser, APassword,
                                                                                     AState, APrivileges);
  }
  std::string AccountPassword(const char* AServer, const char* AUser) const {
    const char* p = Get<const char* (*)(const char*, const char*)>("qxoci_account_password")(AServer, AUser);
    return p ? p : "<none>";
  }
  void ServerGone(const char* AServer, bool AGone) const {
    Get<int (*)(const char*, int)>("qxoci_server_gone")(AServer, AGone ? 1 : 0);
  }
  void SetNlsCharsets(int ACharset, int ANCharset) const {
    Get<void (*)(int, int)>("qxoci_set_nls_charsets")(ACharset, ANCharset);
  }
  std::string SessionUser(const void* ASvc) const {
    const char* user = Get<const char* (*)(const void*)>("qxoci_session_user")(ASvc);
    return user ? user : "<none>";
  }
  void AddSessionPriv(const char* AServer, const char* AUser, const char* APriv) const {
    Get<int (*)(const char*, const char*, const char*)>("qxoci_add_session_priv")(AServer, AUser, APriv);
  }
  void SetServerNls(const char* AServer, const char* AName, const char* AValue) const {
    Get<int (*)(const char*, const char*, const char*)>("qxoci_set_server_nls")(AServer, AName, AValue);
  }
  void ServerMounted(const char* AServer, bool AMounted) const {
    Get<int (*)(const char*, int)>("qxoci_server_mounted")(AServer, AMounted ? 1 : 0);
  }
  int PutOutput(const void* ASvc, const char* ALine) const {
    return Get<int (*)(const void*, const char*)>("qxoci_put_output")(ASvc, ALine);
  }
  int OutputSize(const void* ASvc) const { return Get<int (*)(const void*)>("qxoci_session_output_size")(ASvc); }
  std::string Module(const void* ASvc) const {
    const char* m = Get<const char* (*)(const void*)>("qxoci_session_module")(ASvc);
    return m ? m : "<none>";
  }
  std::string Settings(const void* ASvc) const {
    const char* m = Get<const char* (*)(const void*)>("qxoci_session_settings")(ASvc);
    return m ? m : "<none>";
  }
  int Exec(const void* ASvc, const char* ASQL) const { return Get<int (*)(const void*, const char*)>("qxoci_exec")(ASvc, ASQL); }
  void LobRound(int ABytes) const { Get<void (*)(int)>("qxoci_set_lob_round")(ABytes); }
  void AddDirectory(const char* AAlias, const std::string& AFolder) const {
    Get<int (*)(const char*, const char*)>("qxoci_add_directory")(AAlias, AFolder.c_str());
  }
  int TemporaryLobs() const { return Get<int (*)()>("qxoci_temporary_lobs")(); }
  int AddAnswer(const char* AText, const char* ASQL) const {
    return Get<int (*)(const char*, const char*)>("qxoci_add_answer")(AText, ASQL);
  }
  // The describe catalogue and the bodies of its routines.
  int AddObject(const char* ASchema, const char* AName, int AType) const {
    return Get<int (*)(const char*, const char*, int)>("qxoci_add_object")(ASchema, AName, AType);
  }
  int AddSynonym(const char* ASchema, const char* AName, const char* ATargetSchema, const char* ATargetName) const {
    return Get<int (*)(const char*, const char*, const char*, const char*)>("qxoci_add_synonym")(
        ASchema, AName, ATargetSchema, ATargetName);
  }
  int AddSubprogram(int APackage, const char* AName, int AType) const {
    return Get<int (*)(int, const char*, int)>("qxoci_add_subprogram")(APackage, AName, AType);
  }
  int AddArgument(int AParent, const char* AName, int AMode, int AType, int ASize = 0, int APrecision = 0,
                  int AScale = 0, const char* ATypeName = nullptr, const char* ASchema = nullptr,
                  const char* ASubName = nullptr) const {
    return Get<int (*)(int, const char*, int, int, int, int, int, const char*, const char*, const char*)>(
        "qxoci_add_argument")(AParent, AName, AMode, AType, ASize, APrecision, AScale, ATypeName, ASchema, ASubName);
  }
  int SetBodySql(int ARoutine, const char* ASQL) const {
    return Get<int (*)(int, const char*)>("qxoci_set_body_sql")(ARoutine, ASQL);
  }
  int SetBody(int ARoutine, qxoci_body ABody, void* AContext) const {
    return Get<int (*)(int, qxoci_body, void*)>("qxoci_set_body")(ARoutine, ABody, AContext);
  }
  // The server packages: the wait cap, waits now, a table tied to an alert, pipes, registrations.
  void SetWaitCap(int AMilliseconds) const { Get<void (*)(int)>("qxoci_set_wait_cap")(AMilliseconds); }
  int Waiting() const { return Get<int (*)()>("qxoci_waiting")(); }
  void SignalOnChange(const char* AServer, const char* ATable, const char* AAlert, const char* AMessage) const {
    Get<int (*)(const char*, const char*, const char*, const char*)>("qxoci_signal_on_change")(AServer, ATable, AAlert,
                                                                                              AMessage);
  }
  void PipePut(const char* AServer, const char* APipe, int ACount, const int* ATypes, const char* const* AValues) const {
    Get<int (*)(const char*, const char*, int, const int*, const char* const*)>("qxoci_pipe_put")(AServer, APipe, ACount,
                                                                                                 ATypes, AValues);
  }
  int PipeMessages(const char* AServer, const char* APipe) const {
    return Get<int (*)(const char*, const char*)>("qxoci_pipe_messages")(AServer, APipe);
  }
  int RegisteredAlerts() const { return Get<int (*)()>("qxoci_registered_alerts")(); }
  const char* ArgGet(void* ACall, const char* AName) const {
    return Get<const char* (*)(void*, const char*)>("qxoci_arg_get")(ACall, AName);
  }
  int ArgSet(void* ACall, const char* AName, const char* AValue) const {
    return Get<int (*)(void*, const char*, const char*)>("qxoci_arg_set")(ACall, AName, AValue);
  }

 private:
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  void* FLib;
};

// A client loaded at a version from an Instant Client folder of its own scene, the stand-in's
// controls reset before. The version's five parts as OCIClientVersion gives them.
struct TOCILoaded {
  explicit TOCILoaded(std::initializer_list<int> AVersion = {11, 2, 0, 4, 0})
      : File(Scene.InstantClient("ic")), Lib(&Log, nullptr) {
    int v[5] = {0, 0, 0, 0, 0};
    int i = 0;
    for (int part : AVersion) v[i++] = part;
    Control.SetVersion(v[0], v[1], v[2], v[3], v[4]);
    Lib.SetModuleFolder(Scene.Path("nothing-here"));
    Lib.Load(String(), File, String(), String());
  }
  ~TOCILoaded() { Lib.Unload(); }
  TOCIStandinControl Control;
  TOCIScene Scene;
  String File;
  TQXLog Log;
  TOCILib Lib;
};

// A client with one server "orcl" (a SQLite file in the scene's folder) and its accounts, an
// environment (data in ACharset, the default set when empty) and a service with a server and a
// session on it.
struct TServerScene {
  explicit TServerScene(std::initializer_list<int> AVersion = {11, 2, 0, 4, 0}, IQXMoniClient* AMonitor = nullptr,
                        const String& ACharset = String())
      : Client(AVersion), File(Client.Scene.Native("orcl.db")), Env(&Client.Lib, nullptr, AMonitor) {
    Client.Control.AddServer("orcl", File, "Quonix stand-in server 11.2 - banner");
    Client.Control.AddAccount("orcl", "scott", "tiger");
    Client.Control.AddAccount("orcl", "old", "pw", QXOCI_ACCOUNT_EXPIRED);
    Client.Control.AddAccount("orcl", "soon", "pw", QXOCI_ACCOUNT_WILL_EXPIRE);
    Client.Control.AddAccount("orcl", "sys", "change_on_install", QXOCI_ACCOUNT_OPEN, QXOCI_PRIV_SYSDBA);
    Client.Control.AddAccount("orcl", "ops$os", "", QXOCI_ACCOUNT_EXTERNAL);
    Env.SetTracing(AMonitor != nullptr);
    Env.InitEnv(ACharset);
    Service = std::make_unique<TOCIService>(&Env, nullptr);
    Server = std::make_unique<TOCIServer>(Service.get());
    Session = std::make_unique<TOCISession>(Service.get());
  }
  void Connect(const String& AUser = u"scott", const String& APassword = u"tiger", ub4 AMode = OCI_DEFAULT) {
    Server->Attach(u"ORCL");
    Session->Start(AUser, APassword, AMode);
  }
  // Rows of the table t, read through a connection of the test's own.
  int Rows() const {
    sqlite3* db = nullptr;
    sqlite3_open(File.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }
  TOCILoaded Client;
  std::string File;
  TOCIEnv Env;
  std::unique_ptr<TOCIService> Service;
  std::unique_ptr<TOCIServer> Server;
  std::unique_ptr<TOCISession> Session;
};

// A second session on the server "orcl", through a service of its own.
struct TOCIOtherSession {
  explicit TOCIOtherSession(TOCIEnv* AEnv)
      : Service(std::make_unique<TOCIService>(AEnv, nullptr)),
        Server(std::make_unique<TOCIServer>(Service.get())),
        Session(std::make_unique<TOCISession>(Service.get())) {
    Server->Attach(u"ORCL");
    Session->Start(u"scott", u"tiger", OCI_DEFAULT);
  }
  std::unique_ptr<TOCIService> Service;
  std::unique_ptr<TOCIServer> Server;
  std::unique_ptr<TOCISession> Session;
};

// An environment the client's own entries made, wrapped (one before 8.1, where the wrapper makes
// none); its handles freed after the wrapper.
struct TClientMadeEnv {
  explicit TClientMadeEnv(TOCILoaded& AClient) : Client(AClient) {
    using TEnvCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**);
    using THandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
    reinterpret_cast<TEnvCreate>(Client.Control.Entry("OCIEnvCreate"))(&EnvHandle, 0, nullptr, nullptr, nullptr,
                                                                       nullptr, 0, nullptr);
    reinterpret_cast<THandleAlloc>(Client.Control.Entry("OCIHandleAlloc"))(EnvHandle, &ErrHandle, OCI_HTYPE_ERROR, 0,
                                                                           nullptr);
    Env = std::make_unique<TOCIEnv>(&Client.Lib, nullptr, static_cast<OCIEnv*>(EnvHandle),
                                    static_cast<OCIError*>(ErrHandle), u"UTF8", 871, false, nullptr);
  }
  ~TClientMadeEnv() {
    Env.reset();
    const auto free = reinterpret_cast<sword (*)(void*, ub4)>(Client.Control.Entry("OCIHandleFree"));
    free(ErrHandle, OCI_HTYPE_ERROR);
    free(EnvHandle, OCI_HTYPE_ENV);
  }
  TClientMadeEnv(const TClientMadeEnv&) = delete;
  TClientMadeEnv& operator=(const TClientMadeEnv&) = delete;
  TOCILoaded& Client;
  void* EnvHandle = nullptr;
  void* ErrHandle = nullptr;
  std::unique_ptr<TOCIEnv> Env;
};

// A connected server scene (data in UTF-8) for SQL run through statements: the script run first,
// statements prepared on its service or another.
struct TSqlScene : TServerScene {
  explicit TSqlScene(const char* AScript) : TServerScene({11, 2, 0, 4, 0}, nullptr, u"AL32UTF8") {
    Connect();
    if (Client.Control.Exec(Service->GetHandle(), AScript) != 0) throw std::runtime_error(AScript);
  }
  std::unique_ptr<TOCIStatement> Prepare(const char16_t* ASQL, TOCIService* AService = nullptr) {
    auto stmt = std::make_unique<TOCIStatement>(&Env, AService ? AService : Service.get(), nullptr, nullptr);
    stmt->Prepare(ASQL);
    return stmt;
  }
};

// A second session of a scene's server.
struct TOtherSession {
  explicit TOtherSession(TServerScene& AScene) : Service(&AScene.Env, nullptr), Server(&Service), Session(&Service) {
    Server.Attach(u"ORCL");
    Session.Start(u"scott", u"tiger", OCI_DEFAULT);
  }
  TOCIService Service;
  TOCIServer Server;
  TOCISession Session;
};

// A text variable of AArray elements of 40 bytes, bound by position (AName empty) or by name.
inline std::unique_ptr<TOCIVariable> SqlTextVar(TOCIStatement* AStmt, TOCIVarType ADir, ub4 APosition, ub4 AArray,
                                                const String& AName = String()) {
  auto var = std::make_unique<TOCIVariable>(AStmt);
  if (AName.empty())
    var->SetPosition(APosition);
  else
    var->SetName(AName);
  var->SetVarType(ADir);
  var->SetDataType(TOCIVarDataType::otString);
  var->SetDataSize(40);
  var->SetArrayLen(AArray);
  var->Bind();
  return var;
}

// Element AIndex of a text variable; "<null>" for NULL.
inline std::string SqlText(TOCIVariable& AVar, ub4 AIndex) {
  char buff[64] = {};
  ub4 size = 0;
  return AVar.GetData(AIndex, buff, size) ? std::string(buff, size) : "<null>";
}

// The server's error code an action fails with; 0 when it does not.
inline int OraCode(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EOCINativeException& e) {
    return e.GetErrorCount() ? e.GetErrors(0)->GetErrorCode() : -1;
  }
  return 0;
}

// Whether a line of the log holds the text.
inline bool LogHas(const TQXLog& ALog, const String& AText) { return ALog.GetText().find(AText) != String::npos; }

}  // namespace QuonixTest
