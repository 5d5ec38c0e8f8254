// An in-memory SQLite database on which the dialects' tests run the SQL they expect: a text that
// only looks right fails there.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <initializer_list>
#include <utility>

#include "RtlString.h"

namespace QuonixTest {

using namespace Quonix;

// An empty in-memory SQLite database that runs the texts a dialect writes.
class TSQLiteEngine {
 public:
  TSQLiteEngine() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
  ~TSQLiteEngine() { sqlite3_close(FDb); }
  TSQLiteEngine(const TSQLiteEngine&) = delete;
  TSQLiteEngine& operator=(const TSQLiteEngine&) = delete;

  void Exec(const String& ASQL) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(FDb, Utf8Encode(ASQL).c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  }

  // Runs each statement of ASQL, binding the named parameters of AParams (name with its marker,
  // text value), and answers the rows of the last one: "|" between columns and ";" between rows
  // ("NULL" for null), or "error: " and the engine's message.
  String Rows(const String& ASQL, std::initializer_list<std::pair<const char*, const char*>> AParams = {}) {
    const std::string sql = Utf8Encode(ASQL);
    const char* tail = sql.c_str();
    String result;
    while (*tail) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(FDb, tail, -1, &stmt, &tail) != SQLITE_OK)
        return u"error: " + Utf8Decode(sqlite3_errmsg(FDb));
      if (!stmt) break;
      for (const auto& [name, value] : AParams)
        if (int i = sqlite3_bind_parameter_index(stmt, name)) sqlite3_bind_text(stmt, i, value, -1, SQLITE_TRANSIENT);
      result = Collect(stmt);
      if (result.starts_with(u"error: ")) break;
    }
    return result;
  }

 private:
  // Steps and finalizes AStmt.
  String Collect(sqlite3_stmt* stmt) {
    String result;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!result.empty()) result += u";";
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) result += u"|";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        result += text ? Utf8Decode(text) : String(u"NULL");
      }
    }
    if (rc != SQLITE_DONE) result = u"error: " + Utf8Decode(sqlite3_errmsg(FDb));
    sqlite3_finalize(stmt);
    return result;
  }

  sqlite3* FDb = nullptr;
};

}  // namespace QuonixTest
