// What the tests of the SQLite service components and events share: the driver manager with a
// driver-definition file of its own, the SQLite driver link, database files made with the engine
// alone or through the driver, and the code of a raised exception.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXStanError.h"

namespace QuonixTest {

class SQLiteServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    FManager = QXPhysManager();
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(Dir.File("drivers.ini"));
    FManager->Open();
    Link = std::make_unique<TQXPhysSQLiteDriverLink>();
  }
  void TearDown() override {
    FManager->Close();
    Link.reset();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
  }

  // A connection of the driver on AFile with the definition keys AKeys ("Name", "value", ...),
  // each a key of its own; opened unless told otherwise.
  IPtr<IQXPhysConnection> Connect(const String& AFile, std::initializer_list<const char16_t*> AKeys = {},
                                  bool AOpen = true) {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(u"DriverID=SQLite;LockingMode=Normal", conn, true);
    IPtr<IQXStanConnectionDef> def = conn->GetConnectionDef();
    def->SetAsString(u"Database", AFile);
    for (auto it = AKeys.begin(); it != AKeys.end(); it += 2) def->SetAsString(*it, *(it + 1));
    if (AOpen) conn->Open();
    return conn;
  }
  static TSQLiteDatabase& DB(const IPtr<IQXPhysConnection>& AConn) {
    return *static_cast<TSQLiteDatabase*>(AConn->GetCliObj());
  }
  TSQLiteLib* Lib() {
    IPtr<IQXPhysDriver> drv;
    FManager->CreateDriver(u"SQLite", drv, true);
    return static_cast<TQXPhysSQLiteDriver*>(drv.Get())->GetLib();
  }

  TTempDir Dir;
  IPtr<IQXPhysManager> FManager;
  std::unique_ptr<TQXPhysSQLiteDriverLink> Link;
};

// Runs ASQL on AFile with the engine alone; the first column of the first row as text ("<no row>"
// when there is none, "<error: message>" when it fails).
inline std::string RawQuery(const String& AFile, const char* ASQL) {
  sqlite3* db = nullptr;
  std::string result = "<no row>";
  if (sqlite3_open_v2(Utf8Encode(AFile).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = ASQL;
    while (*tail) {
      if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
        result = std::string("<error: ") + sqlite3_errmsg(db) + ">";
        break;
      }
      if (!stmt) continue;
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        result = text ? reinterpret_cast<const char*>(text) : "<null>";
      } else if (rc != SQLITE_DONE) {
        result = std::string("<error: ") + sqlite3_errmsg(db) + ">";
      }
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  return result;
}

// The exception AAction raises, as "<code>/<engine code>" ("none" when it raises nothing).
template <class F>
std::string RaisedCode(F AAction) {
  try {
    AAction();
  } catch (const EQXDBEngineException& e) {
    return std::to_string(e.GetQXCode()) + "/" +
           std::to_string(e.GetErrorCount() > 0 ? (e.GetErrors(0)->GetErrorCode() & 0xFF) : 0);
  } catch (const EQXException& e) {
    return std::to_string(e.GetQXCode());
  }
  return "none";
}

}  // namespace QuonixTest
