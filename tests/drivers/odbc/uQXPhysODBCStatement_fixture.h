// What the tests of the variables and statements share: a statement object that runs SQL text
// directly (for the tests of the base), columns made from what the driver describes, the rows
// fetched as text, and connections to the stand-in and to the real drivers.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "uQXPhysODBCHandles_fixture.h"

namespace QuonixTest {

// A statement base that executes a text itself.
class TTestStmt : public TODBCStatementBase {
 public:
  using TODBCStatementBase::TODBCStatementBase;
  void Exec(const String& ASQL) {
    String text = ASQL;
    GetConnection()->SetLastCommandText(ASQL);
    Check(GetLib()->FSQLExecDirect(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
    FExecuted = true;
    FNoMoreResults = false;
    FResultCols = -1;
  }
  void DescribeColumns();
};

// One column per result column of AStmt, as described: text as SQL_C_CHAR (wide text as
// SQL_C_WCHAR), binary as SQL_C_BINARY, integers as SQL_C_SBIGINT.
inline void DescribeColumns(TODBCStatementBase& AStmt) {
  for (SQLSMALLINT i = 1; i <= AStmt.NumResultCols(); ++i) {
    TODBCSelectItem item(&AStmt, i);
    SQLSMALLINT c = SQL_C_CHAR;
    switch (item.GetSQLDataType()) {
      case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: c = SQL_C_WCHAR; break;
      case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: c = SQL_C_BINARY; break;
      case SQL_INTEGER: case SQL_SMALLINT: case SQL_BIGINT: case SQL_TINYINT: c = SQL_C_SBIGINT; break;
      default: break;
    }
    AStmt.AddCol(i, item.GetSQLDataType(), static_cast<SQLLEN>(item.GetColumnSize()), c)->SetName(item.GetName());
  }
}

inline void TTestStmt::DescribeColumns() { QuonixTest::DescribeColumns(*this); }

// A row's values as text (NULL as "<null>"), read through GetData.
inline std::string RowText(TODBCVariableList* AColumns, SQLLEN ARow) {
  std::string out;
  for (int i = 0; i < AColumns->Count(); ++i) {
    TODBCVariable* var = AColumns->Items(i);
    void* data = nullptr;
    SQLLEN size = 0;
    if (i > 0) out += "|";
    if (!var->GetData(ARow, data, size, true)) {
      out += "<null>";
      continue;
    }
    switch (var->GetCDataType()) {
      case SQL_C_SBIGINT: out += std::to_string(*static_cast<int64_t*>(data)); break;
      case SQL_C_WCHAR:
        out += Utf8Encode(String(static_cast<const char16_t*>(data), static_cast<size_t>(size)));
        break;
      default: out.append(static_cast<const char*>(data), static_cast<size_t>(size)); break;
    }
  }
  return out;
}

// Every row of the open result, fetched in rowsets of ARowset.
inline std::vector<std::string> FetchAll(TODBCStatementBase& AStmt, SQLLEN ARowset) {
  std::vector<std::string> rows;
  for (;;) {
    const SQLULEN n = AStmt.Fetch(ARowset);
    for (SQLULEN r = 0; r < n; ++r) rows.push_back(RowText(AStmt.GetColumnList(), static_cast<SQLLEN>(r)));
    if (n < static_cast<SQLULEN>(ARowset)) break;
  }
  return rows;
}

// The drivers the fetch tests run on.
struct TDriverCase {
  const char* FName;
  // Texts of a table, a long text of N characters, a blob of N bytes 'a','b',...
  const char* FLongText;  // %d: the number of characters
  const char* FLongBlob;  // %d: the number of bytes
};

class ODBCStatementTest : public ODBCHandleTest {
 protected:
  // A connection of a driver case: "standin", "bare", "sqlite", "postgres", "mariadb".
  std::unique_ptr<TODBCConnection> ConnectTo(const std::string& AName) {
    if (AName == "standin") return ConnectPersona("db2");
    if (AName == "bare") return ConnectPersona("bare");
    if (AName == "sqlite") {
      Files.push_back(UniqueDatabase());
      return Connect(Utf8ToString("DSN=" + ODBCService().at("QX_ODBC_SQLITE_DSN") + ";Database=" + Files.back()));
    }
    return Connect(ServerDSN(AName.c_str()));
  }
  static String Text(const std::string& AText) { return Utf8ToString(AText); }
};

}  // namespace QuonixTest
