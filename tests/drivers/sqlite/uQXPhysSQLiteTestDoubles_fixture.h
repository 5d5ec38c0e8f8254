// What the SQLite wrapper's tests share: the loaded library, temporary folders (the monitor that
// records every event is the foundation's, TRecordingMonitor), and small helpers to run SQL and catch
// the native exception.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlString.h"
#include "uQXPhysSQLiteWrapper.h"

namespace QuonixTest {

using namespace Quonix;

// A folder of its own under $TMPDIR, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "qxsqliteXXXXXX").string();
    FPath = ::mkdtemp(t.data());
  }
  ~TTempDir() { std::filesystem::remove_all(FPath); }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  String File(const std::string& AName) const { return Utf8ToString((FPath / AName).string()); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Runs every command of the text.
inline void Exec(TSQLiteDatabase& ADB, const String& ASQL) {
  TSQLiteStatement stmt(&ADB, nullptr);
  stmt.Prepare(ASQL);
  do {
    if (stmt.GetStmtHandle()) {
      stmt.Execute();
      while (stmt.Fetch()) {
      }
    }
  } while (stmt.PrepareNextCommand());
}

// The first column of the first row of a one-command query, as text.
inline std::string QueryText(TSQLiteDatabase& ADB, const String& ASQL) {
  TSQLiteStatement stmt(&ADB, nullptr);
  stmt.Prepare(ASQL);
  stmt.Execute();
  if (!stmt.Fetch()) return "<no row>";
  const void* text = ADB.GetLib()->Fsqlite3_column_text(stmt.GetStmtHandle(), 0);
  return Utf8Encode(TSQLiteDatabase::APIStrToDlpStr(text));
}

// The native exception that AAction raises; fails the test when it raises none or another one.
template <class F>
ESQLiteNativeException CatchNative(F AAction) {
  try {
    AAction();
  } catch (const ESQLiteNativeException& e) {
    return e;
  }
  ADD_FAILURE() << "no ESQLiteNativeException was raised";
  return ESQLiteNativeException();
}

// Each test gets the system engine loaded, and unloaded again after it.
class TSQLiteTest : public testing::Test {
 protected:
  void SetUp() override { Lib.Load(String(), String()); }
  void TearDown() override { Lib.Unload(); }

  TSQLiteLib Lib{nullptr};
};

}  // namespace QuonixTest
