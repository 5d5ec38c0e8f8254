// Table and column names from outside, posted through a table adapter on the SQLite engine: the
// engine's catalogue holds whatever names a file's author chose. Input: the table's name, the
// value column's name and a twin's name, separated by 0xFF bytes (which UTF-8 never holds). The
// engine makes the table (ID, the value column, a twin column) and a twin table; the library
// fetches the table, changes row 1, deletes row 2, inserts row 3 and posts.
//
// Invariant, watched by the engine's own hooks: no statement runs but the post's kinds; no row
// of any other table changes; the twin column and the twin table keep their values; a post that
// reports no error made exactly its three changes. A post may fail only with a library error.
#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RtlString.h"
#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXPhysIntf.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteWrapper.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

using namespace Quonix;

namespace {

std::string Quoted(const std::string& AName) {
  std::string sql = "\"";
  for (char c : AName) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  return sql + "\"";
}

[[noreturn]] void Broken(const std::string& AWhat) {
  std::fprintf(stderr, "invariant broken: %s\n", AWhat.c_str());
  std::abort();
}

// The library's connection to an in-memory database, and the engine under it, made once.
struct TSession {
  TQXPhysSQLiteDriverLink Link;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;
  sqlite3* Db = nullptr;
  std::vector<std::string> Statements;
  // "table rowid" of every row changed.
  std::multiset<std::string> Changes;

  TSession() {
    char folder[] = "/tmp/qxidentsXXXXXX";
    const String dir = Utf8ToString(::mkdtemp(folder));
    Manager->GetDriverDefs()->GetStorage()->SetFileName(dir + u"/drivers.ini");
    Manager->GetConnectionDefs()->GetStorage()->SetFileName(dir + u"/connections.ini");
    Manager->Open();
    IPtr<IQXStanConnectionDef> def = Manager->GetConnectionDefs()->AddConnectionDef();
    def->SetName(u"Names");
    def->SetDriverID(u"SQLite");
    def->SetDatabase(u":memory:");
    Manager->CreateConnection(u"Names", Conn, true);
    Conn->Open();
    Db = static_cast<sqlite3*>(dynamic_cast<TSQLiteDatabase*>(Conn->GetCliObj())->GetHandle());
    sqlite3_trace_v2(
        Db, SQLITE_TRACE_STMT,
        [](unsigned, void* ASelf, void*, void* AText) {
          static_cast<TSession*>(ASelf)->Statements.emplace_back(static_cast<const char*>(AText));
          return 0;
        },
        this);
    sqlite3_update_hook(
        Db,
        [](void* ASelf, int, const char*, const char* ATable, sqlite3_int64 ARowID) {
          static_cast<TSession*>(ASelf)->Changes.insert(std::string(ATable) + " " + std::to_string(ARowID));
        },
        this);
  }

  bool Exec(const std::string& ASQL) { return sqlite3_exec(Db, ASQL.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // ID -> value ("<null>") of a column of a table.
  std::map<int64_t, std::string> Rows(const std::string& ATable, const std::string& AColumn) {
    std::map<int64_t, std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT ID, " + Quoted(AColumn) + " FROM " + Quoted(ATable);
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Broken("cannot read " + sql);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      rows[sqlite3_column_int64(stmt, 0)] = text ? text : "<null>";
    }
    sqlite3_finalize(stmt);
    return rows;
  }
};

TSession& Session() {
  static TSession* session = new TSession();  // lives to the end of the process
  return *session;
}

// Whether the engine names one object by both names (it folds ASCII letters only).
bool SameName(const std::string& A, const std::string& B) { return sqlite3_stricmp(A.c_str(), B.c_str()) == 0; }

bool AcceptedName(const std::string& AName) {
  return !AName.empty() && AName.size() <= 48 && AName.find('\0') == std::string::npos &&
         Utf8Encode(Utf8ToString(AName)) == AName;
}

std::string Verb(const std::string& ASQL) {
  size_t start = ASQL.find_first_not_of(" \t\r\n");
  std::string verb;
  for (size_t i = start; i != std::string::npos && i < ASQL.size() && std::isalpha(static_cast<unsigned char>(ASQL[i])); ++i)
    verb += static_cast<char>(std::toupper(static_cast<unsigned char>(ASQL[i])));
  return verb;
}

void Post(TSession& S, const std::string& ATable, const std::string& AColumn) {
  IPtr<IQXDAptSchemaAdapter> schema;
  QXCreateInterface(schema);
  const String sql = Utf8ToString(Quoted(ATable));
  IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(sql, u"Local", sql);
  IPtr<IQXPhysCommand> select;
  S.Conn->CreateCommand(select);
  // Macros ("!name", "&name") are expanded inside quotes too: an application that writes names
  // holding those marks into its SQL turns them off.
  TQXResourceOptions* resources = select->GetOptions()->GetResourceOptions();
  resources->SetMacroCreate(false);
  resources->SetMacroExpand(false);
  select->SetCommandText(u"SELECT ID, " + Utf8ToString(Quoted(AColumn)) + u" FROM " + sql);
  adapter->SetSelectCommand(select.Get());
  TQXDatSTable* table = adapter->Define();
  adapter->Fetch(true, true);
  if (!table || table->GetRows()->GetCount() != 2) Broken("fetch of " + ATable);
  TQXDatSRow* first = table->GetRows()->GetItemsI(0);
  first->BeginEdit();
  first->SetData(1, Variant(String(u"changed")));
  first->EndEdit();
  table->GetRows()->GetItemsI(1)->Delete();
  TQXDatSRow* added = table->NewRow(true);
  added->SetData(0, Variant(int64_t{3}));
  added->SetData(1, Variant(String(u"new")));
  table->GetRows()->Add(added);

  S.Statements.clear();
  S.Changes.clear();
  const int errors = schema->Update(-1);
  for (const std::string& s : S.Statements) {
    const std::string verb = Verb(s);
    if (verb != "SELECT" && verb != "INSERT" && verb != "UPDATE" && verb != "DELETE") Broken("ran " + s);
  }
  for (const std::string& change : S.Changes) {
    const size_t blank = change.rfind(' ');
    if (!SameName(change.substr(0, blank), ATable)) Broken("changed " + change + " posting " + ATable);
  }
  if (errors == 0) {
    const std::map<int64_t, std::string> expected{{1, "changed"}, {3, "new"}};
    if (S.Rows(ATable, AColumn) != expected) {
      for (const std::string& st : S.Statements) std::fprintf(stderr, "ran: %s\n", st.c_str());
      for (const auto& [id, v] : S.Rows(ATable, AColumn)) std::fprintf(stderr, "row %lld: %s\n", (long long)id, v.c_str());
      Broken("posted rows of <" + ATable + "> <" + AColumn + ">");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      if (names.size() == 3) break;
      names.emplace_back();
    } else {
      names.back() += static_cast<char>(data[i]);
    }
  }
  if (names.size() != 3) return 0;
  const std::string &table = names[0], &column = names[1], &twin = names[2];
  for (const std::string& n : names)
    if (!AcceptedName(n)) return 0;
  if (SameName(column, "ID") || SameName(twin, "ID") || SameName(column, twin)) return 0;

  TSession& s = Session();
  const std::string tableSQL = Quoted(table);
  const bool made = s.Exec("CREATE TABLE " + tableSQL + " (ID INTEGER PRIMARY KEY, " + Quoted(column) + " TEXT, " +
                           Quoted(twin) + " TEXT)");
  const bool twinTable = made && !SameName(table, twin) &&
                         s.Exec("CREATE TABLE " + Quoted(twin) + " (ID INTEGER PRIMARY KEY, " + Quoted(twin) + " TEXT)");
  if (made) {
    s.Exec("INSERT INTO " + tableSQL + " VALUES (1, 'v1', 'd1'), (2, 'v2', 'd2')");
    if (twinTable) s.Exec("INSERT INTO " + Quoted(twin) + " VALUES (1, 't1'), (2, 't2')");
    try {
      Post(s, table, column);
    } catch (const EQXException&) {
      // A name the library refuses ends the post with a coded error; the checks below still hold.
    }
    const std::map<int64_t, std::string> twinColumn = s.Rows(table, twin);
    for (const auto& [id, value] : twinColumn)
      if (value != (id == 1 ? "d1" : id == 2 ? "d2" : "<null>")) Broken("twin column " + twin + " of " + table);
    if (twinTable && s.Rows(twin, twin) != std::map<int64_t, std::string>{{1, "t1"}, {2, "t2"}})
      Broken("twin table " + twin);
  }
  if (twinTable) s.Exec("DROP TABLE " + Quoted(twin));
  if (made) s.Exec("DROP TABLE " + tableSQL);
  return 0;
}
