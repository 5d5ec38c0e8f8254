// What the Oracle command's tests share: a connection of the stand-in's "orcl" as scott, commands
// run and fetched through it, and the server's database file read and written by a connection of
// the test's own (a second session that sees only what was committed).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysOracle_Driver_fixture.h"

namespace QuonixTest {

class OraCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Conn = Scene.Make(u"Database=scott/tiger@orcl");
    // The stand-in has no dictionary: a table's key is not looked up.
    TQXFetchOptions* fetch = Conn->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    Conn->Open();
    Conn->SetTracing(false);
  }
  void TearDown() override {
    if (Conn) Conn->Close();
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL) { return QXCommand(Conn.Get(), ASQL); }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return QXFetch(Command(ASQL).Get()); }
  std::unique_ptr<TQXDatSTable> Fetch(IQXPhysCommand* ACmd) { return QXFetch(ACmd); }
  TQXPhysOracleCommand* Ora(const IPtr<IQXPhysCommand>& ACmd) {
    return static_cast<TQXPhysOracleCommand*>(static_cast<TQXPhysCommand*>(ACmd.Get()));
  }
  static std::string Bytes(TQXDatSRow* ARow, int AColumn) {
    void* data = nullptr;
    uint32_t len = 0;
    if (!ARow->GetData(AColumn, TQXDatSRowVersion::rvDefault, data, 0, len, false)) return "NULL";
    return std::string(static_cast<const char*>(data), len);
  }

  // The server's file through a session of the test's own.
  struct TRawDb {
    explicit TRawDb(const std::string& AFile) {
      sqlite3_open(AFile.c_str(), &Db);
      sqlite3_busy_timeout(Db, 10000);
    }
    ~TRawDb() { sqlite3_close(Db); }
    sqlite3* Db = nullptr;
  };
  void Raw(const std::string& ASQL) {
    TRawDb raw(Scene.Db);
    char* error = nullptr;
    if (sqlite3_exec(raw.Db, ASQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << ASQL << ": " << (error ? error : "");
      sqlite3_free(error);
    }
  }
  // The first column of the first row as text; none for NULL or no row.
  std::optional<std::string> RawValue(const std::string& ASQL) {
    TRawDb raw(Scene.Db);
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::string> value;
    if (sqlite3_prepare_v2(raw.Db, ASQL.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << ASQL << ": " << sqlite3_errmsg(raw.Db);
      return value;
    }
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  }
  int RawCount(const std::string& AWhere) {
    return std::stoi(RawValue("SELECT count(*) FROM " + AWhere).value_or("-1"));
  }
  // A column's stored value as text: doubles with ADigits digits, bytes in hex.
  static std::string RawText(const std::string& AColumn, int ADigits = 17) {
    return "CASE typeof(" + AColumn + ") WHEN 'real' THEN printf('%!." + std::to_string(ADigits) + "g', " + AColumn +
           ") WHEN 'blob' THEN hex(" + AColumn + ") ELSE " + AColumn + " END";
  }

  TOraDriverScene Scene;
  IPtr<IQXPhysConnection> Conn;
};

}  // namespace QuonixTest
