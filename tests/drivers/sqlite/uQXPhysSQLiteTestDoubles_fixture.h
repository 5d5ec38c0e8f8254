// What the SQLite wrapper's tests share: the loaded library, temporary folders, a monitor that
// records every event, and small helpers to run SQL and catch the native exception.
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

// A monitor client that keeps every event with its items as text ("name=value").
class TRecordingMonitor : public TTestMoniClient {
  QX_CLASS(TRecordingMonitor, TTestMoniClient)
 public:
  struct TEvent {
    TQXMoniEventKind Kind;
    std::string Msg;
    std::vector<std::string> Items;
    // The value of the item with this name; "<none>" when absent.
    std::string Item(const std::string& AName) const {
      for (const std::string& item : Items)
        if (item.compare(0, AName.size() + 1, AName + "=") == 0) return item.substr(AName.size() + 1);
      return "<none>";
    }
  };

  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep, TObject*, const String& AMsg, TVarRecList AArgs) override {
    TEvent event{AKind, Utf8Encode(AMsg), {}};
    std::string name;
    bool isName = true;
    for (const VarRec& arg : AArgs) {
      if (isName)
        name = Text(arg);
      else
        event.Items.push_back(name + "=" + Text(arg));
      isName = !isName;
    }
    std::lock_guard guard(FLock);
    FEvents.push_back(std::move(event));
  }

  std::vector<TEvent> Events() {
    std::lock_guard guard(FLock);
    return FEvents;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TEvent& e : Events()) names.push_back(e.Msg);
    return names;
  }
  void Clear() {
    std::lock_guard guard(FLock);
    FEvents.clear();
  }

 private:
  static std::string Text(const VarRec& AArg) {
    switch (AArg.GetKind()) {
      case VarRec::vtInteger: return std::to_string(AArg.AsInteger());
      case VarRec::vtInt64: return std::to_string(AArg.AsInt64());
      case VarRec::vtBoolean: return AArg.AsBoolean() ? "True" : "False";
      case VarRec::vtPointer: return AArg.AsPointer() ? "<ptr>" : "nil";
      case VarRec::vtPChar: return AArg.AsPChar() ? AArg.AsPChar() : "";
      case VarRec::vtPWideChar: return AArg.AsPWideChar() ? Utf8Encode(AArg.AsPWideChar()) : "";
      case VarRec::vtAnsiString: return AArg.AsAnsiString();
      case VarRec::vtUnicodeString: return Utf8Encode(AArg.AsUnicodeString());
      default: return "<?>";
    }
  }

  std::mutex FLock;
  std::vector<TEvent> FEvents;
};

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
