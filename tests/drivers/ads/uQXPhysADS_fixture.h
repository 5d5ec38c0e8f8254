// What the engine loader's tests share: the stand-in engine's controls in the instance the loader
// opens, and the variables the alias search reads (adsini_path, PATH) and the current folder, saved
// for a test and put back at its end.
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

}  // namespace QuonixTest
