// What the wrapper's tests share: the stand-in engine's controls in the instance the loader opens;
// the variables the alias search reads (adsini_path, PATH) and the current folder, saved for a test
// and put back at its end; an engine of either build with a folder of free tables and a recording
// monitor.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlString.h"
#include "ads_standin.h"
#include "uQXPhysADSWrapper.h"
#include "uQXTestCode_fixture.h"
#include "uQXTestTempFolder_fixture.h"

namespace QuonixTest {

using namespace Quonix;
namespace fs = std::filesystem;

// The stand-in's controls: the library file opened once more answers the instance the loader uses.
// Reset when made and when done.
class TADSStandinControl {
 public:
  explicit TADSStandinControl(const char* AFile = QX_ADS_MODERN) : FLib(dlopen(AFile, RTLD_NOW | RTLD_LOCAL)) {
    if (!FLib) throw std::runtime_error(dlerror());
    Get<void (*)()>("qxads_reset")();
  }
  ~TADSStandinControl() {
    Get<void (*)()>("qxads_reset")();
    dlclose(FLib);
  }
  TADSStandinControl(const TADSStandinControl&) = delete;
  TADSStandinControl& operator=(const TADSStandinControl&) = delete;

  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (!f) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  void* Entry(const char* AName) const { return dlsym(FLib, AName); }
  bool NullTerminate() const { return Get<int (*)()>("qxads_null_terminate")() != 0; }
  int CallsOf(const char* AEntry) const { return Get<int (*)(const char*)>("qxads_calls_of")(AEntry); }
  void FailNext(const char* AEntry, unsigned ACode, const char* AText) const {
    Get<void (*)(const char*, unsigned, const char*)>("qxads_fail_next")(AEntry, ACode, AText);
  }
  void SetLengthExcess(unsigned AExcess) const { Get<void (*)(unsigned)>("qxads_set_length_excess")(AExcess); }
  void AddUser(const std::string& ADictionary, const char* AUser, const char* APassword) const {
    Get<void (*)(const char*, const char*, const char*)>("qxads_add_user")(ADictionary.c_str(), AUser, APassword);
  }
  void SetServerVersion(const char* AVersion) const { Get<void (*)(const char*)>("qxads_set_server_version")(AVersion); }
  void AddServer(const char* AName, const char* AAddress, int APort) const {
    Get<void (*)(const char*, const char*, int)>("qxads_add_server")(AName, AAddress, APort);
  }
  void LoseConnections() const { Get<void (*)()>("qxads_lose_connections")(); }
  int LiveHandles() const { return Get<int (*)()>("qxads_live_handles")(); }
  // The logged calls of the entry, each "Name(arg, arg, ...)".
  std::vector<std::string> Calls(const std::string& AEntry) const {
    std::vector<std::string> calls;
    const int count = Get<int (*)()>("qxads_call_count")();
    for (int i = 0; i < count; ++i) {
      const std::string call = Get<const char* (*)(int)>("qxads_call")(i);
      if (call.compare(0, AEntry.size() + 1, AEntry + "(") == 0) calls.push_back(call);
    }
    return calls;
  }

 private:
  void* FLib;
};

// A folder of the test's own, with adsini_path and PATH cleared (PATH: a folder holding nothing) and
// the current folder set to an empty folder inside it; all put back at the end.
class TADSScene {
 public:
  TADSScene() : FFolder("qxads"), FRoot(FFolder.Path()) {
    for (const char* name : {"adsini_path", "PATH"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("adsini_path");
    fs::create_directories(FRoot / "empty");
    ::setenv("PATH", (FRoot / "empty").c_str(), 1);
    char cwd[PATH_MAX];
    FCwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    fs::create_directories(FRoot / "cwd");
    if (::chdir((FRoot / "cwd").c_str()) != 0) throw std::runtime_error("cannot enter the scene's folder");
  }
  ~TADSScene() {
    if (::chdir(FCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << FCwd;
    for (const auto& [name, value] : FSaved)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  TADSScene(const TADSScene&) = delete;
  TADSScene& operator=(const TADSScene&) = delete;

  std::string Native(const std::string& ARelative) const { return (FRoot / ARelative).string(); }
  String Path(const std::string& ARelative) const { return Utf8ToString(Native(ARelative)); }
  // Writes the bytes to the file (its folders made first) and answers its path.
  String WriteFile(const std::string& ARelative, const std::string& ABytes) const {
    fs::create_directories((FRoot / ARelative).parent_path());
    std::ofstream(FRoot / ARelative, std::ios::binary) << ABytes;
    return Path(ARelative);
  }

 private:
  TQXTestTempFolder FFolder;
  fs::path FRoot;
  std::string FCwd;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// The engine failure AAction raises (a copy), or none.
template <class F>
std::unique_ptr<EADSNativeException> ADSRaised(F AAction) {
  try {
    AAction();
  } catch (const EADSNativeException& e) {
    return std::unique_ptr<EADSNativeException>(static_cast<EADSNativeException*>(e.Clone().release()));
  }
  return nullptr;
}

// The kind of the first item of the engine failure AAction raises; ekOther with a failure when it
// raises none.
template <class F>
TQXCommandExceptionKind ADSKind(F AAction) {
  const auto e = ADSRaised(AAction);
  if (!e || e->GetErrorCount() == 0) {
    ADD_FAILURE() << "no engine failure";
    return TQXCommandExceptionKind::ekOther;
  }
  return e->GetErrors(0)->GetKind();
}

// One build of the stand-in engine.
struct TADSBuild {
  const char* Name;
  const char* File;
  bool Modern;  // 10.10 with every entry; else 9.1 without the optional ones
};
inline void PrintTo(const TADSBuild& ABuild, std::ostream* AOut) { *AOut << ABuild.Name; }
inline const TADSBuild CADSBuilds[] = {{"modern", QX_ADS_MODERN, true}, {"legacy", QX_ADS_LEGACY_LIB, false}};

// An engine of one build, loaded, with a folder of free tables of the test's own and a recording
// monitor. Connect opens a connection to the folder the way the build connects (AdsConnect101 with
// a connection string, else AdsConnect60). Every handle opened is closed again by the end.
class TADSSession {
 public:
  explicit TADSSession(const TADSBuild& ABuild)
      : Build(ABuild), Control(ABuild.File), Folder("qxadsw"), FLive(Control.LiveHandles()) {
    Lib.Load(String(), Utf8ToString(ABuild.File));
  }
  ~TADSSession() { EXPECT_EQ(Control.LiveHandles(), FLive) << "handles left open"; }
  TADSSession(const TADSSession&) = delete;
  TADSSession& operator=(const TADSSession&) = delete;

  AnsiString Path() const { return Folder.Path().string(); }
  std::unique_ptr<TADSConnection> Connect(bool ATracing = false, const AnsiString& APath = AnsiString(),
                                          const char* AUser = "", const char* APassword = "") {
    auto conn = std::make_unique<TADSConnection>(&Lib, nullptr, Monitor.Get());
    conn->SetTracing(ATracing);
    const AnsiString path = APath.empty() ? Path() : APath;
    if (Build.Modern)
      conn->Connect101("Data Source=" + path + ";User ID=" + AUser + ";Password=" + APassword + ";ServerType=1");
    else
      conn->Connect60(path, 1, AUser, APassword, 0);
    return conn;
  }
  // Runs ASQL on AConn and drops any result.
  static void Exec(TADSConnection& AConn, const String& ASQL) {
    TADSStatement stmt(&AConn, nullptr);
    stmt.ExecuteDirect(ASQL);
  }

  const TADSBuild& Build;
  TADSStandinControl Control;
  TADSLib Lib{nullptr};
  TQXTestTempFolder Folder;
  IPtr<TRecordingMonitor> Monitor{new TRecordingMonitor()};

 private:
  int FLive;
};

}  // namespace QuonixTest
