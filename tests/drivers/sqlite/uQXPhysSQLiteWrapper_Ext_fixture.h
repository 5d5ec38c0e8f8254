// An open in-memory database with helpers that run SQL straight through the engine, for tests
// of what the library installs into its databases.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "uQXPhysSQLiteTestDoubles_fixture.h"

namespace QuonixTest {

// Runs SQL through the sqlite3 C interface on the handle of a wrapper database, so that tests see
// what the engine itself makes of installed extensions. SetUp loads the library before it opens
// the database, and TearDown drops the database before it unloads the library. Exec fails the test
// on an error, while Query returns errors as text for the tests to compare.
class TSQLiteSQLTest : public TSQLiteTest {
 protected:
  void SetUp() override {
    TSQLiteTest::SetUp();
    OpenDB();
  }
  void TearDown() override {
    DB.reset();
    TSQLiteTest::TearDown();
  }
  void OpenDB(const String& AFile = u":memory:") {
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(AFile, TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  }
  void Exec(const char* ASQL) {
    char* err = nullptr;
    const int rc = sqlite3_exec(DB->GetDBHandle(), ASQL, nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << ASQL << ": " << msg;
  }
  // The rows as "a|b" lines joined by ";", or "error: message".
  std::string Query(const char* ASQL) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(DB->GetDBHandle(), ASQL, -1, &stmt, nullptr) != SQLITE_OK)
      return std::string("error: ") + sqlite3_errmsg(DB->GetDBHandle());
    std::string out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!out.empty()) out += ";";
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) out += "|";
        const auto* t = sqlite3_column_text(stmt, i);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
    // An error in the middle of a run replaces the rows gathered so far; the message is read
    // before finalize.
    if (rc != SQLITE_DONE) out = std::string("error: ") + sqlite3_errmsg(DB->GetDBHandle());
    sqlite3_finalize(stmt);
    return out;
  }

  static std::vector<std::string> Split(const std::string& AText) {
    std::vector<std::string> out;
    size_t start = 0;
    // Text without a semicolon, even an empty one, gives a single element.
    for (size_t p; (p = AText.find(';', start)) != std::string::npos; start = p + 1) out.push_back(AText.substr(start, p - start));
    out.push_back(AText.substr(start));
    return out;
  }

  std::unique_ptr<TSQLiteDatabase> DB;
};

}  // namespace QuonixTest
